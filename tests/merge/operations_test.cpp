// Stopped merges, rebases, cherry-picks and reverts in real repositories made by the test:
// continued, aborted, reopened, and another branch brought in by merge, squash or rebase.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "merge/commands.hpp"
#include "commands/dispatcher.hpp"
#include "support/call_body.hpp"
#include "support/diverged.hpp"
#include "support/fixture.hpp"
#include "merge/conflict_stages.hpp"
#include "merge/stopped.hpp"
#include "base/runtime.hpp"

namespace {

using commands::Json;
namespace fs = std::filesystem;

using commands_test::call;

using fixture::trimmed;

// main and other changed f.txt and g.txt each their own way: merging other stops on both.
struct Diverged {
  fixture::Repo repo{fixture::diverged()};

  std::string root() const { return repo.root().string(); }
  // args is taken by value, so adding root changes only this copy and callers pass just what the
  // command itself needs.
  commands::Answer run(const std::string& name, Json args = Json::object()) const {
    args["root"] = root();
    return call(name, args);
  }
  // Flattens an answer into text to compare: a JSON string comes back without quotes, other values
  // as their dump, so a null answer reads "null". An error is reported with its text and gives "",
  // which makes the caller's comparison fail as well.
  std::string outcome(const std::string& name, Json args = Json::object()) const {
    auto answer = run(name, std::move(args));
    EXPECT_TRUE(answer) << name << ": " << answer.error();
    return answer && answer->is_string() ? answer->get<std::string>() : answer ? answer->dump() : "";
  }
  // Settles the conflict numbered 0, the only one in each one-line file here. The ASSERT leaves
  // this helper alone, not the test that called it, so the test's later checks still run after a
  // failure.
  void resolve(const std::string& path, const std::string& side) const {
    auto answer = run("resolve_merge", {{"path", path}, {"resolutions", {{"0", side}}}});
    ASSERT_TRUE(answer) << path << ": " << answer.error();
  }
};

// Calling these commands with no operation under way is not an error: continuing answers
// "completed", and aborting answers null where it would otherwise name the operation.
TEST(StoppedOperation, NothingStopped) {
  Diverged d;
  EXPECT_EQ(d.outcome("continue_stopped_operation"), "completed");
  EXPECT_EQ(d.outcome("abort_stopped_operation"), "null");
  EXPECT_EQ(d.outcome("reopen_conflicts", {{"paths", Json::array()}}), "null");
}

TEST(StoppedOperation, MergeContinuedAfterBothFilesAreResolved) {
  Diverged d;
  EXPECT_EQ(d.outcome("integrate_branch", {{"branch", "other"}, {"method", "merge"}}), "conflicted");
  // Still unmerged: the commit is refused, which is a conflict, not an error.
  EXPECT_EQ(d.outcome("continue_stopped_operation"), "conflicted");
  // The two files are settled differently so that the committed texts below show each choice was
  // applied to its own file.
  d.resolve("f.txt", "theirs");
  d.resolve("g.txt", "both");
  EXPECT_EQ(d.outcome("continue_stopped_operation"), "completed");
  // The line holds the commit and its parents: three hashes of 40 digits and two spaces make 122
  // characters, which only a commit with two parents gives. An ordinary commit would give 81.
  EXPECT_EQ(trimmed(d.repo.git("rev-list --parents -1 HEAD")).size(), 3 * 40 + 2);
  EXPECT_EQ(d.repo.git("show HEAD:f.txt"), "f theirs\n");
  // "both" keeps the two sides, ours before theirs.
  EXPECT_EQ(d.repo.git("show HEAD:g.txt"), "g ours\ng theirs\n");
  EXPECT_EQ(d.repo.git("status --porcelain"), "");
}

TEST(StoppedOperation, MergeAbortedRestoresHeadAndTree) {
  Diverged d;
  const std::string before = d.repo.head();
  // The second argument goes with git commands that may exit non-zero, as merge does when it stops
  // on a conflict.
  d.repo.git("merge -q other", true);
  // One file is settled before the abort, so the abort has to throw away a resolution already made
  // and not just conflict markers.
  d.resolve("f.txt", "theirs");
  EXPECT_EQ(d.outcome("abort_stopped_operation"), "merge");
  EXPECT_EQ(d.repo.head(), before);
  EXPECT_EQ(d.repo.read("f.txt"), "f ours\n");
  EXPECT_EQ(d.repo.git("status --porcelain"), "");
  EXPECT_EQ(d.outcome("abort_stopped_operation"), "null");
}

// The feature branch changes x, y and z in three commits while main changes x and z in one.
// Replaying "one" stops on x, "two" applies without a stop because main left y alone, and "three"
// stops on z. The first continue therefore has to answer "conflicted" again, for a new stop and
// not for the old one.
TEST(StoppedOperation, RebaseStopsTwiceThenCompletes) {
  fixture::Repo repo;
  for (const char* name : {"x", "y", "z"}) repo.write(name, std::string(name) + "\n");
  repo.git("add -A");
  repo.git("commit -q -m base");
  repo.git("checkout -q -b feature");
  repo.commit_file("x", "x feature\n", "one");
  repo.commit_file("y", "y feature\n", "two");
  repo.commit_file("z", "z feature\n", "three");
  repo.git("checkout -q main");
  repo.write("x", "x main\n");
  repo.write("z", "z main\n");
  repo.git("commit -q -am upstream");
  // Read while main is checked out: this is the commit the feature commits must end up on top of.
  const std::string upstream = repo.head();
  repo.git("checkout -q feature");

  const Json root = {{"root", repo.root().string()}};
  // Like Diverged::outcome but always returning the dump, so string answers keep their quotes in
  // the expectations below.
  auto step = [&](const std::string& name, Json args) {
    args.update(root);
    auto answer = call(name, args);
    EXPECT_TRUE(answer) << name << ": " << answer.error();
    return answer ? answer->dump() : "";
  };
  EXPECT_EQ(step("integrate_branch", {{"branch", "main"}, {"method", "rebase"}}), "\"conflicted\"");
  // During a rebase the sides are swapped: HEAD is main plus the commits replayed so far, and
  // "theirs" is the feature commit being applied. Choosing it keeps "x feature".
  EXPECT_EQ(step("resolve_merge", {{"path", "x"}, {"resolutions", {{"0", "theirs"}}}}), "null");
  EXPECT_EQ(step("continue_stopped_operation", Json::object()), "\"conflicted\"");
  EXPECT_EQ(step("resolve_merge", {{"path", "z"}, {"resolutions", {{"0", "theirs"}}}}), "null");
  EXPECT_EQ(step("continue_stopped_operation", Json::object()), "\"completed\"");
  // Three commits beyond upstream mean that each feature commit was replayed and none was dropped
  // or joined to another.
  EXPECT_EQ(trimmed(repo.git("rev-list --count " + upstream + "..HEAD")), "3");
  EXPECT_EQ(repo.read("x") + repo.read("y") + repo.read("z"), "x feature\ny feature\nz feature\n");
  // Git keeps the state of a running rebase in this folder, so its absence shows that the rebase
  // is over for git as well.
  EXPECT_FALSE(fs::exists(repo.root() / ".git/rebase-merge"));
}

TEST(StoppedOperation, CherryPickAndRevertStops) {
  Diverged d;
  const std::string theirs = trimmed(d.repo.git("rev-parse other"));
  d.repo.git("cherry-pick " + theirs, true);
  // This file marks a cherry-pick in progress. Without the stop the rest of the test would check
  // nothing useful, hence ASSERT.
  ASSERT_TRUE(fs::exists(d.repo.root() / ".git/CHERRY_PICK_HEAD"));
  EXPECT_EQ(d.outcome("continue_stopped_operation"), "conflicted");
  // f.txt keeps main's text and g.txt takes the picked one, so the new commit changes g.txt alone.
  // The revert below depends on that difference.
  d.resolve("f.txt", "ours");
  d.resolve("g.txt", "theirs");
  EXPECT_EQ(d.outcome("continue_stopped_operation"), "completed");
  EXPECT_EQ(d.repo.git("show HEAD:g.txt"), "g theirs\n");

  // Reverting the ours commit now conflicts with the cherry-picked change to g.txt.
  d.repo.git("revert --no-edit HEAD~1", true);
  ASSERT_TRUE(fs::exists(d.repo.root() / ".git/REVERT_HEAD"));
  EXPECT_EQ(d.outcome("continue_stopped_operation"), "conflicted");
  // In a revert "ours" is the current HEAD, so g.txt keeps the picked "g theirs". f.txt still had
  // the text of the reverted commit, so git took it back to "f" without a conflict.
  d.resolve("g.txt", "ours");
  EXPECT_EQ(d.outcome("continue_stopped_operation"), "completed");
  EXPECT_NE(d.repo.git("log -1 --format=%s").find("Revert"), std::string::npos);
  EXPECT_EQ(d.repo.read("f.txt") + d.repo.read("g.txt"), "f\ng theirs\n");

  // Aborting answers the operation read before git undid it.
  Diverged again;
  const std::string before = again.repo.head();
  again.repo.git("cherry-pick other", true);
  EXPECT_EQ(again.outcome("abort_stopped_operation"), "cherryPick");
  EXPECT_EQ(again.repo.head(), before);
  EXPECT_EQ(again.repo.git("status --porcelain"), "");
}

// From f.txt on a base commit, other added t.txt (or, conflicting, changed f.txt) and main
// changed f.txt.
void make_integration(const fs::path& folder, bool conflicting) {
  // The checkout of main further down needs this first branch to be called main.
  fixture::run_git(folder, {"init", "-q", "repo"});
  const fixture::Checkout repo(folder / "repo");
  repo.commit_file("f.txt", "f\n", "base");
  repo.git("checkout -q -b other");
  repo.commit_file(conflicting ? "f.txt" : "t.txt", "theirs\n", "theirs");
  repo.git("checkout -q main");
  // Committed after other has branched off, so both branches have a commit of their own and
  // merging cannot be a fast-forward.
  repo.commit_file("f.txt", "ours\n", "ours");
}

// Both seeds are static locals, set up on the first call whichever one is asked for, and kept
// until the program ends, so the returned reference stays valid.
const fixture::Seed& integration(bool conflicting) {
  static const fixture::Seed clean("integration", [](const fs::path& f) { make_integration(f, false); });
  static const fixture::Seed clashing("integration-conflicting", [](const fs::path& f) { make_integration(f, true); });
  return conflicting ? clashing : clean;
}

TEST(IntegrateBranch, MethodsCompletedAndConflicted) {
  struct Case {
    const char* method;
    bool conflicting;
    const char* outcome;
  } cases[] = {
      {"merge", false, "completed"},  {"merge", true, "conflicted"},  {"squash", false, "completed"},
      {"squash", true, "conflicted"}, {"rebase", false, "completed"}, {"rebase", true, "conflicted"},
  };
  for (const Case& c : cases) {
    // A new repository for each case, because the conflicting ones leave theirs in the middle of
    // an operation.
    const fixture::Repo repo(integration(c.conflicting));
    const std::string before = repo.head();
    auto answer = call("integrate_branch", {{"root", repo.root().string()}, {"branch", "other"}, {"method", c.method}});
    ASSERT_TRUE(answer) << c.method << ": " << answer.error();
    EXPECT_EQ(*answer, c.outcome) << c.method << (c.conflicting ? " conflicting" : "");
    if (c.conflicting) continue;
    // Turned into a std::string because comparing two const char* values would compare addresses,
    // not text.
    if (std::string(c.method) == "merge") {
      EXPECT_EQ(trimmed(repo.git("rev-list --parents -1 HEAD")).size(), 3 * 40 + 2);
    } else if (std::string(c.method) == "squash") {
      // No commit made; their change waits staged for the user's message.
      EXPECT_EQ(repo.head(), before);
      EXPECT_EQ(repo.git("diff --cached --name-only"), "t.txt\n");
      // A squash leaves no merge in progress, so there is nothing to continue and the answer is
      // "completed" even though the change is still uncommitted.
      EXPECT_EQ(call("continue_stopped_operation", {{"root", repo.root().string()}}).value(), "completed");
    } else {
      // Main's one commit now sits on top of other. A merge would have made this two: that commit
      // and the merge commit.
      EXPECT_EQ(trimmed(repo.git("rev-list --count other..HEAD")), "1");
    }
  }
}

TEST(IntegrateBranch, RefusalsAndGitErrors) {
  Diverged d;
  const std::string before = d.repo.head();
  // Names that git would read as options, and the empty name, are refused before they can act.
  // Rebase is the method used because its --exec option runs a command: had the first name reached
  // git as an option, a file X could appear, which is checked after the loop.
  for (const char* branch : {"--exec=touch X", "-x", ""}) {
    auto answer = d.run("integrate_branch", {{"branch", branch}, {"method", "rebase"}});
    ASSERT_FALSE(answer) << branch;
    EXPECT_EQ(answer.error(), "\"" + std::string(branch) + "\" is not a branch name");
  }
  EXPECT_FALSE(fs::exists(d.repo.root() / "X"));
  EXPECT_EQ(d.repo.head(), before);

  // Well formed but not existing, so it passes the name check. Only the branch name is looked for
  // in the error, not its whole wording.
  auto unknown = d.run("integrate_branch", {{"branch", "no-such-branch"}, {"method", "merge"}});
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("no-such-branch"), std::string::npos) << unknown.error();

  // Method names are case-sensitive. The next call shows that an object with the method as its key
  // and a null value is accepted like the plain string.
  EXPECT_FALSE(d.run("integrate_branch", {{"branch", "other"}, {"method", "Merge"}}));
  EXPECT_EQ(d.outcome("integrate_branch", {{"branch", "other"}, {"method", {{"merge", nullptr}}}}), "conflicted");
  // Refused by git because the merge is still stopped with conflicts: still "conflicted".
  EXPECT_EQ(d.outcome("integrate_branch", {{"branch", "other"}, {"method", "squash"}}), "conflicted");
  // The abort still names the merge, so the refused squash did not replace or end the operation
  // that was waiting.
  EXPECT_EQ(d.outcome("abort_stopped_operation"), "merge");

}

// Git left the merge part-way without any unmerged path: the answer is the stop, so the
// banner comes and Continue or Abort finish it, never an error beside a half-done merge.
TEST(IntegrateBranch, AMergeLeftPartWayIsAStopNotAnError) {
  // A hook refuses the merge commit; git keeps MERGE_HEAD for a later commit.
  const fixture::Repo hooked(integration(false));
  const std::string hook = (hooked.root() / ".git/hooks/pre-merge-commit").string();
  fixture::write_file(hook, "#!/bin/sh\necho 'merges are frozen' >&2\nexit 1\n");
  // Git skips a hook that is not executable, and the merge would then simply complete.
  fs::permissions(hook, fs::perms::owner_all);
  const std::string root = hooked.root().string();
  auto refused = call("integrate_branch", {{"root", root}, {"branch", "other"}, {"method", "merge"}});
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(*refused, "conflicted");
  EXPECT_TRUE(fs::exists(hooked.root() / ".git/MERGE_HEAD"));

  // Another integration while that merge waits, every path resolved: git refuses it.
  auto again = call("integrate_branch", {{"root", root}, {"branch", "other"}, {"method", "merge"}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, "conflicted");
  fs::remove(hook);
  EXPECT_EQ(call("continue_stopped_operation", {{"root", root}}).value(), "completed");
  EXPECT_FALSE(fs::exists(hooked.root() / ".git/MERGE_HEAD"));
  EXPECT_EQ(trimmed(hooked.git("rev-list --parents -1 HEAD")).size(), 3 * 40 + 2) << "the merge commit was made";
}

TEST(ReopenConflicts, BringsMarkersBackAndRefusesPlainEdits) {
  Diverged d;
  d.repo.git("merge -q other", true);
  d.resolve("f.txt", "theirs");
  // No unmerged entries are left for f.txt, so reopening it has to restore a conflict that the
  // index no longer lists as open.
  ASSERT_EQ(d.repo.git("ls-files -u -- f.txt"), "");
  d.repo.write("plain.txt", "x\n");  // an ordinary file with an edit git knows nothing about
  d.repo.git("add plain.txt");
  d.repo.write("plain.txt", "edited\n");

  // One unsuitable path refuses the whole request. f.txt could have been reopened, yet it keeps
  // its resolution, and the unstaged edit in plain.txt, which exists nowhere else, is not
  // overwritten.
  auto refused = d.run("reopen_conflicts", {{"paths", {"f.txt", "plain.txt"}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "git holds no conflict to bring back for plain.txt");
  EXPECT_EQ(d.repo.read("plain.txt"), "edited\n");
  EXPECT_EQ(d.repo.read("f.txt"), "f theirs\n");

  // f.txt was resolved and g.txt never was; both are accepted in one call.
  EXPECT_EQ(d.outcome("reopen_conflicts", {{"paths", {"f.txt", "g.txt"}}}), "null");
  EXPECT_NE(d.repo.read("f.txt").find("<<<<<<<"), std::string::npos);
  EXPECT_NE(d.repo.git("ls-files -u -- f.txt"), "");
  // A path that leads out of the repository is refused.
  EXPECT_FALSE(d.run("reopen_conflicts", {{"paths", {"../f.txt"}}}));
}

TEST(StoppedOperation, AMissingFolderOrPlainFolderIsNoRepository) {
  fixture::TempDir dir;
  const std::string missing = (dir.path() / "gone").string();
  const std::string plain = dir.path().string();
  const std::pair<std::string, std::string> roots[] = {
      {missing, missing + " does not exist"},
      {plain, plain + " is not a git repository"},
  };
  // Without the check these answered "completed", null and an empty state.
  for (const char* name : {"continue_stopped_operation", "abort_stopped_operation", "rerere_state"}) {
    for (const auto& [root, text] : roots) {
      auto answer = call(name, {{"root", root}});
      // The streamed part runs only when the assertion fails, which is when answer holds a value,
      // so the dereference is valid.
      ASSERT_FALSE(answer) << name << " answered " << answer->dump();
      EXPECT_EQ(answer.error(), text) << name;
    }
  }
}

TEST(ResolveMerge, AKilledWriteLeavesNothingInTheWorkingTree) {
  Diverged d;
  ASSERT_FALSE(fixture::git_exit(d.repo.root(), {"merge", "-q", "other"}).code == 0);
  // Untracked files are listed too, so a leftover temporary file would show up. An unmerged f.txt
  // has the same status line whether its content is old or new, so one expected text fits both
  // results.
  const std::string before = d.repo.git("status --porcelain --untracked-files=all");
  // A large resolution, so that the write is under way when the writer dies.
  std::string big;
  // About 4.7 MB in all: 400000 lines of 7 to 12 bytes.
  for (int i = 0; i < 400000; ++i) big += "line " + std::to_string(i) + "\n";
  // The wait before the kill grows by 500 microseconds a round, from 0 to 5.5 ms, so that the
  // writer is stopped at different points.
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    // Must come before the kill: a failed fork gives -1, and kill with -1 signals every process
    // the user may signal. The child leaves through _exit, so it neither returns into the test
    // framework nor runs the destructors of objects the parent still uses.
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)git::merge::write_file_beside(d.repo.root(), "f.txt", big, false);
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(500 * round));
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure it is gone before the status is read, and clears its
    // process entry.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Whatever the moment: f.txt is the old file or the new one, and nothing else appeared.
    const std::string now = d.repo.git("status --porcelain --untracked-files=all");
    EXPECT_EQ(now, before) << "round " << round;
  }
}

}  // namespace
