#include "repo/commands.hpp"
#include "repo/discovery.hpp"

#include <gtest/gtest.h>

#include "support/fixture.hpp"
#include "base/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using git::discovery::folder_name_for;

std::vector<fs::path> found_in(const fs::path& folder) {
  return runtime::block_on(git::discovery::work_trees_at(folder));
}

void init(const fs::path& folder) {
  fs::create_directories(folder);
  fixture::sh(folder, "git init -q");
}

// git prints resolved paths; the temporary folder may sit behind a symbolic link.
fs::path real(const fs::path& path) { return fs::canonical(path); }

TEST(FolderName, FollowsWhatCloneWouldChoose) {
  const std::pair<const char*, const char*> cases[]{
      {"https://github.com/owner/repo.git", "repo"},
      {"https://github.com/owner/repo.git///", "repo"},
      {"git@github.com:owner/repo.git", "repo"},
      {"git@host:repo", "repo"},
      {"  /local/path/project//  ", "project"},
      {"repo.git.git", "repo"},
      {"https://host/owner/.git", ""},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(folder_name_for(url), name) << url;
}

TEST(SortRoots, FewerComponentsFirstThenComponentWise) {
  std::vector<fs::path> roots{"/x/a-b/z", "/x/a/c", "/x/b", "/x/a/y"};
  git::discovery::sort_roots(roots);
  EXPECT_EQ(roots, (std::vector<fs::path>{"/x/b", "/x/a/c", "/x/a/y", "/x/a-b/z"}));
}

TEST(Discovery, FindsCheckoutsByDepthAndOrder) {
  fixture::TempDir dir;
  const fs::path top = real(dir.path());
  init(top / "b");
  init(top / "b" / "inside");                 // below a found checkout: never looked at
  init(top / "a" / "c");
  init(top / "a" / "y" / "deep");             // three levels down: found
  init(top / "a" / "y" / "z" / "too-deep");   // four levels down: not found
  init(top / ".hidden" / "repo");             // dot-folders are never looked into
  init(top / "elsewhere" / "target");
  fs::create_directory_symlink(top / "elsewhere", top / "link");  // links are never followed
  fs::create_directories(top / "empty");

  EXPECT_EQ(found_in(top), (std::vector<fs::path>{top / "b", top / "a" / "c", top / "elsewhere" / "target",
                                                  top / "a" / "y" / "deep"}));
  // A folder inside a checkout means that checkout alone.
  EXPECT_EQ(found_in(top / "b"), std::vector<fs::path>{top / "b"});
  fs::create_directories(top / "b" / "sub" / "dir");
  EXPECT_EQ(found_in(top / "b" / "sub" / "dir"), std::vector<fs::path>{top / "b"});
  EXPECT_TRUE(found_in(top / "empty").empty());
  EXPECT_TRUE(found_in(top / "missing").empty());
}

TEST(Discovery, BareContainerAnswersItsWorktrees) {
  fixture::Repo source;
  source.commit_file("a.txt", "1\n");
  source.git("branch other");
  fixture::TempDir dir;
  const fs::path container = real(dir.path()) / "project";
  fs::create_directories(container);
  fixture::sh(container, "git clone -q --bare " + fixture::quote(source.root().string()) + " .git");
  fixture::sh(container, "git --git-dir=.git worktree add -q worktrees/b main");
  fixture::sh(container, "git --git-dir=.git worktree add -q worktrees/a other");
  EXPECT_EQ(found_in(container), (std::vector<fs::path>{container / "worktrees" / "a", container / "worktrees" / "b"}));
  // Asked from one level up, the same two (found once each).
  EXPECT_EQ(found_in(container.parent_path()),
            (std::vector<fs::path>{container / "worktrees" / "a", container / "worktrees" / "b"}));
}

TEST(Clone, RefusesAddressesThatGitWouldReadAsOptions) {
  fixture::TempDir dir;
  const fs::path marker = dir.path() / "ran";
  const fs::path parent = dir.path() / "parent";
  const std::string hostile = "--upload-pack=touch " + marker.string();
  for (const auto& [url, name] : {std::pair<std::string, std::string>{hostile, "x"}, {"-u", "x"},
                                  {"/somewhere", "--upload-pack=touch " + marker.string()}}) {
    auto result = runtime::block_on(git::discovery::clone_repository(url, parent, name));
    ASSERT_FALSE(result) << url;
    EXPECT_NE(result.error().display().find("cannot begin with \"-\""), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(parent));
}

TEST(Clone, ClonesIntoANewFolderOnly) {
  fixture::Repo source;
  source.commit_file("a.txt", "1\n");
  fixture::TempDir dir;
  const fs::path parent = dir.path() / "new" / "parent";
  auto cloned = runtime::block_on(git::discovery::clone_repository(source.root().string(), parent, "copy"));
  ASSERT_TRUE(cloned) << cloned.error().display();
  EXPECT_EQ(*cloned, parent / "copy");
  EXPECT_TRUE(fs::exists(parent / "copy" / "a.txt"));

  auto again = runtime::block_on(git::discovery::clone_repository(source.root().string(), parent, "copy"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "unexpected output from git: " + (parent / "copy").string() + " already exists");

  auto failed = runtime::block_on(git::discovery::clone_repository((dir.path() / "nothing").string(), parent, "x"));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().display().find("\n\ngit clone -- "), std::string::npos) << failed.error().display();
}

TEST(Create, MakesARepositoryOnTheBranchGiven) {
  fixture::TempDir dir;
  auto made = runtime::block_on(git::discovery::create_repository(dir.path() / "p", "fresh", "trunk"));
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(fixture::sh(*made, "git symbolic-ref HEAD"), "refs/heads/trunk\n");

  auto exists = runtime::block_on(git::discovery::create_repository(dir.path() / "p", "fresh", "trunk"));
  ASSERT_FALSE(exists);
  EXPECT_NE(exists.error().display().find("already exists"), std::string::npos);
}

TEST(Create, BadBranchLeavesNothingBehindAndCanBeRetried) {
  fixture::TempDir dir;
  const fs::path parent = dir.path() / "outer" / "inner";
  for (const char* bad : {"", "bad..name", "-x", "@{-1}", "with space"}) {
    auto refused = runtime::block_on(git::discovery::create_repository(parent, "repo", bad));
    ASSERT_FALSE(refused) << bad;
    EXPECT_FALSE(fs::exists(dir.path() / "outer")) << bad;
  }
  auto made = runtime::block_on(git::discovery::create_repository(parent, "repo", "main"));
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_TRUE(fs::is_directory(parent / "repo" / ".git"));
}

}  // namespace
