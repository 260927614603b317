// History edits: the instruction lists and the checks before a rebase (pure), and reset,
// revert, cherry-pick, squash and reorder against real repositories.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <sstream>

#include "history/rewriting.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"

namespace {

using commands::Json;
using commands_test::call_body;
using git::rewriting::CommitLine;
using git::rewriting::Step;
using git::rewriting::Todo;
namespace fs = std::filesystem;

std::vector<std::string> order(const Todo& todo) {
  std::vector<std::string> out;
  for (const auto& [step, hash] : todo) out.push_back((step == Step::Pick ? "p:" : "s:") + hash);
  return out;
}

TEST(ReorderedTodo, MovesOnePlaceWithinTheList) {
  const std::vector<std::string> commits{"a", "b", "c"};
  struct Case {
    const char* hash;
    std::ptrdiff_t shift;
    std::vector<std::string> expected;
  };
  // The list runs oldest first, so a positive shift moves a commit towards the newest end. A shift
  // past either end stops there: "a" moved by 5 in a list of three lands last, and "a" moved by -1
  // stays first. A hash that is not in the list leaves the order as it was.
  const Case cases[] = {
      {"b", 1, {"p:a", "p:c", "p:b"}},
      {"b", -1, {"p:b", "p:a", "p:c"}},
      {"c", 1, {"p:a", "p:b", "p:c"}},
      {"a", -1, {"p:a", "p:b", "p:c"}},
      {"a", 5, {"p:b", "p:c", "p:a"}},
      {"x", 1, {"p:a", "p:b", "p:c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order(git::rewriting::reordered_todo(commits, c.hash, c.shift)), c.expected) << c.hash << c.shift;
  }
  // With no commits there is no place to move to, and the result is an empty list whatever the
  // shift.
  EXPECT_TRUE(git::rewriting::reordered_todo({}, "a", 1).empty());
}

TEST(SquashingTodo, FirstSelectedTakesTheRest) {
  // The commit list sets the order, not the selection. Of the selected c and b, b comes first in
  // the list and stays a pick, and c becomes a squash into it. The selected x is not in the list
  // and adds no line.
  EXPECT_EQ(order(git::rewriting::squashing_todo({"a", "b", "c", "d"}, {"c", "b", "x"})),
            (std::vector<std::string>{"p:a", "p:b", "s:c", "p:d"}));
  // Each step ends in a line feed, the last one included, and no steps give no text at all.
  EXPECT_EQ(git::rewriting::render_todo({{Step::Pick, "a1"}, {Step::Squash, "b2"}}), "pick a1\nsquash b2\n");
  EXPECT_EQ(git::rewriting::render_todo({}), "");
}

TEST(ParseParentLines, HashThenParents) {
  // The first word is the commit and the rest are its parents in their given order. A lone hash is
  // a root commit, and the blank line makes no entry, so four lines give three results.
  const auto lines = git::rewriting::parse_parent_lines({"a", "b a", "m b c", ""});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].parents.empty());
  EXPECT_EQ(lines[2].parents, (std::vector<std::string>{"b", "c"}));
}

TEST(OldestOfRun, OnlyOneUnbrokenLineOfSingleParentCommits) {
  const std::string not_a_run =
      "The picked commits are not one unbroken run of this branch's history. Pick commits that sit next to "
      "each other.";
  struct Case {
    // On success the answer is an index into the selection as it was passed, not a hash. For d, b,
    // c it is 1, because b is the one whose parent is not selected too.
    const char* name;
    std::vector<CommitLine> selection;
    std::expected<std::size_t, std::string> expected;
  };
  // A valid run is one chain in which each commit but the oldest has its parent in the selection.
  // The gap fails because d's parent c was not picked. The fork fails although b and c both have a
  // selected parent, since they share it. A commit given twice fails as well. A merge gets its own
  // message, with the hash cut to seven characters: m000000000 becomes m000000. An empty selection
  // has no oldest commit and is refused like a gap.
  const Case cases[] = {
      {"one", {{"c", {"b"}}}, 0},
      {"in order", {{"b", {"a"}}, {"c", {"b"}}, {"d", {"c"}}}, 0},
      {"any order", {{"d", {"c"}}, {"b", {"a"}}, {"c", {"b"}}}, 1},
      {"from the root", {{"a", {}}, {"b", {"a"}}}, 0},
      {"gap", {{"b", {"a"}}, {"d", {"c"}}}, std::unexpected(not_a_run)},
      {"fork", {{"a", {}}, {"b", {"a"}}, {"c", {"a"}}}, std::unexpected(not_a_run)},
      {"twice", {{"b", {"a"}}, {"b", {"a"}}}, std::unexpected(not_a_run)},
      {"merge",
       {{"b", {"a"}}, {"m000000000", {"b", "x"}}},
       std::unexpected("m000000 is a merge commit, and rewriting the history above it would flatten it. Nothing was "
                       "changed.")},
      {"empty", {}, std::unexpected(not_a_run)},
  };
  for (const auto& c : cases) EXPECT_EQ(git::rewriting::oldest_of_run(c.selection), c.expected) << c.name;
}

TEST(RangeRefusal, MergesAndCommitsOffTheBranch) {
  // The first argument is the stretch of history to be rewritten and the second the commits picked
  // from it; no value means nothing stands in the way.
  const std::vector<CommitLine> linear{{"b", {"a"}}, {"c", {"b"}}};
  EXPECT_EQ(git::rewriting::range_refusal(linear, {"b", "c"}), std::nullopt);
  // The nine-character hash is not in the range, and the message shows its first seven characters.
  EXPECT_EQ(git::rewriting::range_refusal(linear, {"zzzzzzzzz"}),
            "zzzzzzz is not on the current branch. Nothing was changed.");
  // Only b is picked, yet m sits in the same range and would have to be replayed too, so a merge
  // anywhere in the range is enough to refuse.
  EXPECT_NE(git::rewriting::range_refusal({{"b", {"a"}}, {"m", {"b", "x"}}}, {"b"}), std::nullopt);
}

TEST(SequenceEditor, TheShellSeesOnePath) {
  fixture::TempDir dir;
  // The folder name has a single quote, blanks, a dollar sign and backquotes. Without proper
  // quoting the shell would end the string early, split the path, expand the variable or run x as
  // a command.
  const fs::path odd = dir.path() / "it's a $HOME `x`";
  fs::create_directories(odd);
  fixture::write_file(odd / "from.txt", "pick abc\n");
  const std::string command = git::rewriting::sequence_editor((odd / "from.txt").string());
  // git runs the editor as `sh -c '<value> "$@"' <value> <todo file>`.
  fixture::sh(dir.path(), "sh -c " + fixture::quote(command + " \"$@\"") + " editor " + fixture::quote("to.txt"));
  EXPECT_EQ(fixture::read_file(dir.path() / "to.txt"), "pick abc\n");
}

// A repository with a line of commits on main, each changing its own file.
class Rewriting : public ::testing::Test {
 protected:
  // The test framework builds a new fixture object for each test, so every test starts with its
  // own repository and may rewrite history freely.
  fixture::Repo repo;

  // The arguments are taken by value, so adding the root here does not change the caller's object.
  commands::Answer call(const std::string& name, Json args) {
    args["root"] = repo.root().string();
    return call_body(name, args);
  }
  // Returns the hashes oldest first, so index 0 is c1. Each commit adds a file of its own, which
  // lets these commits be squashed or reordered without conflicts. A second call in one test needs
  // another prefix, or it would write the same files with the same bytes again.
  std::vector<std::string> line(int count, const std::string& prefix = "c") {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) {
      const std::string name = prefix + std::to_string(i);
      out.push_back(repo.commit_file(name + ".txt", name + "\n", name));
    }
    return out;
  }
  // Reads the subjects oldest first, the same order as the hashes from line(), so expected lists
  // read in the order the commits were made.
  std::vector<std::string> subjects() {
    std::vector<std::string> out;
    std::istringstream in(repo.git("log --format=%s --reverse"));
    for (std::string subject; std::getline(in, subject);) out.push_back(subject);
    return out;
  }
};

TEST_F(Rewriting, ResetModes) {
  struct Case {
    const char* mode;
    const char* status;  // of c3.txt afterwards
  };
  // All three modes move the branch from c3 to c2 and differ in what becomes of c3.txt. Soft keeps
  // it staged as an addition, mixed takes it out of the index so it shows as untracked, and hard
  // removes it.
  const Case cases[] = {{"soft", "A  c3.txt\n"}, {"mixed", "?? c3.txt\n"}, {"hard", ""}};
  const auto commits = line(3);
  for (const auto& c : cases) {
    // Puts the branch back on c3, since the previous row left it on c2 with c3.txt staged or
    // untracked. The clean then removes stray untracked files, so each row's status shows only its
    // own reset.
    repo.git("reset --hard " + commits[2]);
    repo.git("clean -fdq");
    ASSERT_TRUE(call("reset_to_commit", {{"hash", commits[1]}, {"mode", c.mode}})) << c.mode;
    EXPECT_EQ(repo.head(), commits[1]) << c.mode;
    EXPECT_EQ(repo.git("status --porcelain"), c.status) << c.mode;
  }
  EXPECT_FALSE(call("reset_to_commit", {{"hash", commits[0]}, {"mode", "sideways"}}));
  // A hash that starts with a dash would reach git as an option, here turning a soft reset into a
  // hard one. It has to be turned down as text before git sees it.
  auto option = call("reset_to_commit", {{"hash", "--hard"}, {"mode", "soft"}});
  ASSERT_FALSE(option);
  EXPECT_EQ(option.error(), "\"--hard\" is not a revision");
  // The branch is still where the last row of the table left it, so neither the unknown mode nor
  // the option moved anything.
  EXPECT_EQ(repo.head(), commits[1]);
}

TEST_F(Rewriting, RevertAndCherryPickCompleteOrStop) {
  // Both branches start from "base". On other, f.txt goes from base to theirs; on main it goes
  // from base to ours and then to later. Picking "theirs" therefore meets a changed line, while "g
  // only" touches a file that main does not have.
  repo.commit_file("f.txt", "base\n", "base");
  repo.git("checkout -q -b other");
  const std::string theirs = repo.commit_file("f.txt", "theirs\n", "theirs");
  const std::string other_file = repo.commit_file("g.txt", "g\n", "g only");
  repo.git("checkout -q main");
  const std::string ours = repo.commit_file("f.txt", "ours\n", "ours");
  repo.commit_file("f.txt", "later\n", "later");

  struct Case {
    const char* name;
    const char* command;
    std::string hash;
    const char* outcome;
    const char* abort;  // the stopped operation's abort line
  };
  // The order of the rows matters: the clean revert undoes the g.txt that the first row picked
  // onto main. It can name the commit on other, because a revert applies the reverse of that
  // commit's change. Reverting "ours" conflicts because "later" has since changed the same line.
  const Case cases[] = {
      {"clean pick", "cherry_pick", other_file, "completed", nullptr},
      {"conflicting pick", "cherry_pick", theirs, "conflicted", "cherry-pick --abort"},
      {"clean revert", "revert_commit", other_file, "completed", nullptr},
      {"conflicting revert", "revert_commit", ours, "conflicted", "revert --abort"},
  };
  for (const auto& c : cases) {
    const std::string before = repo.head();
    auto ended = call(c.command, {{"hash", c.hash}});
    ASSERT_TRUE(ended) << c.name << ": " << ended.error();
    EXPECT_EQ(*ended, c.outcome) << c.name;
    if (c.abort) {
      // The U filter lists only unmerged paths, so this shows a real conflict in f.txt and not
      // just a reported one.
      EXPECT_EQ(repo.git("diff --name-only --diff-filter=U"), "f.txt\n") << c.name;
      // Over the conflict, another edit is refused rather than read as a stop of its own.
      auto over = call("cherry_pick", {{"hash", other_file}});
      ASSERT_FALSE(over) << c.name;
      EXPECT_EQ(over.error(), "f.txt still has conflicts. Resolve them first.");
      // Aborting takes the branch back to where the row began, so the next row does not start
      // inside a stopped operation.
      repo.git(c.abort);
      EXPECT_EQ(repo.head(), before) << c.name;
    } else {
      // The old head being the direct parent of the new one proves that exactly one commit was
      // added.
      EXPECT_EQ(repo.git("rev-parse HEAD~1"), before + "\n") << c.name << ": one new commit";
    }
  }
  // The conflicting revert ran last but was aborted, so the newest commit on main is still the
  // clean revert.
  EXPECT_EQ(subjects().back(), "Revert \"g only\"");
  auto option = call("cherry_pick", {{"hash", "--abort"}});
  ASSERT_FALSE(option);
  EXPECT_EQ(option.error(), "\"--abort\" is not a revision");
}

TEST_F(Rewriting, SquashKeepsEveryMessage) {
  const auto commits = line(5);
  // An empty selection counts as success with nothing to do, not as an error.
  ASSERT_TRUE(call("squash_commits", {{"hashes", Json::array()}}));
  // The picked commits are c2, c3 and c4, with c5 above them. So the run is inside the history and
  // c5 has to be replayed on top of the combined commit.
  auto squashed = call("squash_commits", {{"hashes", {commits[1], commits[2], commits[3]}}});
  ASSERT_TRUE(squashed) << squashed.error();
  EXPECT_EQ(*squashed, "completed");
  EXPECT_EQ(subjects(), (std::vector<std::string>{"c1", "c2", "c5"}));
  // Skipping one commit passes over c5 and lands on the combined one. The messages stand oldest
  // first with a blank line between them, and log adds the last line feed.
  EXPECT_EQ(repo.git("log -1 --skip=1 --format=%B"), "c2\n\nc3\n\nc4\n\n") << "all three messages, joined";
  EXPECT_EQ(repo.git("rev-parse HEAD~2"), commits[0] + "\n") << "the commit below is untouched";
  EXPECT_EQ(repo.git("ls-files"), "c1.txt\nc2.txt\nc3.txt\nc4.txt\nc5.txt\n");

  // The selection's order does not matter, nor does a short hash; from the root it works too.
  line(2, "t");
  // The first squash gave new hashes to everything above c1, so the old ones in commits no longer
  // serve. The branch now holds c1, the combined c2, c5, t1 and t2, which puts c1 at HEAD~4 and c2
  // at HEAD~3.
  const std::string c1 = fixture::trimmed(repo.git("rev-parse HEAD~4"));
  const std::string c2 = fixture::trimmed(repo.git("rev-parse HEAD~3"));
  // The newer commit is given first and the older one by nine characters only. As c1 is the root,
  // the rewritten range has no parent commit to start from.
  auto from_root = call("squash_commits", {{"hashes", {c2, c1.substr(0, 9)}}});
  ASSERT_TRUE(from_root) << from_root.error();
  EXPECT_EQ(*from_root, "completed");
  EXPECT_EQ(subjects(), (std::vector<std::string>{"c1", "c5", "t1", "t2"}));
  // With four commits left the combined root is HEAD~3. It carries c2's already joined message in
  // full, so squashing twice loses no text.
  EXPECT_EQ(repo.git("log -1 --format=%B HEAD~3"), "c1\n\nc2\n\nc3\n\nc4\n\n");
}

TEST_F(Rewriting, SquashRefusalsChangeNothing) {
  const auto commits = line(4);
  // Side forks from c2, so its own commit has a parent on main without being on main itself.
  repo.git("checkout -q -b side " + commits[1]);
  const std::string side = repo.commit_file("side.txt", "s\n", "side");
  repo.git("checkout -q main");
  // A second repository holds a merge, with b and c next to each other on main below it and d on
  // top. The pair alone would be a valid run; only the merge above it stands in the way.
  fixture::Repo merged;
  merged.commit_file("a.txt", "a\n", "a");
  const std::string m1 = merged.commit_file("b.txt", "b\n", "b");
  merged.git("checkout -q -b topic");
  merged.commit_file("t.txt", "t\n", "t");
  merged.git("checkout -q main");
  const std::string m2 = merged.commit_file("c.txt", "c\n", "c");
  merged.git("merge -q --no-edit topic");
  merged.commit_file("d.txt", "d\n", "d");

  struct Case {
    const char* name;
    const fixture::Repo& where;
    std::vector<std::string> hashes;
    std::string error;
  };
  // Each row is meant to be stopped by one check. In the third row c2 and side do form an unbroken
  // run, as side's parent is c2, so only the check against the current branch can refuse them. An
  // empty error means the message is matched in part, because it names the merge's hash, which is
  // not at hand here.
  const Case cases[] = {
      {"a gap", repo, {commits[0], commits[2]},
       "The picked commits are not one unbroken run of this branch's history. Pick commits that sit next to each "
       "other."},
      {"another branch's commit", repo, {side},
       side.substr(0, 7) + " is not on the current branch. Nothing was changed."},
      {"a run ending off the branch", repo, {commits[1], side},
       side.substr(0, 7) + " is not on the current branch. Nothing was changed."},
      {"a merge above the run", merged, {m1, m2}, ""},
      {"no such commit", repo, {"0123456789abcdef"}, "\"0123456789abcdef\" is not a commit in this repository."},
      {"an option", repo, {"--root"}, "\"--root\" is not a revision"},
  };
  for (const auto& c : cases) {
    const std::string before = c.where.head();
    Json args{{"root", c.where.root().string()}, {"hashes", c.hashes}};
    auto refused = call_body("squash_commits", args);
    ASSERT_FALSE(refused) << c.name;
    if (c.error.empty()) EXPECT_NE(refused.error().find("is a merge commit"), std::string::npos) << refused.error();
    else EXPECT_EQ(refused.error(), c.error) << c.name;
    EXPECT_EQ(c.where.head(), before) << c.name;
    // Git keeps this folder while a rebase is under way. Its absence shows that the refusal came
    // before a rebase was left open.
    EXPECT_FALSE(fs::exists(c.where.root() / ".git" / "rebase-merge")) << c.name;
  }
}

TEST_F(Rewriting, ReorderBothWaysAndAtTheRoot) {
  const auto commits = line(4);
  struct Case {
    const char* name;
    int at;  // position in the current list, oldest first
    bool later;
    std::vector<std::string> expected;
    bool stays = false;  // nowhere to move: nothing is rewritten
  };
  // The rows build on each other, so their order is part of the test. The first turns c1 c2 c3 c4
  // into c1 c3 c2 c4, and the second moves the commit at position 2, now c2, back again. The fifth
  // puts c2 below the root c1, and the sixth undoes that by moving the new root later.
  const Case cases[] = {
      {"later in the middle", 1, true, {"c1", "c3", "c2", "c4"}},
      {"earlier in the middle", 2, false, {"c1", "c2", "c3", "c4"}},
      {"newest later", 3, true, {"c1", "c2", "c3", "c4"}, true},
      {"first earlier", 0, false, {"c1", "c2", "c3", "c4"}, true},
      {"second earlier: becomes the root", 1, false, {"c2", "c1", "c3", "c4"}},
      {"root later", 0, true, {"c1", "c2", "c3", "c4"}},
  };
  for (const auto& c : cases) {
    const std::string before = repo.head();
    const std::string hash =
        fixture::trimmed(repo.git("rev-list --reverse HEAD | sed -n " + std::to_string(c.at + 1) + "p"));
    auto moved = call("reorder_commit", {{"hash", hash}, {"later", c.later}});
    ASSERT_TRUE(moved) << c.name << ": " << moved.error();
    EXPECT_EQ(*moved, "completed") << c.name;
    EXPECT_EQ(subjects(), c.expected) << c.name;
    // The subjects alone could not tell a skipped rewrite from one that made the same list again;
    // an unchanged head hash can.
    if (c.stays) {
      EXPECT_EQ(repo.head(), before) << c.name << ": nothing rewritten";
    }
  }
  EXPECT_EQ(repo.git("ls-files"), "c1.txt\nc2.txt\nc3.txt\nc4.txt\n");

  // Side starts at c2, two below the tip, and its one commit is not reachable from main.
  repo.git("checkout -q -b side HEAD~2");
  const std::string side = repo.commit_file("side.txt", "s\n", "side");
  repo.git("checkout -q main");
  const std::string before = repo.head();
  auto off = call("reorder_commit", {{"hash", side}, {"later", false}});
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(), side.substr(0, 7) + " is not on the current branch. Nothing was changed.");
  EXPECT_EQ(repo.head(), before);
}

TEST_F(Rewriting, ReorderThatConflictsStops) {
  // All three commits change the one line of f.txt. Placing "three" before "two" asks git to turn
  // 2 into 3 where the file still says 1, and that conflicts.
  repo.commit_file("f.txt", "1\n", "one");
  repo.commit_file("f.txt", "2\n", "two");
  const std::string three = repo.commit_file("f.txt", "3\n", "three");
  auto moved = call("reorder_commit", {{"hash", three}, {"later", false}});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, "conflicted");
  EXPECT_TRUE(fs::exists(repo.root() / ".git" / "rebase-merge"));
  // The stopped rebase blocks another edit. Starting one anyway would mix two rewrites, and the
  // user could no longer abort cleanly to the first state.
  auto again = call("reorder_commit", {{"hash", three}, {"later", false}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "A rebase is stopped here. Finish or abort it first.");
  repo.git("rebase --abort");
  EXPECT_EQ(repo.head(), three);
}

// Git stops part-way without an unmerged path: the answer is the stop, with the rebase left
// for the banner's Continue or Abort, never an error beside a half-done rebase.
TEST(RewritingStops, EditsGitLeavesPartWayAnswerTheStop) {
  struct Case {
    const char* name;
    // The returned arguments leave out the root, which the loop adds once the repository is
    // prepared.
    std::function<Json(const fixture::Repo&)> prepare;  // answers the call's arguments
    const char* command;
    // Git then leaves CHERRY_PICK_HEAD next to the rebase folder; in the other two cases that file
    // must be missing.
    bool empty_pick;  // git holds the pick as one that changes nothing
  };
  const Case cases[] = {
      {"a commit squashed with its revert",
       [](const fixture::Repo& repo) {
         // The change adds a line and the revert takes it out again, so squashed together they
         // equal the commit below and git stops at the empty result. The later commit is still
         // waiting to be replayed at that point.
         const std::string change = repo.commit_file("f.txt", "a\nb\n", "change");
         repo.git("revert --no-edit HEAD");
         const std::string revert = repo.head();
         repo.commit_file("g.txt", "g\n", "later");
         return Json{{"hashes", {change, revert}}};
       },
       "squash_commits", false},
      {"a reorder meeting an untracked file",
       [](const fixture::Repo& repo) {
         // Moving "changes f" earlier makes git replay "adds u" after it. By then the user has an
         // untracked u.txt in the folder, which git will not overwrite, so it stops without any
         // unmerged path.
         repo.commit_file("u.txt", "u\n", "adds u");
         const std::string moved = repo.commit_file("f.txt", "a\nc\n", "changes f");
         repo.git("rm -q u.txt");
         repo.git("commit -q -m 'removes u'");
         repo.write("u.txt", "mine\n");
         return Json{{"hash", moved}, {"later", false}};
       },
       "reorder_commit", false},
      {"a reorder whose pick comes out empty",
       [](const fixture::Repo& repo) {
         // The second revert brings the line back, so f.txt goes from a to a b, to a, and to a b
         // again. Moved one place earlier, that last commit lands right on "change", where the
         // line is already present, and nothing is left to commit.
         repo.commit_file("f.txt", "a\nb\n", "change");
         repo.git("revert --no-edit HEAD");
         repo.git("revert --no-edit HEAD");
         return Json{{"hash", repo.head()}, {"later", false}};
       },
       "reorder_commit", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fixture::Repo repo;
    repo.commit_file("f.txt", "a\n", "base");
    Json args = c.prepare(repo);
    const std::string before = repo.head();
    // Only one case writes u.txt. For the others the text stays empty and the check after the
    // abort is skipped.
    const std::string untracked = fs::exists(repo.root() / "u.txt") ? repo.read("u.txt") : "";
    args["root"] = repo.root().string();
    auto answer = call_body(c.command, args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "conflicted");
    EXPECT_TRUE(fs::exists(repo.root() / ".git/rebase-merge"));
    EXPECT_EQ(fs::exists(repo.root() / ".git/CHERRY_PICK_HEAD"), c.empty_pick);
    repo.git("rebase --abort");
    EXPECT_EQ(repo.head(), before);
    if (!untracked.empty()) {
      EXPECT_EQ(repo.read("u.txt"), untracked) << "the user's file stays";
    }
  }
}

// The instruction file's folder with a blank and a `$` in its path: the rebase still reads
// it, and no file is left there afterwards, whether the rebase completed, failed or stopped.
TEST_F(Rewriting, InstructionFileInAnOddFolderIsUsedAndRemoved) {
  fixture::TempDir dir;
  const fs::path odd = dir.path() / "tmp with $HOME";
  fs::create_directories(odd);
  // The text is copied before the variable is changed, because the pointer from getenv may not
  // outlive setenv. The pointer itself still tells an unset variable from an empty one.
  const char* saved = getenv("TMPDIR");
  const std::string previous = saved ? saved : "";
  setenv("TMPDIR", odd.c_str(), 1);

  // No answer is asserted until TMPDIR is put back. A failed ASSERT returns from the test at once
  // and would leave the odd folder set for the tests that follow.
  const auto commits = line(3);
  auto squashed = call("squash_commits", {{"hashes", {commits[1], commits[2]}}});
  repo.commit_file("f.txt", "1\n", "one");
  const std::string two = repo.commit_file("f.txt", "2\n", "two");
  // An unstaged change to a tracked file makes git refuse the rebase, which gives the failing run.
  // It is undone before the next call so that the same reorder gets as far as its conflict.
  repo.write("c1.txt", "dirty\n");
  auto failed = call("reorder_commit", {{"hash", two}, {"later", false}});
  repo.git("checkout -- c1.txt");
  auto conflicted = call("reorder_commit", {{"hash", two}, {"later", false}});

  if (saved) setenv("TMPDIR", previous.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_TRUE(squashed) << squashed.error();
  EXPECT_EQ(*squashed, "completed");
  ASSERT_FALSE(failed) << "git refuses to rebase over unstaged changes";
  // The error quotes the editor setting, which shows that git had been started with the
  // instruction file and failed after that, not in an earlier check.
  EXPECT_NE(failed.error().find("sequence.editor=cp '"), std::string::npos) << failed.error();
  ASSERT_TRUE(conflicted) << conflicted.error();
  EXPECT_EQ(*conflicted, "conflicted");
  // This runs while the conflicted rebase is still stopped, so the file must already be gone by
  // then and not only after an abort.
  EXPECT_TRUE(fs::is_empty(odd)) << "no instruction file left behind";
  repo.git("rebase --abort");
  EXPECT_EQ(subjects(), (std::vector<std::string>{"c1", "c2", "one", "two"}));
}

}  // namespace
