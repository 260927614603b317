// The repository watcher on real repositories: one event per settled burst, noise ignored by
// the path below the root, new folders watched as they appear; and the command around it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/host.hpp"
#include "shell/commands.hpp"
#include "shell/watcher.hpp"
#include "support/fixture.hpp"
#include "support/test_host.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using watcher::Clock;

// Counts the settled bursts a watch reports.
struct Counter {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex);
      ++count;
      changed.notify_all();
    };
  }
  // Waits until at least `n` events arrived (or the limit passed); answers the count.
  int wait_for(int n, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, limit, [&] { return count >= n; });
    return count;
  }
  // The count once nothing has arrived for a while.
  int settled(std::chrono::milliseconds quiet = 1500ms) {
    std::this_thread::sleep_for(quiet);
    std::lock_guard lock(mutex);
    return count;
  }
};

TEST(Watcher, NoiseIsJudgedBelowTheRoot) {
  struct Case {
    const char* relative;
    bool noise;
  };
  const Case cases[] = {
      {"/.git/objects/ab/cdef", true}, {"/.git/objects", false},  {"/.git/logs/HEAD", true},
      {"/.git/refs/remotes/origin/main", true}, {"/.git/refs/heads/main", false}, {"/.git/FETCH_HEAD", true},
      {"/.git/COMMIT_EDITMSG", true}, {"/.git/index", false},     {"/.git/HEAD", false},
      {"/src/target/x.o", true},      {"/node_modules/a/b.js", true}, {"/.build/x", true},
      {"/ios/DerivedData/x", true},   {"/web/dist/app.js", true},  {"/dist", false},
      {"/src/main.cpp", false},       {"/distribution/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(watcher::is_noise(c.relative), c.noise) << c.relative;
}

TEST(Watcher, BurstsSettle) {
  auto t0 = Clock::time_point{};
  watcher::Burst burst;
  EXPECT_FALSE(burst.due(t0 + 10s));
  burst.change(t0);
  EXPECT_FALSE(burst.due(t0 + 349ms));
  EXPECT_TRUE(burst.due(t0 + 350ms));
  EXPECT_FALSE(burst.due(t0 + 351ms));  // reported once

  // Changes every 50 ms for 3 s report about once a second, and the rest once they stop.
  watcher::Burst stream;
  std::vector<std::chrono::milliseconds> reports;
  for (auto t = 0ms; t <= 3000ms; t += 50ms) {
    stream.change(t0 + t);
    if (stream.due(t0 + t)) reports.push_back(t);
  }
  EXPECT_EQ(reports, (std::vector<std::chrono::milliseconds>{1000ms, 2050ms}));
  EXPECT_FALSE(stream.due(t0 + 3099ms));
  EXPECT_TRUE(stream.due(t0 + 3100ms));
}

class WatchedRepository : public ::testing::Test {
 protected:
  // Inside a folder named node_modules: the folders above the root must not make it noise.
  void SetUp() override {
    root_ = tmp_.path() / "node_modules" / "repo";
    fs::create_directories(root_);
    fixture::sh(root_, "git init -q && git commit -q --allow-empty -m first");
  }
  std::unique_ptr<watcher::Watch> start() {
    auto watch = watcher::watch(root_, counter_.callback());
    EXPECT_TRUE(watch) << (watch ? "" : watch.error());
    return watch ? std::move(*watch) : nullptr;
  }
  fixture::TempDir tmp_;
  fs::path root_;
  Counter counter_;
};

TEST_F(WatchedRepository, OneSavedFileIsOneEvent) {
  auto watch = start();
  auto saved = Clock::now();
  fixture::write_file(root_ / "file.txt", "text");
  ASSERT_EQ(counter_.wait_for(1), 1);
  EXPECT_GE(Clock::now() - saved, 340ms);
  EXPECT_EQ(counter_.settled(), 1);
}

// Bursts that settle: a report comes no sooner than 350 ms after its burst's first change,
// and the next burst opens only after it, so however the writes and the watch's thread are
// spread over time by a loaded machine, N reports took at least N * 350 ms. 200 writes
// reported one by one, or per read of the kernel's queue, would not.
TEST_F(WatchedRepository, ManyRapidWritesAreFewEvents) {
  auto watch = start();
  auto began = Clock::now();
  for (int i = 0; i < 200; ++i) fixture::write_file(root_ / "busy.txt", std::to_string(i));
  ASSERT_GE(counter_.wait_for(1, 30s), 1);
  int reports = counter_.settled();
  auto elapsed = Clock::now() - began;
  EXPECT_LE(reports, elapsed / watcher::quiet_period) << "settled reports of the writes";
}

TEST_F(WatchedRepository, NewFoldersAreWatchedAsTheyAppear) {
  auto watch = start();
  auto before = watch->folders();
  fs::create_directories(root_ / "a" / "b" / "c");
  ASSERT_EQ(counter_.wait_for(1), 1);
  EXPECT_EQ(counter_.settled(500ms), 1);
  EXPECT_EQ(watch->folders(), before + 3);
  fixture::write_file(root_ / "a" / "b" / "c" / "deep.txt", "text");
  EXPECT_EQ(counter_.wait_for(2), 2);
  EXPECT_EQ(counter_.settled(), 2);
}

TEST_F(WatchedRepository, ObjectsAloneAreNoiseButRefsAndTheIndexCount) {
  fixture::write_file(root_ / "tracked.txt", "one");
  auto watch = start();
  fixture::sh(root_, "git hash-object -w tracked.txt >/dev/null && mkdir -p .git/logs/x && echo x > .git/logs/x/y"
                     " && mkdir -p node_modules/pkg && echo x > node_modules/pkg/index.js");
  // The node_modules folder itself appearing counts once; what happens inside it does not.
  int after_noise = counter_.settled();
  EXPECT_LE(after_noise, 1);
  fixture::write_file(root_ / "node_modules" / "pkg" / "more.js", "x");
  fixture::sh(root_, "git hash-object -w --stdin </dev/null >/dev/null");
  EXPECT_EQ(counter_.settled(), after_noise);

  fixture::sh(root_, "git add tracked.txt");
  EXPECT_EQ(counter_.wait_for(after_noise + 1), after_noise + 1);
  EXPECT_EQ(counter_.settled(), after_noise + 1);
  fixture::sh(root_, "git branch topic");
  EXPECT_EQ(counter_.wait_for(after_noise + 2), after_noise + 2);
}

// A mark is what shows an answer read earlier to be fresh: it moves with a write as soon as
// the write returns, noise included, and a new watch of the root never repeats one.
TEST_F(WatchedRepository, MarksMoveWithEveryWriteAtOnce) {
  auto watch = start();
  auto before = watch->mark();
  EXPECT_EQ(watch->mark(), before) << "reading moves nothing";
  for (const char* written : {"echo x > file.txt", "echo x > .git/FETCH_HEAD", "git branch topic"}) {
    SCOPED_TRACE(written);
    fixture::sh(root_, written);
    auto after = watch->mark();
    EXPECT_NE(after, before);
    before = after;
  }
  auto again = start();
  EXPECT_NE(again->mark().watch, before.watch);
  // the write that mark read first still opens a burst
  EXPECT_GE(counter_.wait_for(1), 1);
}

TEST_F(WatchedRepository, ALinkedWorktreeReportsItsBranchMoving) {
  fixture::sh(root_, "git worktree add -q ../linked -b linked");
  fs::path linked = root_.parent_path() / "linked";
  auto watch = watcher::watch(linked, counter_.callback());
  ASSERT_TRUE(watch);
  fixture::sh(linked, "git commit -q --allow-empty -m second");
  EXPECT_EQ(counter_.wait_for(1), 1);
}

// A re-clone at the same path: the folder goes (deleted, or moved aside) and a repository
// appears there again, and the window keeps hearing about it.
TEST_F(WatchedRepository, FollowsAFolderMadeAgainAtTheSamePath) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> take_away;
  } cases[]{
      {"deleted", [](const fs::path& root) { fs::remove_all(root); }},
      {"moved aside", [](const fs::path& root) { fs::rename(root, root.string() + "-old"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Counter counter;
    auto watch = watcher::watch(root_, counter.callback());
    ASSERT_TRUE(watch);
    c.take_away(root_);
    int seen = counter.settled();
    EXPECT_GE(seen, 1) << "the folder going is a change";
    if (fs::exists(root_.string() + "-old")) {
      fixture::write_file(root_.string() + "-old/elsewhere.txt", "x");
      EXPECT_EQ(counter.settled(), seen) << "the folder moved aside is no longer the repository";
    }
    fs::create_directories(root_);
    fixture::sh(root_, "git init -q && git commit -q --allow-empty -m again");
    EXPECT_GE(counter.wait_for(seen + 1), seen + 1);
    seen = counter.settled();
    fixture::write_file(root_ / "src" / "file.txt", "after");
    EXPECT_EQ(counter.wait_for(seen + 1), seen + 1);
    EXPECT_GT((*watch)->folders(), 1u);
    fs::remove_all(root_.string() + "-old");
  }
}

// The kernel allows a user 128 inotify instances across all of their programs: the watches
// share one, so a sidebar of many repositories never runs out of them.
TEST_F(WatchedRepository, ManyWatchesShareOneKernelInstance) {
  auto instances = [] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (fs::read_symlink(entry.path(), error).string() == "anon_inode:inotify") ++n;
    }
    return n;
  };
  auto first = start();
  const int before = instances();
  std::vector<std::unique_ptr<watcher::Watch>> more;
  std::vector<fs::path> roots;
  for (int i = 0; i < 20; ++i) {
    roots.push_back(tmp_.path() / ("other" + std::to_string(i)));
    fs::create_directories(roots.back() / "src");
    auto watch = watcher::watch(roots.back(), [] {});
    ASSERT_TRUE(watch) << watch.error();
    more.push_back(std::move(*watch));
  }
  EXPECT_EQ(instances(), before);
  fixture::write_file(root_ / "file.txt", "text");
  EXPECT_EQ(counter_.wait_for(1), 1);
}

// A repository inside another: their shared folders are one kernel watch, and each watch
// keeps hearing them while the other comes and goes.
TEST_F(WatchedRepository, NestedRepositoriesEachHearTheirSharedFolders) {
  fs::path inner = root_ / "vendor" / "inner";
  fs::create_directories(inner);
  fixture::sh(inner, "git init -q && git commit -q --allow-empty -m first");
  Counter inner_counter;
  auto outer = start();
  auto inner_watch = watcher::watch(inner, inner_counter.callback());
  ASSERT_TRUE(inner_watch);
  fixture::write_file(inner / "a.txt", "a");
  EXPECT_EQ(counter_.wait_for(1), 1);
  EXPECT_EQ(inner_counter.wait_for(1), 1);

  outer.reset();
  fixture::write_file(inner / "b.txt", "b");
  EXPECT_EQ(inner_counter.wait_for(2), 2) << "the outer watch going takes nothing from the inner";

  outer = start();
  const int outer_seen = counter_.settled(0ms);
  inner_watch->reset();
  fixture::write_file(inner / "c.txt", "c");
  EXPECT_EQ(counter_.wait_for(outer_seen + 1), outer_seen + 1) << "nor the inner's from the outer";
  EXPECT_EQ(inner_counter.settled(), 2);
}

TEST(WatchRepository, TheCommandWatchesEachRootOnce) {
  commands::Registry registry;
  shell::register_commands(registry);
  testhost::Host host;
  shell::register_states(host);
  fixture::Repo repo;
  std::string root = repo.root().string();

  auto events = [&] {
    std::lock_guard lock(host.mutex);
    int n = 0;
    for (const auto& [name, payload] : host.events)
      if (name == "repository-changed") {
        EXPECT_EQ(payload, commands::Json(root));
        ++n;
      }
    return n;
  };
  auto watchers = host.state<watcher::Watchers>(commands::state::watchers);
  std::optional<watcher::Mark> first;
  for (int i = 0; i < 2; ++i) {
    auto answer = testhost::call(registry, host, "watch_repository", {{"root", root}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_TRUE(answer.value.is_null());
    auto mark = watchers->mark(root);
    ASSERT_TRUE(mark);
    if (!first) first = mark;
    // The second call keeps the first watch rather than starting another beside or over it.
    EXPECT_EQ(mark->watch, first->watch);
  }
  repo.write("changed.txt", "x");
  for (auto give_up = Clock::now() + 30s; events() == 0 && Clock::now() < give_up;) std::this_thread::sleep_for(10ms);
  EXPECT_GE(events(), 1);

  std::string later = (repo.parent() / "later").string();
  auto missing = testhost::call(registry, host, "watch_repository", {{"root", later}});
  EXPECT_TRUE(missing.ok);
  EXPECT_FALSE(watchers->is_watching(later));
  fs::create_directories(later);
  EXPECT_TRUE(testhost::call(registry, host, "watch_repository", {{"root", later}}).ok);
  EXPECT_TRUE(watchers->is_watching(later));
  EXPECT_FALSE(watchers->is_watching(later + "/"));

  fixture::write_file(repo.parent() / "a-file", "x");
  EXPECT_TRUE(testhost::call(registry, host, "watch_repository", {{"root", (repo.parent() / "a-file").string()}}).ok);
  EXPECT_FALSE(watchers->is_watching((repo.parent() / "a-file").string()));
}

}  // namespace
