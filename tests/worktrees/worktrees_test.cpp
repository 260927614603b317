/*
 * Checks how git's worktree listing is parsed, written as JSON and combined with the status of
 * each worktree. The first three tests work on hand-built records and rows, so expected values can
 * be compared whole. The last two create repositories by running git, then read them through
 * git::Repository handles. Each asynchronous call there is driven by runtime::block_on, and its
 * result is asserted to hold a value before it is dereferenced. Those tests also set the combined
 * rows against the plain listing, to pin order and which worktrees are left out.
 */
#include "worktrees/commands.hpp"
#include "worktrees/list.hpp"

#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "support/fixture.hpp"
#include "git/repository.hpp"
#include "base/runtime.hpp"

namespace {

using git::status::ChangeKind;
using git::worktrees::Worktree;

// Ends each field with a NUL, the last one included, so a final empty field closes a record with
// two NULs in a row: z({"worktree /r", ""}) gives "worktree /r\0\0".
std::string z(std::initializer_list<std::string> fields) {
  std::string out;
  for (const auto& field : fields) {
    out += field;
    out.push_back('\0');
  }
  return out;
}

// Sets only the four values that vary most; flags and lock reason keep their defaults, and cases
// that need them assign them afterwards.
Worktree tree(std::string path, std::optional<std::string> branch, std::string head, bool main) {
  Worktree w;
  w.path = std::move(path);
  w.branch = std::move(branch);
  w.head = std::move(head);
  w.is_main = main;
  return w;
}

TEST(WorktreeList, ParsesRecords) {
  Worktree bare = tree("/r/.git", std::nullopt, "", true);
  bare.is_bare = true;
  Worktree locked_bare_word = tree("/r/a", "a", "h1", false);
  locked_bare_word.is_locked = true;
  Worktree locked_reason = tree("/r/b", "refs/remotes/origin/b", "h2", false);
  locked_reason.is_locked = true;
  locked_reason.lock_reason = "moved to  usb disk";
  // Empty and absent differ here: "branch refs/heads/" gives an empty branch rather than nullopt,
  // and "locked " with its trailing space gives an empty reason, while plain "locked" leaves the
  // reason unset.
  Worktree locked_empty = tree("/r/c", "", "h3", false);
  locked_empty.is_locked = true;
  locked_empty.lock_reason = "";
  // The branch is nullopt although the record first says refs/heads/x, because the later "branch"
  // without a value replaces it.
  Worktree prunable = tree("/r/with space/d", std::nullopt, "h4", false);
  prunable.is_prunable = true;

  // raw is a std::string because the input holds NULs. The runs of bare separators pass an
  // explicit length, since construction from a plain literal would stop at the first NUL.
  const struct {
    const char* name;
    std::string raw;
    std::vector<Worktree> expected;
  } cases[]{
      {"main and detached",
       z({"worktree /r", "HEAD h0", "branch refs/heads/main", ""}) + z({"worktree /r/wt", "HEAD h1", "detached", ""}),
       {tree("/r", "main", "h0", true), tree("/r/wt", std::nullopt, "h1", false)}},
      {"bare first, then linked",
       z({"worktree /r/.git", "bare", ""}) + z({"worktree /r/a", "HEAD h1", "branch refs/heads/a", "locked", ""}),
       {bare, locked_bare_word}},
      {"lock reasons, remote branch kept whole, refs/heads/ alone",
       z({"worktree /r/b", "HEAD h2", "branch refs/remotes/origin/b", "locked moved to  usb disk", ""}) +
           z({"worktree /r/c", "HEAD h3", "branch refs/heads/", "locked ", ""}),
       {[&] {
          // Being main comes from position, not from a key in the record, so the copy that opens
          // this listing needs the flag switched on.
          Worktree first = locked_reason;
          first.is_main = true;
          return first;
        }(),
        locked_empty}},
      {"prunable reason dropped, bare branch word, path with spaces",
       z({"worktree /r", ""}) +
           z({"worktree /r/with space/d", "HEAD h4", "branch refs/heads/x", "branch", "prunable gitdir file points nowhere", ""}),
       {tree("/r", std::nullopt, "", true), prunable}},
      {"nested branch name", z({"worktree /r", "branch refs/heads/feature/a", ""}), {tree("/r", "feature/a", "", true)}},
      {"empty output", "", {}},
      {"runs of empty fields make no records",
       std::string("\0\0\0", 3) + z({"worktree /r", ""}) + std::string("\0\0", 2) + z({"worktree /s", ""}),
       {tree("/r", std::nullopt, "", true), tree("/s", std::nullopt, "", false)}},
      {"a first record without a path is dropped and nothing is main",
       z({"HEAD h0", ""}) + z({"worktree /s", "HEAD h1", ""}), {tree("/s", std::nullopt, "h1", false)}},
      {"no trailing separator", "worktree /r", {tree("/r", std::nullopt, "", true)}},
      {"later key wins, unknown keys ignored",
       z({"worktree /old", "worktree /r", "HEAD a", "HEAD b", "frobnicate yes", ""}), {tree("/r", std::nullopt, "b", true)}},
  };
  for (const auto& c : cases) EXPECT_EQ(git::worktrees::parse_worktree_list(c.raw), c.expected) << c.name;
}

TEST(WorktreeList, JsonKeysInOrder) {
  Worktree w = tree("/r", "main", "abc", true);
  // ordered_json keeps insertion order, where plain nlohmann::json would sort the keys. Comparing
  // the dumped text therefore pins the order, and also that unset optionals appear as null instead
  // of being omitted.
  EXPECT_EQ(nlohmann::ordered_json(w).dump(),
            R"({"path":"/r","branch":"main","head":"abc","isMain":true,"isLocked":false,"lockReason":null,)"
            R"("isBare":false,"isPrunable":false})");
  commands::WorktreeChanges row{"/r", std::nullopt, {}, "gone"};
  EXPECT_EQ(nlohmann::ordered_json(row).dump(), R"({"path":"/r","branch":null,"statuses":[],"unreadable":"gone"})");
}

git::status::FileStatus untracked(std::string path) {
  return {std::move(path), std::nullopt, ChangeKind::Untracked, ChangeKind::Untracked, std::nullopt};
}

TEST(WorktreeChanges, DropsOnlyDirectlyNestedWorktreeEntries) {
  // Of the four entries under /r only "wt/" goes. "wt" has no trailing slash, and "nest/wt/" is
  // not equal to "nest/", the first folder on the way to /r/nest/wt.
  std::vector<commands::WorktreeChanges> rows{
      {"/r", "main", {untracked("wt/"), untracked("nest/wt/"), untracked("wt"), untracked("other/")}, std::nullopt},
      {"/r/wt", "a", {untracked("x")}, std::nullopt},
      {"/r/nest/wt", "b", {untracked("y")}, std::nullopt},
      {"/rr", "c", {untracked("wt/")}, std::nullopt},
  };
  commands::exclude_nested_worktrees(rows);
  // /r excludes "wt/" and "nest/" (exact matches only); /rr is not under /r.
  EXPECT_EQ(rows[0].statuses, (std::vector{untracked("nest/wt/"), untracked("wt"), untracked("other/")}));
  EXPECT_EQ(rows[1].statuses, std::vector{untracked("x")});
  // /rr shares leading characters with /r, but no listed worktree lies inside it, so its own "wt/"
  // must survive.
  EXPECT_EQ(rows[3].statuses, std::vector{untracked("wt/")});
}

// A repository with a worktree nested inside the main checkout, one beside it, and one
// whose folder has gone.
TEST(WorktreeChanges, ReadsEveryWorktreeInGitsOrder) {
  fixture::Repo repo;
  repo.commit_file("a.txt", "1\n");
  // Branches need a commit to point at, and each worktree below checks out one that already
  // exists. "spare" is never checked out, which the branch query further down relies on.
  repo.git("branch side");
  repo.git("branch nested");
  repo.git("branch gone");
  repo.git("branch spare");
  repo.git("worktree add -q inner nested");
  const auto beside = repo.parent() / "beside";
  repo.git("worktree add -q " + fixture::quote(beside.string()) + " side");
  const auto lost = repo.parent() / "lost";
  repo.git("worktree add -q " + fixture::quote(lost.string()) + " gone");
  // Deleting the folder directly, without "git worktree remove", leaves git's record of it in
  // place, so the listing still has four entries.
  std::filesystem::remove_all(lost);
  repo.write("a.txt", "2\n");
  fixture::write_file(beside / "new.txt", "x");

  const git::Repository handle(repo.root());
  auto rows = runtime::block_on(commands::worktree_changes(handle));
  ASSERT_TRUE(rows) << rows.error().display();
  auto listed = runtime::block_on(git::worktrees::worktrees(handle));
  ASSERT_TRUE(listed);
  ASSERT_EQ(rows->size(), 4u);
  ASSERT_EQ(listed->size(), 4u);
  // The pointers refer to elements of rows, which must not be resized while the map is in use.
  // Looking up a branch that was never stored would yield a null pointer.
  std::map<std::string, const commands::WorktreeChanges*> by_branch;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    EXPECT_EQ((*rows)[i].path, (*listed)[i].path) << "rows keep git's order";
    by_branch[(*rows)[i].branch.value_or("?")] = &(*rows)[i];
  }
  EXPECT_EQ((*rows)[0].branch, "main");
  // The nested checkout's folder entry is gone from the main row; the change stays.
  ASSERT_EQ(by_branch["main"]->statuses.size(), 1u);
  EXPECT_EQ(by_branch["main"]->statuses[0].path, "a.txt");
  EXPECT_TRUE(by_branch["nested"]->statuses.empty());
  ASSERT_EQ(by_branch["side"]->statuses.size(), 1u);
  EXPECT_EQ(by_branch["side"]->statuses[0].path, "new.txt");
  const auto& gone = *by_branch["gone"];
  EXPECT_TRUE(gone.statuses.empty());
  ASSERT_TRUE(gone.unreadable);
  // Only the fixed opening is compared; whatever follows the parenthesis is left open.
  EXPECT_TRUE(gone.unreadable->starts_with("This worktree's directory is gone. Prune it from the Worktrees tab. ("))
      << *gone.unreadable;

  repo.git("tag spare");  // makes the short name of the branch ambiguous
  auto free = runtime::block_on(git::worktrees::branches_without_a_worktree(handle));
  ASSERT_TRUE(free) << free.error().display();
  // main, side and nested are checked out, and gone still counts as taken despite its deleted
  // folder. With a tag of the same name, git's own shortening can print "heads/spare", so the
  // plain name is what matters here.
  EXPECT_EQ(*free, std::vector<std::string>{"spare"});

  // A handle opened on a linked worktree reports that checkout alone: new.txt counts, the edit to
  // a.txt in the main one does not.
  const git::Repository inner(beside);
  auto uncommitted = runtime::block_on(git::status::status(inner));
  ASSERT_TRUE(uncommitted);
  EXPECT_EQ(uncommitted->size(), 1u);
}

TEST(WorktreeChanges, BareRepositoryHasNoRowAndFailuresAreText) {
  fixture::Repo source;
  source.commit_file("a.txt", "1\n");
  fixture::TempDir dir;
  fixture::sh(dir.path(), "git clone -q --bare " + fixture::quote(source.root().string()) + " bare.git");
  // The path is relative to bare.git, so the worktree lands beside it and not inside it.
  fixture::sh(dir.path() / "bare.git", "git worktree add -q ../one main");
  const git::Repository bare(dir.path() / "bare.git");
  auto rows = runtime::block_on(commands::worktree_changes(bare));
  ASSERT_TRUE(rows) << rows.error().display();
  // The listing below has two entries for the same repository; the bare one has no checkout to
  // take a status from and gets no row.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].branch, "main");
  EXPECT_FALSE((*rows)[0].unreadable);

  auto listed = runtime::block_on(git::worktrees::worktrees(bare));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_TRUE((*listed)[0].is_bare);
  EXPECT_TRUE((*listed)[0].is_main);
  EXPECT_FALSE((*listed)[1].is_main);

  // git looks for a repository in the folder and its parents, not in subfolders, so bare.git below
  // does not help. The handle can still be constructed; the failure arrives as the command's
  // error, whose text names the git call.
  const git::Repository nowhere(dir.path());
  auto refused = runtime::block_on(commands::worktree_changes(nowhere));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("git worktree list --porcelain -z"), std::string::npos);
}

}  // namespace
