// The window stages files it finds changed from a status read a moment earlier. A rebase or
// merge run beside it may stop on a conflict in between, and `git add` of a conflicted path
// marks it resolved with its markers staged: the window's own staging must leave such paths
// alone, while the user's tick on one still resolves it. Git is the oracle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/call_body.hpp"
#include "support/fixture.hpp"

namespace {

using commands::Json;

// main and "other" both change a.txt and dir/c.txt, and main has b.txt edited and the
// untracked files dir/new.txt and more/n.txt; merging other stops on both.
void stop_on_conflicts(const fixture::Repo& repo) {
  repo.commit_file("dir/c.txt", "base\n");
  repo.commit_file("a.txt", "base\n");
  repo.commit_file("b.txt", "b\n");
  repo.git("checkout -q -b other");
  repo.commit_file("dir/c.txt", "theirs\n");
  repo.commit_file("a.txt", "theirs\n");
  repo.git("checkout -q main");
  repo.commit_file("dir/c.txt", "ours\n");
  repo.commit_file("a.txt", "ours\n");
  repo.git("merge other", /*allow_failure=*/true);
  ASSERT_EQ(repo.git("diff --name-only --diff-filter=U"), "a.txt\ndir/c.txt\n");
  repo.write("b.txt", "b edited\n");
  repo.write("dir/new.txt", "new\n");
  repo.write("more/n.txt", "n\n");
}

std::string unmerged(const fixture::Repo& repo) { return repo.git("diff --name-only --diff-filter=U"); }
std::string staged(const fixture::Repo& repo) { return repo.git("diff --cached --name-only --diff-filter=AM"); }

TEST(StagingKeepingConflicts, LeavesConflictedPathsAndFoldersHoldingThemAndStagesTheRest) {
  struct Case {
    std::vector<std::string> paths;
    const char* unmerged_after;
    const char* staged_after;  // besides what the stopped merge staged itself
  };
  const Case cases[] = {
      {{"a.txt", "b.txt"}, "a.txt\ndir/c.txt\n", "b.txt\n"},
      {{"dir/"}, "a.txt\ndir/c.txt\n", ""},
      {{"dir"}, "a.txt\ndir/c.txt\n", ""},
      {{"dir/new.txt", "more/"}, "a.txt\ndir/c.txt\n", "dir/new.txt\nmore/n.txt\n"},
      {{"a.txt", "dir/c.txt"}, "a.txt\ndir/c.txt\n", ""},
  };
  for (const auto& c : cases) {
    const fixture::Repo repo;
    stop_on_conflicts(repo);
    const std::string before = staged(repo);
    Json args{{"root", repo.root().string()}, {"paths", c.paths}, {"keepConflicts", true}};
    const auto answer = commands_test::call_body("stage", args);
    ASSERT_TRUE(answer) << c.paths[0] << ": " << answer.error();
    EXPECT_EQ(unmerged(repo), c.unmerged_after) << c.paths[0];
    EXPECT_EQ(staged(repo), before + c.staged_after) << c.paths[0];
  }
}

TEST(StagingKeepingConflicts, TheUsersOwnStagingStillMarksAConflictResolved) {
  const fixture::Repo repo;
  stop_on_conflicts(repo);
  for (const Json& args : {Json{{"root", repo.root().string()}, {"paths", {"a.txt"}}},
                           Json{{"root", repo.root().string()}, {"paths", {"dir/c.txt"}}, {"keepConflicts", false}}}) {
    ASSERT_TRUE(commands_test::call_body("stage", args));
  }
  EXPECT_EQ(unmerged(repo), "");
}

}  // namespace
