// What a host holds for a page that has not taken it: order kept, a fixed bound, the oldest
// output lines left out first with one line saying how many, everything else kept.
#include "bridge/page_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/messages.hpp"

namespace {

using bridge::Json;
using bridge::PageMessage;

PageMessage line(const std::string& run, int n, std::uint32_t listener = 1) {
  const Json payload{{"run", run}, {"text", "line " + std::to_string(n)}, {"isError", false}};
  return {bridge::event_message("worktree-setup", listener, 9, payload),
          bridge::OutputLine{"worktree-setup", run, listener, 9}};
}

PageMessage other(const std::string& event) { return {bridge::event_message(event, 2, 3, nullptr), std::nullopt}; }

// Each message taken, as "event: text" for lines and "event" for the rest.
std::vector<std::string> shown(bridge::PageQueue& queue) {
  std::vector<std::string> out;
  for (const std::string& text : queue.take()) {
    const Json message = Json::parse(text);
    std::string entry = message["event"].get<std::string>();
    if (message["payload"].is_object()) entry += ": " + message["payload"]["text"].get<std::string>();
    out.push_back(entry);
  }
  return out;
}

TEST(PageQueue, KeepsEverythingInOrderWithinItsBound) {
  bridge::PageQueue queue;
  queue.push(other("repository-changed"));
  queue.push(line("r", 1));
  queue.push(other("worktree-setup-finished"));
  EXPECT_EQ(shown(queue), (std::vector<std::string>{"repository-changed", "worktree-setup: line 1",
                                                      "worktree-setup-finished"}));
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.bytes(), 0u);
}

TEST(PageQueue, PastItsBoundTheOldestLinesGiveWayToOneThatCountsThem) {
  const std::size_t one = sizeof(std::string) * 4 + line("r", 100).text.size() + 64;
  bridge::PageQueue queue(one * 20);
  queue.push(other("repository-changed"));
  for (int n = 1; n <= 1000; ++n) {
    queue.push(line(n % 2 ? "a" : "b", n));
    ASSERT_LE(queue.bytes(), one * 20);
  }
  queue.push(other("worktree-setup-finished"));
  const auto messages = shown(queue);
  ASSERT_GE(messages.size(), 6u);
  // Other events are kept; each run's left-out lines are counted once, where they were.
  EXPECT_EQ(messages[0], "repository-changed");
  std::size_t left_out = 0, kept = 0;
  for (const std::string& m : messages) {
    if (m.ends_with(" lines left out")) left_out += std::stoul(m.substr(m.find("… ") + 4));
    else if (m.starts_with("worktree-setup: line")) ++kept;
  }
  EXPECT_EQ(left_out + kept, 1000u);
  EXPECT_TRUE(messages[1].starts_with("worktree-setup: … ")) << messages[1];
  EXPECT_TRUE(messages[2].starts_with("worktree-setup: … ")) << messages[2];
  EXPECT_EQ(messages.back(), "worktree-setup-finished");
  EXPECT_EQ(messages[messages.size() - 2], "worktree-setup: line 1000");
}

TEST(PageQueue, TakesInBatchesOfAtMostTheSizeAsked) {
  bridge::PageQueue queue;
  for (int n = 0; n < 10; ++n) queue.push(line("r", n));
  const std::size_t size = line("r", 0).text.size();
  EXPECT_EQ(queue.take(size * 3).size(), 3u);
  EXPECT_EQ(queue.take(1).size(), 1u) << "one at least";
  EXPECT_EQ(queue.take().size(), 6u);
}

TEST(Outbox, OneBatchAtATimeAndNothingHeldOnceThePageHasGone) {
  bridge::Outbox outbox(64 * 1024);
  EXPECT_TRUE(outbox.push("p", line("r", 0))) << "the first message starts the sending";
  // A page that never finishes its batch: whatever more comes stays within the bound.
  for (int n = 1; n < 100000; ++n) ASSERT_FALSE(outbox.push("p", line("r", n)));
  EXPECT_LE(outbox.bytes("p"), 64u * 1024);
  const auto batch = outbox.next("p", 1 << 20);
  ASSERT_FALSE(batch.empty());
  const std::string first = Json::parse(batch.front())["payload"]["text"];
  ASSERT_TRUE(first.starts_with("… ") && first.ends_with(" lines left out")) << first;
  EXPECT_EQ(std::stoul(first.substr(4)) + batch.size() - 1, 100000u);
  EXPECT_TRUE(outbox.next("p", 1 << 20).empty()) << "all taken: the sending ends";
  EXPECT_TRUE(outbox.push("p", line("r", 0))) << "and starts again with the next message";
  outbox.forget("p");
  EXPECT_EQ(outbox.bytes("p"), 0u);
  EXPECT_TRUE(outbox.next("p", 1 << 20).empty());
}

}  // namespace
