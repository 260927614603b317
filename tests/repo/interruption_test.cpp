// Push and pull cut short (kill -9) before each of their git runs and at moments spread over
// their whole run, then the window's way out: Abort while a stop is shown, then the same
// command again. Every staged and unstaged edit is then in the working tree or the stash
// list, and no rebase is left behind. Also the states such a kill leaves, made by hand: a
// rebase git itself can neither continue nor abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/runtime.hpp"
#include "merge/cut_short.hpp"
#include "merge/stopped.hpp"
#include "repo/transfer.hpp"
#include "support/fixture.hpp"
#include "support/interrupt.hpp"
#include "support/programs.hpp"
#include "support/remote.hpp"

namespace {

using fixture::quote;
using fixture::Remote;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the user had in hand when the command started, each to be found again afterwards.
struct Edit {
  const char* file;
  const char* line;
};
constexpr Edit kStaged{"x.txt", "staged edit"};
constexpr Edit kUnstaged{"\xc3\xa4.txt", "unstaged edit"};

// The remote moved on (a file of its own, no clash), the clone holds a staged and an unstaged
// edit and an untracked file, and, for a push, a commit of its own.
void prepare(const Remote& remote, bool local_commit) {
  Remote::commit(remote.other, "theirs.txt", "theirs\n");
  fixture::run_git(remote.other, {"push", "-q"});
  if (local_commit) Remote::commit(remote.work, "ours.txt", "ours\n");
  fixture::write_file(remote.work / kStaged.file, std::string("a\nb\nc\n") + kStaged.line + "\n");
  fixture::run_git(remote.work, {"add", kStaged.file});
  fixture::write_file(remote.work / kUnstaged.file, std::string("one\n") + kUnstaged.line + "\n");
  fixture::write_file(remote.work / "notes.txt", "untracked\n");
}

bool holds(const fs::path& root, const std::string& object, const Edit& edit) {
  const auto shown = fixture::git_exit(root, {"show", object + ":" + edit.file});
  return shown.code == 0 && shown.out.find(edit.line) != std::string::npos;
}

// The edit is in the working tree, or in an entry of the stash list (its working-tree or
// index commit).
bool kept(const fs::path& root, const Edit& edit) {
  if (fs::exists(root / edit.file) && fixture::read_file(root / edit.file).find(edit.line) != std::string::npos) {
    return true;
  }
  std::istringstream stashes(fixture::run_git(root, {"stash", "list", "--format=%H"}, true));
  for (std::string stash; std::getline(stashes, stash);) {
    if (holds(root, stash, edit) || holds(root, stash + "^2", edit)) return true;
  }
  return false;
}

bool rebase_left(const fs::path& root) {
  return fs::exists(root / ".git" / "rebase-merge") || fs::exists(root / ".git" / "rebase-apply");
}

std::string cli(const std::string& command, const fs::path& root, const std::string& extra = "{}") {
  auto args = nlohmann::json::parse(extra);
  args["root"] = root.string();
  return fixture::quote(programs::velmor_cli()) + " call " + command + " " + quote(args.dump());
}

struct Transfer {
  const char* name;
  const char* command;
  const char* arguments;
  bool local_commit;
};
const Transfer kTransfers[] = {
    {"push", "push", R"({"forceWithLease":false})", true},
    {"pull", "pull", "{}", false},
};

// The way out the window offers: Abort while a stop is shown, then the command again.
// Answers what each said, for the trace.
std::string way_out(const Remote& remote, const Transfer& transfer) {
  std::string said;
  // A git killed while it held the index, HEAD or a branch leaves git's lock behind; git's
  // message then says to remove it once no git runs, and every process of the run is dead by now.
  std::vector<fs::path> locks;
  for (const auto& entry : fs::recursive_directory_iterator(remote.work / ".git")) {
    if (entry.is_regular_file() && entry.path().extension() == ".lock") locks.push_back(entry.path());
  }
  for (const auto& lock : locks) {
    fs::remove(lock);
    said += "removed " + fs::relative(lock, remote.work).string() + ", which a killed git left; ";
  }
  if (rebase_left(remote.work) || fs::exists(remote.work / ".git" / "MERGE_HEAD")) {
    said += "abort: " + fixture::sh(remote.work, cli("abort_stopped_operation", remote.work) + " 2>&1", true);
  }
  said += "again: " + fixture::sh(remote.work, cli(transfer.command, remote.work, transfer.arguments) + " 2>&1", true);
  return said;
}

void expect_nothing_lost(const Remote& remote, const std::string& said) {
  EXPECT_TRUE(kept(remote.work, kStaged)) << said;
  EXPECT_TRUE(kept(remote.work, kUnstaged)) << said;
  EXPECT_TRUE(fs::exists(remote.work / "notes.txt")) << said;
  EXPECT_FALSE(rebase_left(remote.work)) << said;
}

// Kills before every `shards`-th git run from run 1 + `shard`: the table is dealt to
// several tests that CTest runs side by side, each far within a test's time when loaded.
void kill_before_each_git_run(const Transfer& transfer, int shard, int shards) {
  const fixture::KillingGit killing;
  int kill_at = 1 + shard;
  for (;; kill_at += shards) {
    SCOPED_TRACE(std::string(transfer.name) + " killed before git run " + std::to_string(kill_at));
    const Remote remote;
    prepare(remote, transfer.local_commit);
    const int status = std::system(("cd " + quote(remote.work.string()) + " && " + killing.environment(kill_at) + " " +
                                    cli(transfer.command, remote.work, transfer.arguments) + " >/dev/null 2>&1")
                                       .c_str());
    const std::string said = way_out(remote, transfer);
    expect_nothing_lost(remote, said);
    if (!fixture::killed(status)) break;
  }
  EXPECT_GE(kill_at, transfer.local_commit ? 6 : 2) << transfer.name << " runs that many git commands";
}

constexpr int kPushShards = 3;
class PushKilledBeforeEachGitRun : public testing::TestWithParam<int> {};
TEST_P(PushKilledBeforeEachGitRun, LosesNoEdit) { kill_before_each_git_run(kTransfers[0], GetParam(), kPushShards); }
INSTANTIATE_TEST_SUITE_P(TransferInterrupted, PushKilledBeforeEachGitRun, testing::Range(0, kPushShards));

TEST(TransferInterrupted, PullKilledBeforeEachGitRunLosesNoEdit) { kill_before_each_git_run(kTransfers[1], 0, 1); }

void kill_at_moments_spread_over_its_run(const Transfer& transfer) {
  constexpr int kMoments = 32;
  constexpr int kAtOnce = 4;  // each in a clone of its own
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  {
    std::chrono::microseconds whole{};
    {
      const Remote remote;
      prepare(remote, transfer.local_commit);
      whole = fixture::time_of(remote.work, cli(transfer.command, remote.work, transfer.arguments) + " >/dev/null 2>&1");
    }
    // Evenly over the run and a little past it, each moment moved at random within its share.
    std::vector<std::chrono::microseconds> moments;
    for (int i = 0; i < kMoments; ++i) {
      const double share = (i + std::uniform_real_distribution<double>(0, 1)(random)) / kMoments;
      moments.emplace_back(static_cast<long long>(share * 1.1 * static_cast<double>(whole.count())));
    }
    std::atomic<int> cut_short = 0;
    auto interrupt = [&](std::chrono::microseconds delay) {
      SCOPED_TRACE(std::string(transfer.name) + " killed after " + std::to_string(delay.count()) + " µs");
      const Remote remote;
      prepare(remote, transfer.local_commit);
      fixture::run_killed_after(remote.work, cli(transfer.command, remote.work, transfer.arguments) + " >/dev/null 2>&1",
                                delay);
      if (git::operations::cut_short_rebase(git::Repository(remote.work))) ++cut_short;
      const std::string said = way_out(remote, transfer);
      expect_nothing_lost(remote, said);
    };
    for (std::size_t first = 0; first < moments.size(); first += kAtOnce) {
      std::vector<std::thread> running;
      for (std::size_t i = first; i < std::min(moments.size(), first + kAtOnce); ++i) {
        running.emplace_back(interrupt, moments[i]);
      }
      for (auto& thread : running) thread.join();
    }
    std::cout << transfer.name << ": " << cut_short << " of " << kMoments
              << " kills left a rebase git could neither continue nor abort\n";
  }
}

TEST(TransferInterrupted, PushKilledAtMomentsSpreadOverItsRunLosesNoEdit) {
  kill_at_moments_spread_over_its_run(kTransfers[0]);
}

TEST(TransferInterrupted, PullKilledAtMomentsSpreadOverItsRunLosesNoEdit) {
  kill_at_moments_spread_over_its_run(kTransfers[1]);
}

// The states a kill leaves, made the way git makes them: the changes set aside as a stash
// commit named in the rebase folder, the working tree then reset.
struct CutShort : ::testing::Test {
  Remote remote;
  git::Repository repo{remote.work};
  fs::path folder = remote.work / ".git" / "rebase-merge";
  std::string autostash;

  void SetUp() override {
    prepare(remote, true);
    autostash = fixture::trimmed(fixture::run_git(remote.work, {"stash", "create", "autostash"}));
    fs::create_directory(folder);
    fixture::write_file(folder / "autostash", autostash + "\n");
    fixture::run_git(remote.work, {"reset", "-q", "--hard"});
  }
  std::string status() const { return fixture::run_git(remote.work, {"status", "--porcelain", "--untracked-files=no"}); }
};

TEST_F(CutShort, NothingAnswersSuccessWhileItIsThere) {
  // git's own way out fails here, and its advice (remove the folder) would drop the changes.
  EXPECT_NE(fixture::git_exit(remote.work, {"rebase", "--abort"}).code, 0);
  ASSERT_TRUE(git::operations::cut_short_rebase(repo));
  const std::string sentence = "git itself can neither continue nor abort. Abort clears it";
  auto pushed = runtime::block_on(git::history::push_taking_in_remote_work(repo));
  ASSERT_FALSE(pushed);
  EXPECT_NE(pushed.error().display().find(sentence), std::string::npos) << pushed.error().display();
  auto leased = runtime::block_on(git::history::push_force_with_lease(repo));
  EXPECT_FALSE(leased);
  auto pulled = runtime::block_on(git::history::pull(repo));
  EXPECT_FALSE(pulled);
  auto continued = runtime::block_on(git::operations::continue_stopped_operation(repo));
  ASSERT_FALSE(continued);
  EXPECT_NE(continued.error().display().find(sentence), std::string::npos);
  EXPECT_EQ(fixture::run_git(remote.bare, {"log", "-1", "--format=%s", "main"}), "change theirs.txt\n")
      << "nothing was pushed";
}

TEST_F(CutShort, AbortPutsTheChangesBackAsTheyWere) {
  auto aborted = runtime::block_on(git::operations::abort_stopped_operation(repo));
  ASSERT_TRUE(aborted) << aborted.error().display();
  EXPECT_EQ(*aborted, git::operations::StoppedOperation::Rebase);
  EXPECT_FALSE(rebase_left(remote.work));
  // Staged staged again, unstaged unstaged: git's status as before the rebase began.
  EXPECT_EQ(status(), "M  x.txt\n M \"\\303\\244.txt\"\n");
  EXPECT_EQ(fixture::run_git(remote.work, {"stash", "list"}), "");
}

TEST_F(CutShort, ChangesThatNoLongerApplyGoToTheStashListAndTheUserIsTold) {
  // Part of the tree already back when the kill came, or edited since: not applied over it.
  fixture::write_file(remote.work / "x.txt", "edited since\n");
  auto aborted = runtime::block_on(git::operations::abort_stopped_operation(repo));
  ASSERT_FALSE(aborted);
  EXPECT_NE(aborted.error().display().find("kept in the stash list as stash@{0}"), std::string::npos)
      << aborted.error().display();
  EXPECT_FALSE(rebase_left(remote.work));
  EXPECT_EQ(fixture::trimmed(fixture::run_git(remote.work, {"rev-parse", "stash@{0}"})), autostash);
  EXPECT_EQ(fixture::read_file(remote.work / "x.txt"), "edited since\n");
  // A second Abort finds nothing stopped and changes nothing.
  auto again = runtime::block_on(git::operations::abort_stopped_operation(repo));
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST_F(CutShort, ARebaseThatHadFinishedKeepsItsResultAndTheChanges) {
  // Cut short as it finished: the branch moved and checked out again, the changes back in
  // the tree and the autostash gone, the folder still there. git's abort would reset the tree.
  fixture::run_git(remote.work, {"stash", "apply", "--index", "-q", autostash});
  fs::remove(folder / "autostash");
  const std::string head = remote.head(remote.work);
  fixture::write_file(folder / "head-name", "refs/heads/main\n");
  fixture::write_file(folder / "onto", head + "\n");
  fixture::write_file(folder / "orig-head", head + "\n");
  ASSERT_TRUE(git::operations::cut_short_rebase(repo));
  auto aborted = runtime::block_on(git::operations::abort_stopped_operation(repo));
  ASSERT_TRUE(aborted) << aborted.error().display();
  EXPECT_FALSE(rebase_left(remote.work));
  EXPECT_EQ(status(), "M  x.txt\n M \"\\303\\244.txt\"\n");
  EXPECT_EQ(remote.head(remote.work), head);
}

TEST_F(CutShort, ARebaseUnderWayIsGitsToAbort) {
  // Detached with the whole state written: git can abort it, and does.
  const std::string head = remote.head(remote.work);
  fixture::write_file(folder / "head-name", "refs/heads/main\n");
  fixture::write_file(folder / "onto", head + "\n");
  fixture::write_file(folder / "orig-head", head + "\n");
  fixture::run_git(remote.work, {"checkout", "-q", "--detach"});
  EXPECT_FALSE(git::operations::cut_short_rebase(repo));
  auto aborted = runtime::block_on(git::operations::abort_stopped_operation(repo));
  ASSERT_TRUE(aborted) << aborted.error().display();
  EXPECT_EQ(fixture::run_git(remote.work, {"symbolic-ref", "HEAD"}), "refs/heads/main\n");
  EXPECT_TRUE(kept(remote.work, kStaged));
  EXPECT_TRUE(kept(remote.work, kUnstaged));
}

}  // namespace

namespace {

// A rebase killed while it picked a commit: the pick had written the commit's new file to
// the working tree but not yet to the index, so git's abort refuses ("untracked working
// tree files would be overwritten by reset") and the changes it set aside stay stranded.
// Made by stopping git's own rebase before its first pick and writing the file as the pick
// does. Only bytes git wrote (the commit's, or the start of them) may be cleared.
struct PickCutShort {
  const char* name;
  const char* bytes;
  bool cleared;
};
class RebaseKilledInAPick : public ::testing::TestWithParam<PickCutShort> {};

void stop_in_first_pick(const Remote& remote, const std::string& written) {
  prepare(remote, true);
  fixture::run_git(remote.work, {"fetch", "-q"});
  fixture::sh(remote.work, "GIT_SEQUENCE_EDITOR='sed -i 1ibreak' git rebase -q -i --autostash origin/main");
  ASSERT_TRUE(rebase_left(remote.work));
  ASSERT_FALSE(fs::exists(remote.work / "ours.txt"));
  fixture::write_file(remote.work / "ours.txt", written);
}

TEST_P(RebaseKilledInAPick, AbortClearsOnlyWhatThePickWrote) {
  const Remote remote;
  ASSERT_NO_FATAL_FAILURE(stop_in_first_pick(remote, GetParam().bytes));
  const git::Repository repo(remote.work);
  ASSERT_FALSE(git::operations::cut_short_rebase(repo)) << "git's own state, whole";

  auto aborted = runtime::block_on(git::operations::abort_stopped_operation(repo));
  if (GetParam().cleared) {
    ASSERT_TRUE(aborted) << aborted.error().display();
    EXPECT_FALSE(rebase_left(remote.work));
    EXPECT_EQ(fixture::read_file(remote.work / "ours.txt"), "ours\n");
    // git's autostash comes back unstaged, as after any rebase of git's.
    EXPECT_TRUE(kept(remote.work, kStaged));
    EXPECT_TRUE(kept(remote.work, kUnstaged));
    EXPECT_TRUE(fs::exists(remote.work / "notes.txt"));
  } else {
    ASSERT_FALSE(aborted);
    EXPECT_NE(aborted.error().display().find("ours.txt"), std::string::npos) << aborted.error().display();
    EXPECT_EQ(fixture::read_file(remote.work / "ours.txt"), GetParam().bytes) << "not the pick's: kept";
    EXPECT_TRUE(rebase_left(remote.work)) << "the changes set aside stay named by the rebase";
  }
}

// The abort itself cut short before each of its git runs (the file cleared before the last),
// then made again: the same end.
TEST(TransferInterrupted, AnAbortThatClearsAPicksFileKilledBeforeEachGitRunLosesNoEdit) {
  const fixture::KillingGit killing;
  int kill_at = 1;
  for (;; ++kill_at) {
    SCOPED_TRACE("abort killed before git run " + std::to_string(kill_at));
    const Remote remote;
    ASSERT_NO_FATAL_FAILURE(stop_in_first_pick(remote, "ours\n"));
    const int status = std::system(("cd " + quote(remote.work.string()) + " && " + killing.environment(kill_at) + " " +
                                    cli("abort_stopped_operation", remote.work) + " >/dev/null 2>&1")
                                       .c_str());
    const std::string said = way_out(remote, kTransfers[0]);
    expect_nothing_lost(remote, said);
    EXPECT_EQ(fixture::read_file(remote.work / "ours.txt"), "ours\n") << said;
    if (!fixture::killed(status)) break;
  }
  EXPECT_GE(kill_at, 6) << "the abort, its look at the tree, and the abort again";
}

INSTANTIATE_TEST_SUITE_P(TransferInterrupted, RebaseKilledInAPick,
                         testing::Values(PickCutShort{"ThePicksBytes", "ours\n", true},
                                         PickCutShort{"AWriteCutShort", "", true},
                                         PickCutShort{"APartOfThePicksBytes", "our", true},
                                         PickCutShort{"OtherBytes", "mine\n", false},
                                         PickCutShort{"MoreThanThePicksBytes", "ours\nmine\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
