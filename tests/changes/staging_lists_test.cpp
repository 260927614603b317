// Staging and unstaging long lists of paths (Stage All of a big change), which take another
// route through git than a few paths do: git itself is the oracle, run with the same paths on
// a repository made the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "changes/staging.hpp"
#include "support/fixture.hpp"

namespace {

using fixture::quote;

// Tracked files, some changed, some deleted; new files, some in a new folder named as a
// folder; a name that is a pattern beside the file it would match, which stays out.
std::vector<std::string> make_changes(const fixture::Repo& repo, bool committed) {
  for (int i = 0; i < 60; ++i) repo.write("t" + std::to_string(i) + ".txt", "tracked " + std::to_string(i) + "\n");
  repo.write("x1.txt", "one\n");
  repo.write("x[12].txt", "pattern\n");
  if (committed) {
    repo.git("add -A");
    repo.git("commit -q -m tracked");
  }
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    repo.write("t" + std::to_string(i) + ".txt", "changed " + std::to_string(i) + "\n");
    paths.push_back("t" + std::to_string(i) + ".txt");
  }
  for (int i = 40; i < 50 && committed; ++i) {
    std::filesystem::remove(repo.root() / ("t" + std::to_string(i) + ".txt"));
    paths.push_back("t" + std::to_string(i) + ".txt");
  }
  for (int i = 0; i < 60; ++i) {
    repo.write("new/n" + std::to_string(i) + ".txt", "new " + std::to_string(i) + "\n");
    paths.push_back("new/n" + std::to_string(i) + ".txt");
  }
  repo.write("folder/inside.txt", "inside\n");
  paths.push_back("folder/");
  repo.write("x1.txt", "one changed\n");
  repo.write("x[12].txt", "pattern changed\n");
  paths.push_back("x[12].txt");
  return paths;
}

// What git holds and sees: every index entry with its mode and object, and the status.
std::string state(const fixture::Repo& repo) {
  return repo.git("ls-files --stage") + repo.git("status --porcelain --untracked-files=all");
}

std::string quoted(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& path : paths) out += " " + quote(path);
  return out;
}

TEST(StagingLists, LongListsDoWhatGitAddAndRestoreDo) {
  for (const bool committed : {true, false}) {
    SCOPED_TRACE(committed ? "with a commit" : "before the first commit");
    fixture::Repo ours;
    fixture::Repo git;
    const auto paths = make_changes(ours, committed);
    make_changes(git, committed);

    git::Repository handle(ours.root());
    auto staged = runtime::block_on(git::staging::stage(handle, paths));
    ASSERT_TRUE(staged) << staged.error().display();
    git.git("--literal-pathspecs add --" + quoted(paths));
    EXPECT_EQ(state(ours), state(git));

    // the folder's file by its name, which the long route takes as it is
    auto files = paths;
    std::erase(files, "folder/");
    files.push_back("folder/inside.txt");
    auto unstaged = runtime::block_on(git::staging::unstage(handle, files));
    ASSERT_TRUE(unstaged) << unstaged.error().display();
    git.git(std::string("--literal-pathspecs ") + (committed ? "restore --staged --" : "rm --cached -r -f --quiet --") + quoted(files));
    EXPECT_EQ(state(ours), state(git));
  }
}

// Folders named without their slash, beside many files in few folders (read a folder at a
// time): a folder, a link to it and a file in a folder that is not there any more.
TEST(StagingLists, LongListsTakeFoldersAndLinksAsGitAddDoes) {
  fixture::Repo ours;
  fixture::Repo git;
  std::vector<std::string> paths;
  for (const auto* repo : {&ours, &git}) {
    paths.clear();
    repo->write("kept.txt", "kept\n");
    repo->write("gone/file.txt", "gone\n");
    repo->git("add -A");
    repo->git("commit -q -m first");
    std::filesystem::remove_all(repo->root() / "gone");
    for (int i = 0; i < 120; ++i) {
      repo->write("many/f" + std::to_string(i) + ".txt", "new\n");
      paths.push_back("many/f" + std::to_string(i) + ".txt");
    }
    repo->write("sub/inside.txt", "inside\n");
    repo->write("many/deeper/inside.txt", "deeper\n");
    std::filesystem::create_directory_symlink("sub", repo->root() / "link");
    std::filesystem::create_directory_symlink("../sub", repo->root() / "many" / "link");
    for (const char* path : {"sub", "link", "many/deeper", "many/link", "gone/file.txt"}) paths.push_back(path);
  }
  git::Repository handle(ours.root());
  auto staged = runtime::block_on(git::staging::stage(handle, paths));
  ASSERT_TRUE(staged) << staged.error().display();
  git.git("--literal-pathspecs add --" + quoted(paths));
  EXPECT_EQ(state(ours), state(git));
}

TEST(StagingLists, LongListsRefusePathsOutsideTheRoot) {
  fixture::Repo repo;
  auto paths = make_changes(repo, true);
  paths.push_back("../outside.txt");
  const std::string before = state(repo);
  git::Repository handle(repo.root());
  for (const bool stage : {true, false}) {
    auto done = runtime::block_on(stage ? git::staging::stage(handle, paths) : git::staging::unstage(handle, paths));
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().display().find("is not a path inside the repository"), std::string::npos) << done.error().display();
    EXPECT_EQ(state(repo), before);
  }
}

}  // namespace
