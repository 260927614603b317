// The main window's early snapshot on a real repository: the page's ask takes it only while
// nothing was written since it was read, and otherwise gets what a fresh read answers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/early_snapshot.hpp"
#include "app/registration.hpp"
#include "commands/host.hpp"
#include "shell/watcher.hpp"
#include "support/fixture.hpp"
#include "support/test_host.hpp"

namespace {

using namespace std::chrono_literals;
namespace early_snapshot = app::early_snapshot;

class EarlySnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.manage(commands::state::watchers, std::make_shared<watcher::Watchers>());
    early_snapshot::register_state(host_);
    repo_.commit_file("tracked.txt", "one\n");
    repo_.write("untracked.txt", "x\n");
  }
  testhost::Outcome ask(const std::string& root) {
    return testhost::call(app::registry(), host_, "repository_snapshot", {{"root", root}});
  }
  // Starts the early read and waits until it has its answer: whatever is written after
  // this may be missing from it.
  bool read_early(std::chrono::milliseconds limit = 10s) {
    early_snapshot::start(host_);
    for (auto waited = 0ms; waited < limit && !early_snapshot::answered(host_); waited += 25ms)
      std::this_thread::sleep_for(25ms);
    return early_snapshot::answered(host_);
  }
  testhost::Host host_;
  fixture::Repo repo_;
  const std::string root_ = repo_.root().string();
};

TEST_F(EarlySnapshot, IsTakenOnlyWhenNothingWasWrittenSinceItsRead) {
  ASSERT_TRUE(testhost::call(app::registry(), host_, "watch_repository", {{"root", root_}}).ok);
  ASSERT_TRUE(ask(root_).ok);  // the main window asks about the root: the next start reads it
  const struct {
    const char* name;
    const char* written;  // after the early read, before the page asks
    bool taken;
  } cases[] = {
      {"nothing", "true", true},
      {"a tracked file changed", "echo two > tracked.txt", false},
      {"nothing, after a change", "true", true},
      {"the index", "git add tracked.txt", false},
      {"a file in a new folder", "mkdir -p deep/er && echo x > deep/er/new.txt", false},
      {"a file removed", "rm untracked.txt", false},
      {"a branch", "git branch topic", false},
      {"a commit", "git commit -q -m second", false},
      {"a stash", "echo three > tracked.txt && git stash -q", false},
      {"HEAD moved", "git checkout -q topic", false},
      {"a fetched head, which the watch counts as noise", "echo x > .git/FETCH_HEAD", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto taken = early_snapshot::taken(host_);
    ASSERT_TRUE(read_early());
    fixture::sh(repo_.root(), c.written);
    auto early = ask(root_);
    auto fresh = ask(root_);  // the early answer goes to one ask only
    ASSERT_TRUE(early.ok) << early.value;
    EXPECT_EQ(early.value, fresh.value);
    EXPECT_EQ(early_snapshot::taken(host_) - taken, c.taken ? 1u : 0u);
  }
}

TEST_F(EarlySnapshot, IsReadOnlyForAWatchedRootAndTakenOnlyForIt) {
  ASSERT_TRUE(ask(root_).ok);
  EXPECT_FALSE(read_early(300ms)) << "without a watch nothing would show it fresh";

  ASSERT_TRUE(testhost::call(app::registry(), host_, "watch_repository", {{"root", root_}}).ok);
  fixture::Repo other;
  ASSERT_TRUE(read_early());
  auto elsewhere = ask(other.root().string());
  ASSERT_TRUE(elsewhere.ok) << elsewhere.value;
  EXPECT_EQ(elsewhere.value["root"], other.root().string());
  EXPECT_EQ(early_snapshot::taken(host_), 0u);
  // the other root was asked about last: the next start is for it, and it is not watched
  EXPECT_FALSE(read_early(300ms));
}

}  // namespace
