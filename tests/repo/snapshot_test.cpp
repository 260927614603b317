/*
 * Checks that a repository's state is read into one record correctly and that the record's JSON
 * keeps its exact form. Most cases build a real repository, bring it into some state with git
 * commands, read it through snapshot_of and compare the fields. Ref folding and the JSON writer
 * are tested on handmade data without git. A snapshot shows the moment it was taken, so the order
 * of git commands matters: a stopped operation is aborted before the next one starts. Where the
 * right answer is hard to state by hand, git's own output is the expected value.
 */
#include "repo/commands.hpp"
#include "repo/snapshot.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/json.hpp"
#include "support/diverged.hpp"
#include "support/fixture.hpp"
#include "git/repository.hpp"
#include "base/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using commands::RepositorySnapshot;
using git::operations::StoppedOperation;
using git::status::ChangeKind;
using git::status::ConflictKind;

// A failed reading is recorded as a test failure and replaced by an empty record, so the caller
// runs on and its later checks may fail as a consequence. EXPECT is used because gtest's ASSERT
// returns without a value, which this return type does not allow.
RepositorySnapshot snapshot_of(const fs::path& root) {
  auto snapshot = runtime::block_on(commands::repository_snapshot(root.string()));
  EXPECT_TRUE(snapshot) << snapshot.error().display();
  return snapshot.value_or(RepositorySnapshot{});
}

// An empty result has two meanings: the path is listed but not in conflict, or it is not listed at
// all. Only the second also records a test failure.
std::optional<ConflictKind> conflict_of(const RepositorySnapshot& snapshot, const std::string& path) {
  for (const auto& status : snapshot.statuses) {
    if (status.path == path) return status.conflict;
  }
  ADD_FAILURE() << "no status for " << path;
  return std::nullopt;
}

// Local branches and origin's copies fold to the same name, so main and origin/main count once,
// while other remotes keep their prefix. The prefix must match with its slash: the local
// origin-fix and the remote originals have nothing to do with origin. count_branches takes lines
// of refname, tab and symref, and a line without the tab still counts.
TEST(BranchNames, FoldsRefsIntoDistinctBranches) {
  const struct {
    const char* refname;
    const char* symref;
    std::optional<std::string> name;
  } cases[]{
      {"refs/heads/main", "", "main"},
      {"refs/heads/feature/x", "", "feature/x"},
      {"refs/heads/originals", "", "originals"},
      {"refs/heads/origin-fix", "", "origin-fix"},
      {"refs/heads/origin", "", "origin"},
      {"refs/remotes/origin/main", "", "main"},
      {"refs/remotes/origin/feature/x", "", "feature/x"},
      {"refs/remotes/origin/HEAD", "refs/remotes/origin/main", std::nullopt},
      {"refs/remotes/upstream/HEAD", "refs/remotes/upstream/main", std::nullopt},
      {"refs/remotes/upstream/main", "", "upstream/main"},
      {"refs/remotes/originals/main", "", "originals/main"},
      {"refs/remotes/origin/", "", std::nullopt},
      {"refs/tags/v1", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(git::snapshot::branch_name_of(c.refname, c.symref), c.name) << c.refname;

  // main, feature/x, upstream/main: origin's copies and the symbolic HEADs add nothing.
  EXPECT_EQ(git::snapshot::count_branches({"refs/heads/main\t", "refs/heads/feature/x\t",
                                           "refs/remotes/origin/HEAD\trefs/remotes/origin/main",
                                           "refs/remotes/origin/main\t", "refs/remotes/origin/feature/x\t",
                                           "refs/remotes/upstream/main", "refs/remotes/upstream/HEAD\trefs/remotes/upstream/main"}),
            3u);
}

TEST(Snapshot, OrdinaryCloneAndItsJson) {
  fixture::Repo origin;
  origin.commit_file("a.txt", "1\n");
  // Exists only as origin/originals in the clone, and must still be counted there as a branch of
  // its own.
  origin.git("branch originals");
  fixture::TempDir dir;
  fixture::sh(dir.path(), "git clone -q " + fixture::quote(origin.root().string()) + " clone");
  const fs::path clone = dir.path() / "clone";
  fixture::write_file(clone / "a.txt", "2\n");
  fixture::sh(clone, "git branch origin-fix");

  const auto snapshot = snapshot_of(clone);
  EXPECT_EQ(snapshot.root, clone.string());
  EXPECT_EQ(snapshot.branch, "main");
  ASSERT_EQ(snapshot.statuses.size(), 1u);
  EXPECT_EQ(snapshot.statuses[0].worktree_change, ChangeKind::Modified);
  EXPECT_EQ(snapshot.stash_count, 0u);
  EXPECT_EQ(snapshot.branch_count, 3u);  // main, origin-fix, originals
  // The main working tree is not counted, so a clone without linked worktrees has 0.
  EXPECT_EQ(snapshot.worktree_count, 0u);
  EXPECT_FALSE(snapshot.is_bare);
  EXPECT_FALSE(snapshot.stopped);

  fixture::sh(clone, "git stash -q");
  fixture::write_file(clone / "b.txt", "x");
  // The only change here is an untracked file, which git stash leaves alone without -u; the count
  // would then stay at 1.
  fixture::sh(clone, "git stash -q -u");
  const auto stashed = snapshot_of(clone);
  EXPECT_EQ(stashed.stash_count, 2u);
  EXPECT_TRUE(stashed.statuses.empty());
  // ordered_json keeps the keys in the order they were added, so this pins the order of the fields
  // as well as their names. The path is pasted in unescaped, which holds as long as the temporary
  // folder's name needs no JSON escapes.
  EXPECT_EQ(nlohmann::ordered_json(stashed).dump(),
            R"({"root":")" + clone.string() +
                R"(","branch":"main","statuses":[],"isMerging":false,"isRebasing":false,"stopped":null,)"
                R"("stashCount":2,"branchCount":3,"worktreeCount":0,"isBare":false,"emptyPick":false})");
}

// The answer is written as text directly; it must be exactly the JSON of the record.
TEST(Snapshot, WrittenTextIsTheRecordsJson) {
  // The untouched record covers the other side of each optional field: everything at its default,
  // with no branch and no stopped operation.
  RepositorySnapshot empty;
  RepositorySnapshot full;
  // The strings in this record cover what a handwritten JSON writer can get wrong: quotes, a
  // backslash, a tab, the control character 0x01, valid multi-byte text, and bytes that are not
  // UTF-8.
  full.root = "/tmp/r\xc3\xa9po \"quoted\"\\";
  // These two bytes cannot occur in UTF-8. nlohmann's plain dump() throws on such text by default,
  // so the expected side below goes through commands::encode.
  full.branch = "feature/\xff\xfe";
  full.statuses = {
      {"plain.txt", std::nullopt, ChangeKind::Modified, ChangeKind::Unmodified, std::nullopt},
      {"new\tname\x01.txt", std::string("old \xe2\x82\xac.txt"), ChangeKind::Renamed, ChangeKind::Modified,
       std::nullopt},
      {"both.txt", std::nullopt, ChangeKind::Unmerged, ChangeKind::Unmerged, ConflictKind::BothModified},
      {"bad \xc3(.bin", std::nullopt, ChangeKind::Untracked, ChangeKind::Untracked, std::nullopt},
  };
  full.is_merging = true;
  full.stopped = StoppedOperation::Merge;
  full.stash_count = 3;
  // Larger than 4294967295, so a writer that squeezed the count into 32 bits would show.
  full.branch_count = 12345678901ULL;
  full.worktree_count = 2;
  full.is_bare = true;
  for (const RepositorySnapshot* snapshot : {&empty, &full}) {
    EXPECT_EQ(commands::snapshot_json(*snapshot), commands::encode(nlohmann::ordered_json(*snapshot)));
  }
}

// The bare repository itself is not counted as a worktree, so adding two gives 2. A bare clone
// copies the branches straight to refs/heads, so main and other are counted without any remote
// refs.
TEST(Snapshot, BareRepositoryWithTwoWorktrees) {
  fixture::Repo source;
  source.commit_file("a.txt", "1\n");
  source.git("branch other");
  fixture::TempDir dir;
  fixture::sh(dir.path(), "git clone -q --bare " + fixture::quote(source.root().string()) + " bare.git");
  const fs::path bare = dir.path() / "bare.git";
  fixture::sh(bare, "git worktree add -q ../one main && git worktree add -q ../two other");
  const auto snapshot = snapshot_of(bare);
  EXPECT_TRUE(snapshot.is_bare);
  EXPECT_TRUE(snapshot.statuses.empty());
  EXPECT_EQ(snapshot.worktree_count, 2u);
  // The branch is that of the bare repository's own HEAD, not of a worktree.
  EXPECT_EQ(snapshot.branch, "main");
  EXPECT_EQ(snapshot.branch_count, 2u);
  EXPECT_EQ(snapshot.stash_count, 0u);
}

TEST(Snapshot, StoppedOperationsAreNamed) {
  const fixture::Repo repo(fixture::diverged());

  // The last argument lets git exit with an error, which it does when it stops on the conflict
  // this case needs.
  repo.git("rebase other", true);
  auto rebasing = snapshot_of(repo.root());
  EXPECT_TRUE(rebasing.is_rebasing);
  EXPECT_EQ(rebasing.stopped, StoppedOperation::Rebase);
  EXPECT_EQ(conflict_of(rebasing, "f.txt"), ConflictKind::BothModified);
  EXPECT_FALSE(rebasing.branch);  // a stopped rebase detaches HEAD
  // Each operation is aborted before the next, since git would refuse to start another on top of
  // unresolved conflicts.
  repo.git("rebase --abort");

  repo.git("cherry-pick other", true);
  auto picking = snapshot_of(repo.root());
  // A stopped cherry-pick sets neither of the two flags; only the stopped field tells of it.
  EXPECT_FALSE(picking.is_merging);
  EXPECT_FALSE(picking.is_rebasing);
  EXPECT_EQ(picking.stopped, StoppedOperation::CherryPick);
  EXPECT_EQ(nlohmann::ordered_json(picking)["stopped"], "cherryPick");
  repo.git("cherry-pick --abort");

  repo.git("revert --no-edit HEAD~1", true);
  EXPECT_EQ(snapshot_of(repo.root()).stopped, StoppedOperation::Revert);
  repo.git("revert --abort");
}

// A rebase whose pick came out empty is told apart from other stops: continuing it drops
// the commit, where continuing after an untracked file was moved away replays it.
TEST(Snapshot, ARebaseStoppedOnAnEmptyPickSaysSo) {
  const fixture::Repo emptied;
  emptied.commit_file("f.txt", "a\n", "base");
  emptied.commit_file("f.txt", "a\nb\n", "change");
  emptied.git("revert --no-edit HEAD");
  emptied.git("revert --no-edit HEAD");
  // The revert of the revert moved before the revert: it changes nothing there.
  fixture::sh(emptied.root(), "GIT_SEQUENCE_EDITOR=\"sed -i '2{h;d};3{G}'\" git rebase -i HEAD~3", true);
  const auto stopped = snapshot_of(emptied.root());
  EXPECT_EQ(stopped.stopped, StoppedOperation::Rebase);
  EXPECT_TRUE(stopped.empty_pick);
  EXPECT_EQ(nlohmann::ordered_json(stopped)["emptyPick"], true);
  emptied.git("rebase --abort");
  // The flag must go once the rebase is gone, not linger from the earlier stop.
  EXPECT_FALSE(snapshot_of(emptied.root()).empty_pick);

  const fixture::Repo blocked;
  blocked.commit_file("c.txt", "c\n", "base");
  blocked.commit_file("u.txt", "u\n", "adds u");
  blocked.commit_file("c.txt", "c\nd\n", "changes c");
  blocked.git("rm -q u.txt");
  blocked.git("commit -q -m 'removes u'");
  // Written after the commit that removes u.txt, so the file is untracked and the rebase can start
  // with it in place.
  blocked.write("u.txt", "mine\n");
  fixture::sh(blocked.root(), "GIT_SEQUENCE_EDITOR=\"sed -i '1{h;d};2{G}'\" git rebase -i HEAD~3", true);
  const auto in_the_way = snapshot_of(blocked.root());
  EXPECT_EQ(in_the_way.stopped, StoppedOperation::Rebase);
  EXPECT_FALSE(in_the_way.empty_pick);
  blocked.git("rebase --abort");
}

// Each file is one kind of conflict, seen from main, where the merge runs. Both sides edit
// both.txt, both create added.txt without a common base, and each gone- file is deleted on one
// side and edited on the other. The edit matters: a file deleted on one side and unchanged on the
// other merges without conflict.
TEST(Snapshot, MergeConflictKindsPerPath) {
  fixture::Repo repo;
  repo.write("both.txt", "base\n");
  repo.write("gone-there.txt", "base\n");
  repo.write("gone-here.txt", "base\n");
  repo.git("add -A");
  repo.git("commit -q -m base");
  repo.git("checkout -q -b theirs");
  repo.write("both.txt", "theirs\n");
  repo.write("added.txt", "theirs\n");
  repo.write("gone-here.txt", "theirs\n");
  repo.git("rm -q gone-there.txt");
  repo.git("add -A");
  repo.git("commit -q -m theirs");
  repo.git("checkout -q main");
  repo.write("both.txt", "ours\n");
  repo.write("added.txt", "ours\n");
  repo.write("gone-there.txt", "ours\n");
  repo.git("rm -q gone-here.txt");
  repo.git("add -A");
  repo.git("commit -q -m ours");
  repo.git("merge theirs", true);

  const auto snapshot = snapshot_of(repo.root());
  EXPECT_TRUE(snapshot.is_merging);
  EXPECT_EQ(snapshot.stopped, StoppedOperation::Merge);
  EXPECT_EQ(conflict_of(snapshot, "both.txt"), ConflictKind::BothModified);
  EXPECT_EQ(conflict_of(snapshot, "added.txt"), ConflictKind::BothAdded);
  // "Them" is the branch being merged in: it deleted the file while main edited it.
  EXPECT_EQ(conflict_of(snapshot, "gone-there.txt"), ConflictKind::DeletedByThem);
  EXPECT_EQ(conflict_of(snapshot, "gone-here.txt"), ConflictKind::DeletedByUs);

  const git::Repository handle(repo.root());
  auto conflicted = runtime::block_on(git::operations::conflicted_paths(handle));
  ASSERT_TRUE(conflicted);
  // Git's index holds up to three entries for an unmerged path, yet each path is expected once.
  // The order is that of the sorted paths.
  EXPECT_EQ(*conflicted, (std::vector<std::string>{"added.txt", "both.txt", "gone-here.txt", "gone-there.txt"}));
}

TEST(Snapshot, UnbornAndDetachedHead) {
  fixture::Repo repo;
  repo.write("new file.txt", "x");
  const auto unborn = snapshot_of(repo.root());
  // The name comes from HEAD, which points to main before any commit exists. No ref stands behind
  // it yet, so the count is 0.
  EXPECT_EQ(unborn.branch, "main");
  EXPECT_EQ(unborn.branch_count, 0u);
  ASSERT_EQ(unborn.statuses.size(), 1u);
  // An untracked file carries Untracked on the index side too, rather than Unmodified.
  EXPECT_EQ(unborn.statuses[0].index_change, ChangeKind::Untracked);

  repo.commit_file("a.txt", "1\n");
  repo.git("checkout -q --detach");
  const auto detached = snapshot_of(repo.root());
  EXPECT_FALSE(detached.branch);
  // Detaching HEAD takes away the current branch's name, but main itself still exists and is
  // counted.
  EXPECT_EQ(detached.branch_count, 1u);
}

// HEAD, the stash and the worktrees are read from the repository's files; in every odd
// state git itself must agree.
TEST(Snapshot, FilesAgreeWithGitInOddStates) {
  // Several setups make the short name "main" ambiguous. Git then prints a longer form, such as
  // heads/main when a tag main exists too, and the snapshot must choose the same form.
  const struct {
    const char* name;
    const char* setup;  // run in the repository after its first commit
    const char* view;   // the folder snapshotted, relative to the repository
  } cases[]{
      {"a tag named as the branch", "git tag main", "."},
      {"a packed tag named as the branch", "git tag main && git pack-refs --all", "."},
      {"a ref under refs/ named as the branch", "git update-ref refs/main HEAD", "."},
      {"a ref file beside HEAD named as the branch", "git rev-parse HEAD > .git/main", "."},
      {"a remote named as the branch, with its HEAD", "git update-ref refs/remotes/main/HEAD HEAD", "."},
      {"a branch that is a symbolic ref", "git symbolic-ref refs/heads/alias refs/heads/main && git symbolic-ref HEAD refs/heads/alias", "."},
      {"an unborn branch", "git checkout -q --orphan fresh", "."},
      {"a detached HEAD", "git checkout -q --detach", "."},
      {"a branch with slashes and accents", "git checkout -q -b feature/\xc3\xbcml\xc3\xa4ut", "."},
      {"three stashes, one dropped, refs packed",
       "for n in 1 2 3; do echo $n > a.txt && git stash -q; done && git stash drop -q && git pack-refs --all", "."},
      {"a stash ref without its log", "echo 2 > a.txt && git stash -q && rm .git/logs/refs/stash", "."},
      {"worktrees: one moved away, one entry without gitdir",
       "git worktree add -q ../w1 -b w1 && git worktree add -q ../w2 -b w2 && rm -rf ../w2 && mkdir .git/worktrees/junk", "."},
      {"a linked worktree with a stash", "git worktree add -q ../w1 -b w1 && echo 2 > a.txt && git stash -q", "../w1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new repository for each case, so that tags, stashes and worktrees of one setup cannot
    // reach the next.
    fixture::Repo repo;
    repo.commit_file("a.txt", "1\n");
    repo.git("branch other");
    fixture::sh(repo.root(), c.setup);
    // Resolved only after the setup has run, because ../w1 does not exist before it.
    const fs::path view = fs::weakly_canonical(repo.root() / c.view);
    const fixture::Checkout checkout(view);

    // On a detached HEAD this command fails without a message, which is allowed here; empty output
    // then stands for no branch.
    std::string short_head = checkout.git("symbolic-ref -q --short HEAD", true);
    if (!short_head.empty() && short_head.back() == '\n') short_head.pop_back();
    const std::optional<std::string> branch =
        short_head.empty() ? std::nullopt : std::optional<std::string>(short_head);
    // Counts a last line that lacks its newline: "a\nb" has one newline and gives 2, "a\n" gives
    // 1, and empty text gives 0.
    const auto lines_of = [](const std::string& text) {
      std::size_t count = 0;
      for (const char ch : text) count += ch == '\n' ? 1 : 0;
      return count + (text.empty() || text.back() == '\n' ? 0 : 1);
    };
    const std::size_t stashes = lines_of(checkout.git("stash list", true));
    std::size_t worktrees = 0;
    const std::string listed = checkout.git("worktree list --porcelain");
    // The first entry opens the text; later ones are looked for with the newline before them, so a
    // path that happens to contain "worktree " is not counted as an entry.
    for (std::size_t at = listed.find("worktree "); at != std::string::npos; at = listed.find("\nworktree ", at + 1)) {
      ++worktrees;
    }

    const auto snapshot = snapshot_of(view);
    EXPECT_EQ(snapshot.branch, branch);
    EXPECT_EQ(snapshot.stash_count, stashes);
    // Git lists the main working tree too, also when asked from a linked one, while the snapshot
    // counts just the linked ones.
    EXPECT_EQ(snapshot.worktree_count, worktrees - 1);
  }
}

// A snapshot needs several facts, and in a plain folder more than one reading can fail. The error
// must be that of the ref listing, with git's message first and the command after a blank line.
// The %09 in its format is the tab that count_branches expects.
TEST(Snapshot, FailuresCarryExactlyOneError) {
  // Git also searches the parent folders, so this relies on the temporary folder not lying inside
  // a repository.
  fixture::TempDir plain;
  auto not_a_repository = runtime::block_on(commands::repository_snapshot(plain.path().string()));
  ASSERT_FALSE(not_a_repository);
  const std::string text = not_a_repository.error().display();
  EXPECT_NE(text.find("not a git repository"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\ngit for-each-ref --format=%(refname)%09%(symref) refs/heads refs/remotes"), std::string::npos)
      << text;

  // Git cannot even be started in a folder that does not exist, so the error is of another kind
  // and names the folder instead of quoting git.
  auto missing = runtime::block_on(commands::repository_snapshot((plain.path() / "gone").string()));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().display().starts_with("could not run git in " + (plain.path() / "gone").string()))
      << missing.error().display();
}

TEST(Snapshot, ParallelSnapshotsOfOneRootAgree) {
  fixture::Repo repo;
  repo.commit_file("a.txt", "1\n");
  for (int i = 0; i < 20; ++i) repo.write("u" + std::to_string(i), "x");
  std::vector<runtime::Task<git::Result<RepositorySnapshot>>> tasks;
  // All six readings are gathered first and waited for together, so they can overlap on the same
  // repository; each must succeed and list all 20 untracked files.
  for (int i = 0; i < 6; ++i) tasks.push_back(commands::repository_snapshot(repo.root().string()));
  const auto results = runtime::block_on(runtime::all(std::move(tasks)));
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->statuses.size(), 20u);
  }
}

}  // namespace
