// A merge window's early view on a real conflicted repository: the page's first ask takes it
// only while the index lists the same unmerged entries, and otherwise gets what a fresh read
// answers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/early_merge_view.hpp"
#include "app/registration.hpp"
#include "commands/host.hpp"
#include "support/fixture.hpp"
#include "support/test_host.hpp"

namespace {

using namespace std::chrono_literals;
namespace early_merge_view = app::early_merge_view;

class EarlyMergeView : public ::testing::Test {
 protected:
  void SetUp() override {
    early_merge_view::register_state(host_);
    app::registry();  // built once, it wraps merge_view: an early read needs that body
    fixture::sh(repo_.root(), "printf 'a\\nb\\nc\\n' > one.txt && cp one.txt two.txt && git add -A && git commit -q -m base");
    fixture::sh(repo_.root(), "git checkout -q -b other && sed -i 's/b/theirs/' one.txt two.txt && git commit -q -am theirs");
    fixture::sh(repo_.root(), "git checkout -q main && sed -i 's/b/ours/' one.txt two.txt && git commit -q -am ours");
    fixture::sh(repo_.root(), "git merge -q other", true);
  }
  // Asked as the merge page asks, with the panes as columns, unless `columns` is false.
  testhost::Outcome ask(const std::string& path, commands::Json resolutions = commands::Json::object(),
                        bool columns = true) {
    commands::Json args{{"root", root_}, {"path", path}, {"resolutions", std::move(resolutions)}};
    if (columns) args["__columns"] = true;
    return testhost::call(app::registry(), host_, "merge_view", std::move(args));
  }
  // Starts the early read and waits until it has its answer: whatever is written after this
  // may be missing from it.
  bool read_early(const std::string& path, std::chrono::milliseconds limit = 10s) {
    early_merge_view::start(host_, root_, path);
    for (auto waited = 0ms; waited < limit && !early_merge_view::answered(host_); waited += 25ms)
      std::this_thread::sleep_for(25ms);
    return early_merge_view::answered(host_);
  }
  testhost::Host host_;
  fixture::Repo repo_;
  const std::string root_ = repo_.root().string();
};

TEST_F(EarlyMergeView, IsTakenOnlyWhileTheIndexListsTheSameStages) {
  const struct {
    const char* name;
    const char* written;  // after the early read, before the page asks
    bool taken;
  } cases[] = {
      {"nothing", "true", true},
      {"the working file, which the view does not read", "echo edited > one.txt", true},
      {"the other conflicted file resolved", "git checkout -q --theirs two.txt && git add two.txt", true},
      {"a stage replaced", "printf '100644 %s 3\\tone.txt\\n' $(echo new | git hash-object -w --stdin) | git update-index --index-info", false},
      {"the file resolved", "git checkout -q --ours one.txt && git add one.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto taken = early_merge_view::taken(host_);
    ASSERT_TRUE(read_early("one.txt"));
    fixture::sh(repo_.root(), c.written);
    auto early = ask("one.txt");
    auto fresh = ask("one.txt");  // the early answer goes to one ask only
    EXPECT_EQ(early.ok, fresh.ok);
    EXPECT_EQ(early.value, fresh.value);
    EXPECT_EQ(early_merge_view::taken(host_) - taken, c.taken ? 1u : 0u);
  }
}

TEST_F(EarlyMergeView, IsTakenOnlyByAnAskForItsFileWithNoSideTaken) {
  const struct {
    const char* name;
    const char* path;
    commands::Json resolutions;
    bool columns;
  } cases[] = {
      {"another file", "two.txt", commands::Json::object(), true},
      {"a side taken", "one.txt", {{"0", "ours"}}, true},
      // the early answer is written as columns, which only the page reads
      {"the rows asked as records", "one.txt", commands::Json::object(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(read_early("one.txt"));
    auto asked = ask(c.path, c.resolutions, c.columns);
    ASSERT_TRUE(asked.ok) << asked.value;
    EXPECT_EQ(early_merge_view::taken(host_), 0u);
  }
  // still there for its own ask
  EXPECT_TRUE(ask("one.txt").ok);
  EXPECT_EQ(early_merge_view::taken(host_), 1u);
}

// The page asks as soon as its first script runs, usually while the read is still on: it waits
// for the read and takes it, and gets what a fresh read answers.
TEST_F(EarlyMergeView, IsTakenByAnAskWhileItIsStillBeingRead) {
  early_merge_view::start(host_, root_, "one.txt");
  auto early = ask("one.txt");
  auto fresh = ask("one.txt");
  ASSERT_TRUE(early.ok) << early.value;
  EXPECT_EQ(early.value, fresh.value);
  EXPECT_EQ(early_merge_view::taken(host_), 1u);
}

// The keep time as the backend waits it, ended by the test: the waits begun, in order.
class EarlyMergeViewKept : public EarlyMergeView {
 protected:
  struct Wait {
    std::chrono::milliseconds after;
    std::function<void()> let_go;
  };
  void SetUp() override {
    EarlyMergeView::SetUp();
    early_merge_view::set_timer([this](std::chrono::milliseconds after, std::function<void()> let_go) {
      waits_.push_back({after, std::move(let_go)});
    });
  }
  void TearDown() override { early_merge_view::set_timer(nullptr); }
  std::vector<Wait> waits_;
};

TEST_F(EarlyMergeViewKept, AnAnswerNobodyTookIsLetGoAfterTenSeconds) {
  ASSERT_TRUE(read_early("one.txt"));
  ASSERT_EQ(waits_.size(), 1u);
  EXPECT_EQ(waits_[0].after, 10s);
  EXPECT_TRUE(early_merge_view::answered(host_));  // kept while the wait lasts
  waits_[0].let_go();
  EXPECT_FALSE(early_merge_view::answered(host_));
  auto asked = ask("one.txt");
  ASSERT_TRUE(asked.ok) << asked.value;
  EXPECT_EQ(asked.value, ask("one.txt").value);
  EXPECT_EQ(early_merge_view::taken(host_), 0u);
}

TEST_F(EarlyMergeViewKept, TheEndOfAnEarlierReadsWaitLeavesTheNewerRead) {
  ASSERT_TRUE(read_early("one.txt"));
  ASSERT_TRUE(read_early("one.txt"));  // a window opened again replaces the answer
  ASSERT_EQ(waits_.size(), 2u);
  waits_[0].let_go();
  EXPECT_TRUE(early_merge_view::answered(host_));
  EXPECT_TRUE(ask("one.txt").ok);
  EXPECT_EQ(early_merge_view::taken(host_), 1u);
  waits_[1].let_go();  // after its answer was taken: nothing left to let go
  EXPECT_FALSE(early_merge_view::answered(host_));
}

}  // namespace
