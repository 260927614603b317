// Stashes: the list's readers, and making, restoring, dropping, renaming and inspecting
// entries in real repositories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/runtime.hpp"
#include "history/stash.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"
#include "support/interrupt.hpp"
#include "support/programs.hpp"

namespace {

using commands::Json;
using commands_test::call_body;

TEST(SplitStashSubject, PreambleAndBranch) {
  struct Case {
    const char* subject;
    const char* branch;
    const char* message;
  };
  // The split is at the first colon, so "tidy: later" stays whole, and blanks around the message
  // are dropped. A subject without a colon is all message, even "On main". The reader does not
  // insist on git's own wording: "fix: typo" gives the branch "fix".
  const Case cases[] = {
      {"WIP on main: 1a2b3c4 Fix parser", "main", "1a2b3c4 Fix parser"},
      {"On feature/x: tidy: later", "feature/x", "tidy: later"},
      {"quick save", "", "quick save"},
      {"On main", "", "On main"},
      {"fix: typo", "fix", "typo"},
      {"On main:   spaced  ", "main", "spaced"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const auto [branch, message] = git::stash::split_stash_subject(c.subject);
    EXPECT_EQ(branch, c.branch) << c.subject;
    EXPECT_EQ(message, c.message) << c.subject;
  }
}

TEST(ParseStashList, NumbersEveryLineAndSkipsShortOnes) {
  // The fields are separated by the byte 0x1f. The literals are split after it because a following
  // hex digit, such as the 2 of the year or the b of "broken", would be read into the escape.
  const auto list = git::stash::parse_stash_list({
      "stash@{0}\x1f" "2024-05-01T10:00:00+02:00\x1f" "On main: first",
      "stash@{1}\x1f" "broken",
      "stash@{2}\x1f" "2024-04-01T10:00:00+02:00\x1f" "WIP on dev: abc Fix: it",
  });
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (git::stash::Stash{0, "first", "main", "2024-05-01T10:00:00+02:00"}));
  // The short second line is left out but still uses up its number. Numbering only the kept lines
  // would give this entry 1, and an action on it would hit another stash.
  EXPECT_EQ(list[1], (git::stash::Stash{2, "abc Fix: it", "dev", "2024-04-01T10:00:00+02:00"}));
}

TEST(RenamedMessage, KeepsGitsPreambleOnly) {
  struct Case {
    const char* subject;
    const char* given;
    const char* stored;
  };
  // Only a subject that starts in git's own way keeps its beginning. "fix: typo" is replaced
  // whole, although the list's reader takes "fix" for a branch. For a WIP entry the commit hash
  // and title give way too, and an empty name leaves the bare "On main: ".
  const Case cases[] = {
      {"On main: old", "new", "On main: new"},
      {"WIP on main: 1a2b3c4 Fix parser", "new", "WIP on main: new"},
      {"quick save", "new", "new"},
      {"fix: typo", "new", "new"},
      {"On main: old", "", "On main: "},
  };
  for (const auto& c : cases) EXPECT_EQ(git::stash::renamed_message(c.subject, c.given), c.stored) << c.subject;
}

class Stashes : public ::testing::Test {
 protected:
  fixture::Repo repo;
  // Declared after repo because members are built in this order and it needs the repository's
  // root.
  git::Repository handle{repo.root()};

  // Git cannot stash before the first commit, so each test begins with one.
  void SetUp() override { repo.commit_file("a.txt", "one\n", "First"); }

  commands::Answer call(const std::string& name, Json args) {
    args["root"] = repo.root().string();
    return call_body(name, args);
  }
  // A failed call is reported and read as an empty list, so that the caller's own check can still
  // run.
  Json list() {
    auto answer = call("stashes", Json::object());
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    return answer ? *answer : Json::array();
  }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& entry : list()) out.push_back(entry["message"]);
    return out;
  }
  // Returns the commit of the new entry. A new stash goes on top, so it is stash@{0} right after
  // the call, and every later one pushes it down by one.
  std::string stash(const std::string& file, const std::string& bytes, const std::string& message) {
    repo.write(file, bytes);
    auto made = call("create_stash", {{"message", message}, {"includeUntracked", true}});
    EXPECT_TRUE(made && *made == true) << (made ? made->dump() : made.error());
    return fixture::trimmed(repo.git("rev-parse stash@{0}"));
  }
};

TEST_F(Stashes, CreateTellsWhetherAnythingWasStashed) {
  struct Case {
    const char* name;
    std::function<void()> change;
    // A null stands for no name, so git writes its own subject.
    Json message;
    bool untracked;
    bool made;
    const char* listed;  // the listed message when made
  };
  // The rows run in one repository and lean on each other. The third leaves new.txt in place,
  // because untracked files were not asked for, and the fourth stashes it without any change of
  // its own. That leaves the fifth a clean tree. The name starting with dashes must arrive as a
  // message and not as an option.
  const Case cases[] = {
      {"tracked change", [&] { repo.write("a.txt", "two\n"); }, nullptr, false, true, nullptr},
      {"named", [&] { repo.write("a.txt", "three\n"); }, "-- keep this", false, true, "-- keep this"},
      {"untracked only, not asked for", [&] { repo.write("new.txt", "n\n"); }, "x", false, false, nullptr},
      {"untracked only, asked for", [] {}, "with new", true, true, "with new"},
      {"clean", [] {}, "nothing", true, false, nullptr},
  };
  // Earlier stashes stay in the list, so the count grows only with the rows that make one. This
  // also catches a call that answers false but stashes all the same.
  std::size_t expected_count = 0;
  for (const auto& c : cases) {
    c.change();
    auto made = call("create_stash", {{"message", c.message}, {"includeUntracked", c.untracked}});
    ASSERT_TRUE(made) << c.name << ": " << made.error();
    EXPECT_EQ(*made, c.made) << c.name;
    if (c.made) ++expected_count;
    const Json entries = list();
    ASSERT_EQ(entries.size(), expected_count) << c.name;
    if (!c.made) continue;
    EXPECT_EQ(entries[0]["branch"], "main") << c.name;
    const std::string listed = entries[0]["message"];
    // Without a name, git's own "WIP on main: <hash> First" names the commit it was made on.
    EXPECT_NE(listed.find(c.listed ? c.listed : "First"), std::string::npos) << c.name << ": " << listed;
    EXPECT_EQ(repo.git("status --porcelain"), "") << c.name << ": the working copy is clean again";
  }
}

TEST_F(Stashes, ApplyKeepsOrRemovesTheEntry) {
  stash("a.txt", "older\n", "older");
  stash("b.txt", "newer\n", "newer");
  ASSERT_EQ(messages(), (std::vector<std::string>{"newer", "older"}));

  // Index 1 is the older entry. Using it instead of the top one shows that the index really
  // reaches git.
  auto applied = call("apply_stash", {{"index", 1}, {"keep", true}});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, "completed");
  EXPECT_EQ(repo.read("a.txt"), "older\n");
  EXPECT_EQ(messages(), (std::vector<std::string>{"newer", "older"})) << "apply keeps the entry";

  // Throws away the restored change, so the second restore starts from the committed file and does
  // not run into the first.
  repo.git("checkout -- a.txt");
  auto popped = call("apply_stash", {{"index", 1}, {"keep", false}});
  ASSERT_TRUE(popped) << popped.error();
  EXPECT_EQ(*popped, "completed");
  EXPECT_EQ(repo.read("a.txt"), "older\n");
  EXPECT_EQ(messages(), (std::vector<std::string>{"newer"})) << "pop removes it";

  auto missing = call("apply_stash", {{"index", 5}, {"keep", true}});
  EXPECT_FALSE(missing) << "no such entry is git's error";
}

TEST_F(Stashes, ConflictingRestoreIsAnOutcomeAndKeepsTheEntry) {
  for (const bool keep : {true, false}) {
    // Each round needs its own repository, since the conflict is left unresolved at the end.
    fixture::Repo fresh;
    fresh.commit_file("a.txt", "one\n", "First");
    // The stash turns "one" into "stashed" and the next commit turns the same line into
    // "committed", so restoring cannot merge them.
    fresh.write("a.txt", "stashed\n");
    fresh.git("stash push --message mine");
    fresh.commit_file("a.txt", "committed\n", "Second");
    Json args{{"root", fresh.root().string()}, {"index", 0}, {"keep", keep}};
    auto restored = call_body("apply_stash", args);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, "conflicted") << "keep " << keep;
    // Git's pop drops the entry only after a clean restore. So the stash must still be there with
    // keep set to false as well, or the user's changes would exist only in the conflicted file.
    EXPECT_EQ(fresh.git("stash list --format=%gs"), "On main: mine\n") << "the stash stays, keep " << keep;
    EXPECT_EQ(fresh.git("diff --name-only --diff-filter=U"), "a.txt\n");

    // A second restore over the unresolved conflict is refused, not read as a new stop.
    auto again = call_body("apply_stash", args);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "a.txt still has conflicts. Resolve them first.");
  }
}

TEST_F(Stashes, DropAndRename) {
  // Afterwards "third" is at 0, "second" at 1 and "first" at 2.
  stash("a.txt", "first\n", "first");
  stash("a.txt", "second\n", "second");
  stash("a.txt", "third\n", "third");
  const std::string first = fixture::trimmed(repo.git("rev-parse stash@{2}"));

  ASSERT_TRUE(call("rename_stash", {{"index", 2}, {"message", "renamed"}}));
  EXPECT_EQ(messages(), (std::vector<std::string>{"renamed", "third", "second"})) << "renamed goes to the top";
  // The rename moves the existing commit to a new list entry and does not stash again, so contents
  // and base stay the same.
  EXPECT_EQ(fixture::trimmed(repo.git("rev-parse stash@{0}")), first) << "the same stash commit";
  EXPECT_EQ(repo.git("stash list -1 --format=%gs"), "On main: renamed\n") << "git's preamble survives";
  EXPECT_EQ(repo.git("for-each-ref refs/velmor"), "") << "the holding ref is gone";

  // After the rename the order is renamed, third, second, so index 1 drops "third".
  ASSERT_TRUE(call("drop_stash", {{"index", 1}}));
  EXPECT_EQ(messages(), (std::vector<std::string>{"renamed", "second"}));
  EXPECT_FALSE(call("drop_stash", {{"index", 7}}));
  EXPECT_FALSE(call("rename_stash", {{"index", 7}, {"message", "x"}}));

  // The only entry renamed: the list empties for a moment and fills again.
  ASSERT_TRUE(call("drop_stash", {{"index", 1}}));
  ASSERT_TRUE(call("rename_stash", {{"index", 0}, {"message", "alone"}}));
  EXPECT_EQ(messages(), (std::vector<std::string>{"alone"}));
}

TEST_F(Stashes, RenameWhileAnotherStashArrivesLosesNothing) {
  stash("a.txt", "older\n", "older");
  stash("a.txt", "target\n", "target");
  const std::string target = fixture::trimmed(repo.git("rev-parse stash@{0}"));

  // Between reading stash@{0} and dropping it, another stash is pushed: stash@{0} now names
  // the newcomer, which must not be the one dropped.
  const auto renamed = runtime::block_on(git::stash::rename_stash(handle, 0, "renamed", [&] {
    repo.write("a.txt", "newcomer\n");
    repo.git("stash push --message newcomer");
  }));
  // The rename gives up when the entry at its index is no longer the one it read. Carrying on
  // would have dropped the newcomer.
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().display(),
            "The stash list changed while the stash was being renamed, so nothing was renamed. Try again.");
  // The newcomer pushed both entries down by one, so the target is now found at index 1 with its
  // old name and commit.
  EXPECT_EQ(messages(), (std::vector<std::string>{"newcomer", "target", "older"}));
  EXPECT_EQ(fixture::trimmed(repo.git("rev-parse stash@{1}")), target);
  EXPECT_EQ(repo.git("for-each-ref refs/velmor"), "") << "nothing held back";
}

TEST_F(Stashes, ContentsNameTheRevisionsAndCountUntrackedFiles) {
  const std::string head = fixture::trimmed(repo.git("rev-parse HEAD"));
  // The first stash has one tracked change and two untracked files, the second only an untracked
  // file, and the third only a tracked change. As the newest is index 0, the table below lists
  // them the other way round.
  repo.write("a.txt", "changed\n");
  repo.write("b.txt", "new one\n");
  repo.write("dir/c.txt", "new two\n");
  repo.git("stash push --include-untracked --message both");
  repo.write("d.txt", "only untracked\n");
  repo.git("stash push --include-untracked --message untracked");
  repo.write("a.txt", "plain\n");
  repo.git("stash push --message plain");

  struct Case {
    std::uint32_t index;
    std::vector<std::string> files;
    std::size_t untracked;
  };
  // Untracked files are only counted and never appear among the files. The entry at index 1
  // therefore has an empty list and a count of 1.
  const Case cases[] = {{0, {"a.txt"}, 0}, {1, {}, 1}, {2, {"a.txt"}, 2}};
  for (const auto& c : cases) {
    auto contents = call("stash_contents", {{"index", c.index}});
    ASSERT_TRUE(contents) << contents.error();
    // No commit was made between the stashes, so all three share the same base.
    EXPECT_EQ((*contents)["base"], head) << c.index;
    EXPECT_EQ((*contents)["head"], fixture::trimmed(repo.git("rev-parse stash@{" + std::to_string(c.index) + "}")));
    std::vector<std::string> paths;
    for (const auto& file : (*contents)["files"]) paths.push_back(file["path"]);
    EXPECT_EQ(paths, c.files) << c.index;
    EXPECT_EQ((*contents)["untracked"], c.untracked) << c.index;
  }
  EXPECT_FALSE(call("stash_contents", {{"index", 3}}));
}

// The stash commits the list holds, sorted: the same set before and after means no entry
// was lost and none was listed twice.
std::vector<std::string> listed_commits(const fixture::Repo& repo) {
  std::vector<std::string> out;
  std::istringstream in(repo.git("log --walk-reflogs --format=%H refs/stash --", true));
  for (std::string line; std::getline(in, line);) {
    // Only lines as long as a full SHA-1 in hex are taken, so any other text in the output is not
    // mistaken for a commit.
    if (line.size() == 40) out.push_back(line);
  }
  // A rename changes an entry's place in the list, so the order is removed before comparing.
  // Duplicates are kept, and an entry listed twice still shows up as a difference.
  std::sort(out.begin(), out.end());
  return out;
}

// A repository with three stashes, "older", "target" and "newer", made once and copied for
// each kill: stashing anew each time was most of the kill table's git runs.
const fixture::Seed& three_stashes() {
  // A static local is built on the first call and shared from then on. Tests work on repositories
  // made from it and leave the seed itself alone.
  static const fixture::Seed seed("three-stashes", [](const std::filesystem::path& folder) {
    fixture::run_git(folder, {"init", "-q", "repo"});
    const fixture::Checkout repo(folder / "repo");
    repo.commit_file("a.txt", "one\n", "First");
    // Stashed in this order, "newer" ends up at index 0, "target" at 1 and "older" at 2.
    for (const char* name : {"older", "target", "newer"}) {
      repo.write("a.txt", std::string(name) + "\n");
      repo.git(std::string("stash push -q --message ") + name);
    }
  });
  return seed;
}

// A rename killed (kill -9) just before each of its git runs in turn, then a read of the list
// (the stash list itself, or the snapshot's count): it lists every stash, and the next rename
// finds nothing held aside.
TEST(RenameStash, KilledBeforeAnyStepLosesNoStash) {
  const fixture::KillingGit killing;
  // The command runs as its own process, so the kill ends that process and not the test. The JSON
  // is quoted to reach the program as one argument.
  auto cli = [&](const std::string& command, Json args) {
    return fixture::quote(programs::velmor_cli()) + " call " + command + " " + fixture::quote(args.dump());
  };
  for (const char* read : {"stashes", "repository_snapshot"}) {
    int kill_at = 1;
    // The loop has no fixed end. It kills before the first git run, then before the second, and so
    // on, until the number is past the last run and the rename finishes unharmed.
    for (;; ++kill_at) {
      SCOPED_TRACE(std::string("killed before git run ") + std::to_string(kill_at) + ", then " + read);
      const fixture::Repo repo(three_stashes());
      const auto before = listed_commits(repo);
      const Json root{{"root", repo.root().string()}};
      Json rename{{"root", repo.root().string()}, {"index", 1}, {"message", "renamed"}};
      const int status = std::system((killing.environment(kill_at) + " " + cli("rename_stash", rename) +
                                      " >/dev/null 2>&1").c_str());

      // The read follows the kill directly, with no other call between them. It must show three
      // stashes by itself, even when the rename died with its entry out of the list.
      const Json listed = Json::parse(fixture::sh(repo.root(), cli(read, root)));
      if (std::string(read) == "stashes") EXPECT_EQ(listed.size(), 3u);
      else EXPECT_EQ(listed["stashCount"], 3);
      EXPECT_EQ(listed_commits(repo), before);
      EXPECT_EQ(repo.git("for-each-ref refs/velmor"), "") << "nothing stays held aside";

      // Depending on where the first rename died, the target may or may not be on top by now.
      // Index 0 is valid either way, and the check compares only the set of commits.
      rename["index"] = 0;
      rename["message"] = "again";
      fixture::sh(repo.root(), cli("rename_stash", rename));
      EXPECT_EQ(listed_commits(repo), before);
      // The test for the end comes after the checks, so the run that was not killed goes through
      // them too.
      if (!fixture::killed(status)) break;
    }
    // Guards against a loop that ends at once because no kill took effect, in which case the
    // checks above would have proved nothing.
    EXPECT_GE(kill_at, 6) << "a rename runs at least six git commands";
  }
}

// A plain folder has no stashes to list, and the answer is an empty array, not git's error.
TEST(StashList, OutsideARepositoryIsEmpty) {
  fixture::TempDir folder;
  auto listed = call_body("stashes", {{"root", folder.path().string()}});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, Json::array());
}

}  // namespace
