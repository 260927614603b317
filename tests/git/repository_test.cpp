#include "git/repository.hpp"

#include <gtest/gtest.h>

#include "support/fixture.hpp"

namespace {

using git::GitError;
using git::Repository;
using git::identity::IdentityScope;
using Optional = std::optional<std::string>;
namespace fs = std::filesystem;

template <class T>
T wait(runtime::Task<T> task) {
  return runtime::block_on(std::move(task));
}

// The answer of a query that must not fail.
Optional answer(runtime::Task<git::Result<Optional>> task) {
  auto result = runtime::block_on(std::move(task));
  if (!result) {
    ADD_FAILURE() << result.error().display();
    return "<error>";
  }
  return *result;
}

TEST(Repository, CurrentBranch) {
  fixture::Repo repo;
  const Repository handle(repo.root());
  EXPECT_EQ(answer(handle.current_branch()), Optional("main")) << "an unborn branch is still the current one";
  const std::string first = repo.commit_file("a.txt", "a\n");
  repo.git("checkout -q -b topic/x");
  EXPECT_EQ(answer(handle.current_branch()), Optional("topic/x"));
  repo.git("checkout -q --detach " + first);
  EXPECT_EQ(answer(handle.current_branch()), Optional()) << "detached HEAD";

  fixture::TempDir plain;
  EXPECT_EQ(answer(Repository(plain.path()).current_branch()), Optional()) << "not a repository";

  auto missing = wait(Repository(plain.path() / "gone").current_branch());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "could not run git in " + (plain.path() / "gone").string() + ": No such file or directory (os error 2)");
}

TEST(Repository, MergeBase) {
  fixture::Repo repo;
  const Repository handle(repo.root());
  const std::string base = repo.commit_file("a.txt", "a\n");
  repo.git("checkout -q -b side");
  repo.commit_file("b.txt", "b\n");
  repo.git("checkout -q main");
  repo.commit_file("c.txt", "c\n");
  EXPECT_EQ(answer(handle.merge_base("main", "side")), Optional(base));
  EXPECT_EQ(answer(handle.merge_base("main", "no-such-branch")), Optional());
  repo.git("checkout -q --orphan lonely");
  repo.commit_file("d.txt", "d\n");
  EXPECT_EQ(answer(handle.merge_base("lonely", "main")), Optional()) << "unrelated histories: exit 1, no output";
}

TEST(Repository, ConfigValueAndWriteConfig) {
  fixture::Repo repo;
  const Repository handle(repo.root());
  using Scope = std::vector<std::string>;
  repo.git("config velmor.local here");
  repo.git("config --global velmor.shadowed global-value");
  repo.git("config velmor.shadowed local-value");
  repo.git("config velmor.empty ''");

  struct Case {
    const char* name;
    Scope scope;
    std::string key;
    Optional value;
  };
  const Case cases[] = {
      {"effective value", {}, "velmor.shadowed", "local-value"},
      {"local file", {"--local"}, "velmor.local", "here"},
      {"global file", {"--global"}, "velmor.shadowed", "global-value"},
      {"not in the global file", {"--global"}, "velmor.local", std::nullopt},
      {"unset", {}, "velmor.unset", std::nullopt},
      {"set to empty", {}, "velmor.empty", std::nullopt},
      {"invalid key", {}, "nodot", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(handle.config_value(c.scope, c.key)), c.value) << c.name;

  EXPECT_TRUE(wait(handle.write_config(IdentityScope::Repository, "user.name", "  Spaced  ")));
  EXPECT_EQ(repo.git("config --local --get user.name"), "  Spaced  \n") << "nothing trimmed";
  EXPECT_TRUE(wait(handle.write_config(IdentityScope::Global, "velmor.written", "g")));
  EXPECT_EQ(answer(handle.config_value({"--global"}, "velmor.written")), Optional("g"));

  EXPECT_TRUE(wait(handle.write_config(IdentityScope::Repository, "user.name", "")));
  EXPECT_EQ(answer(handle.config_value({"--local"}, "user.name")), Optional());
  EXPECT_TRUE(wait(handle.write_config(IdentityScope::Global, "velmor.never-set", ""))) << "unsetting nothing succeeds";
  EXPECT_TRUE(wait(handle.write_config(IdentityScope::Global, "velmor.written", "")));

  auto invalid = wait(handle.write_config(IdentityScope::Repository, "nodot", "x"));
  ASSERT_FALSE(invalid);
  ASSERT_TRUE(std::holds_alternative<GitError::Failed>(invalid.error().value));
  EXPECT_TRUE(invalid.error().display().ends_with("\n\ngit config --local nodot x")) << invalid.error().display();
}

// The queries' command lines and how they read exit codes and output, against a stand-in
// for git that logs its arguments and answers what the case asks.
TEST(Repository, QueriesReadExitAndOutputAsTheTableSays) {
  fixture::TempDir dir;
  const fs::path log = dir.path() / "args";
  const fs::path script = dir.path() / "stand-in";
  fixture::write_file(script, "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\n"
                              "printf '%s' \"$(cat '" + (dir.path() / "out").string() + "')\"\n"
                              "exit $(cat '" + (dir.path() / "code").string() + "')\n");
  fs::permissions(script, fs::perms::owner_all);
  Repository handle(dir.path());
  handle.runner.program = script.string();

  struct Case {
    const char* name;
    std::string out;
    int code;
    Optional branch, base, value;
  };
  const Case cases[] = {
      {"exit 0, empty", "", 0, "", std::nullopt, std::nullopt},
      {"exit 0, white space", " \n", 0, "", std::nullopt, std::nullopt},
      {"exit 0, text", "  x y \n", 0, "x y", "x y", "x y"},
      {"exit 1, text", "x", 1, std::nullopt, std::nullopt, std::nullopt},
      {"exit 128", "", 128, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    fixture::write_file(dir.path() / "out", c.out);
    fixture::write_file(dir.path() / "code", std::to_string(c.code));
    EXPECT_EQ(answer(handle.current_branch()), c.branch) << c.name;
    EXPECT_EQ(answer(handle.merge_base("a", "b")), c.base) << c.name;
    EXPECT_EQ(answer(handle.config_value({"--local", "--global"}, "k.v")), c.value) << c.name;
    EXPECT_TRUE(wait(handle.write_config(IdentityScope::Global, "k.v", ""))) << c.name << ": unset never fails";
  }
  fs::remove(log);
  fixture::write_file(dir.path() / "code", "0");
  wait(handle.current_branch());
  wait(handle.merge_base("main", "topic"));
  wait(handle.config_value({}, "user.name"));
  wait(handle.config_value({"--global", "--local"}, "user.name"));
  wait(handle.write_config(IdentityScope::Repository, "user.name", "A B"));
  wait(handle.write_config(IdentityScope::Global, "user.email", ""));
  EXPECT_EQ(fixture::read_file(log),
            "symbolic-ref --short HEAD\n"
            "merge-base main topic\n"
            "config --get user.name\n"
            "config --global --local --get user.name\n"
            "config --local user.name A B\n"
            "config --global --unset-all user.email\n");
}

TEST(Repository, GitRunsInTheRoot) {
  fixture::Repo repo;
  const Repository handle(repo.root());
  std::vector<std::string> args{"rev-parse", "--show-toplevel"};
  auto top = wait(handle.git(args));
  ASSERT_TRUE(top) << top.error().display();
  EXPECT_EQ(fs::canonical(top->text()), fs::canonical(repo.root()));
  std::vector<std::string> bad{"rev-parse", "--verify", "-q", "nothing"};
  EXPECT_FALSE(wait(handle.git(bad)));
  auto allowed = wait(handle.git_allowing_failure(bad));
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->code, 1);
}

TEST(Repository, GitDirFollowsDotGitFiles) {
  fixture::TempDir dir;
  const fs::path root = dir.path() / "work";
  fs::create_directories(root);
  const Repository handle(root);
  struct Case {
    const char* name;
    std::string content;
    fs::path expected;
  };
  const Case cases[] = {
      {"relative with ..", "gitdir: ../main/.git/worktrees/w\n", root / "../main/.git/worktrees/w"},
      {"absolute", "gitdir: /srv/repo.git\n", "/srv/repo.git"},
      {"carriage returns", "gitdir: /srv/a\r\n", "/srv/a"},
      {"white space around", "gitdir:    /srv/b  \t\n", "/srv/b"},
      {"later line", "# note\ngitdir: /srv/c", "/srv/c"},
      {"first of two", "gitdir: /srv/d\ngitdir: /srv/e\n", "/srv/d"},
      {"no space after colon", "gitdir:/srv/f\n", root / ".git"},
      {"upper case", "GITDIR: /srv/g\n", root / ".git"},
      {"no gitdir line", "something else\n", root / ".git"},
      {"invalid utf-8", "gitdir: /srv/\xFF\n", root / ".git"},
      {"empty", "", root / ".git"},
  };
  for (const auto& c : cases) {
    fixture::write_file(root / ".git", c.content);
    EXPECT_EQ(handle.git_dir(), c.expected) << c.name;
  }
  fs::remove(root / ".git");
  EXPECT_EQ(handle.git_dir(), root / ".git") << "missing";
  fs::create_directories(root / ".git");
  EXPECT_EQ(handle.git_dir(), root / ".git") << "a directory";

  // A real linked worktree: its .git file leads to the main repository's worktree folder.
  fixture::Repo repo;
  repo.commit_file("a.txt", "a\n");
  repo.git("worktree add -q ../linked");
  const fs::path linked_dir = Repository(repo.parent() / "linked").git_dir();
  EXPECT_EQ(fs::canonical(linked_dir), fs::canonical(repo.root() / ".git/worktrees/linked"));
}

TEST(Repository, StoppedOperationMarkers) {
  fixture::TempDir dir;
  const fs::path root = dir.path();
  const fs::path git_dir = root / "elsewhere";
  fs::create_directories(git_dir);
  fixture::write_file(root / ".git", "gitdir: " + git_dir.string() + "\n");
  const Repository handle(root);
  EXPECT_FALSE(handle.is_merging());
  EXPECT_FALSE(handle.is_rebasing());

  fs::create_symlink(git_dir / "nowhere", git_dir / "MERGE_HEAD");
  EXPECT_FALSE(handle.is_merging()) << "a dangling link does not exist";
  fs::remove(git_dir / "MERGE_HEAD");
  fixture::write_file(git_dir / "MERGE_HEAD", "0123\n");
  EXPECT_TRUE(handle.is_merging());

  fs::create_directories(git_dir / "rebase-apply");
  EXPECT_TRUE(handle.is_rebasing()) << "rebase-apply alone";
  fs::remove(git_dir / "rebase-apply");
  fs::create_directories(git_dir / "rebase-merge");
  EXPECT_TRUE(handle.is_rebasing());

  // A real stopped merge.
  fixture::Repo repo;
  repo.commit_file("f.txt", "base\n");
  repo.git("checkout -q -b side");
  repo.commit_file("f.txt", "side\n");
  repo.git("checkout -q main");
  repo.commit_file("f.txt", "main\n");
  repo.git("merge side", true);
  EXPECT_TRUE(Repository(repo.root()).is_merging());
  EXPECT_FALSE(Repository(repo.root()).is_rebasing());
}

}  // namespace
