// Committing with co-author trailers, amending, reading the last message, undoing the last
// commit, and adding patterns to the ignore file without ever losing what it held.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "changes/commands.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"
#include "changes/commit.hpp"

namespace {

using fixture::quote;
namespace fs = std::filesystem;

// Both helpers hand back what git prints, final newline included, so expected values must carry
// it: a count of three commits compares equal to "3\n".
std::string head_message(const fixture::Repo& repo) { return repo.git("log -1 --format=%B"); }
std::string count(const fixture::Repo& repo) { return repo.git("rev-list --count HEAD"); }

// With no co-author left after trimming, the message must come back byte for byte, trailing blanks
// included. Otherwise its trailing whitespace is cut, one blank line follows, and each co-author
// takes a line: "Subject\n\n\n  " with one name ends as "Subject\n\nCo-Authored-By: ...\n".
TEST(WithCoAuthors, AppendsNonBlankCoAuthorsAsTheLastParagraph) {
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> co_authors;
    std::string expected;
  };
  const Case cases[] = {
      {"none: untouched", "Subject  \n\n", {}, "Subject  \n\n"},
      {"only blank ones: untouched", "Subject \n", {"  ", "\t"}, "Subject \n"},
      {"trimmed, blank dropped", "Subject\n", {" Ada Lovelace ", "  "}, "Subject\n\nCo-Authored-By: Ada Lovelace\n"},
      {"trailing blank lines collapse", "Subject\n\n\n  ", {"A <a@x>"}, "Subject\n\nCo-Authored-By: A <a@x>\n"},
      {"two, in order", "S", {"B <b@x>", "A <a@x>"}, "S\n\nCo-Authored-By: B <b@x>\nCo-Authored-By: A <a@x>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(git::history::with_co_authors(c.message, c.co_authors), c.expected) << c.name;
}

TEST(Commit, RecordsCoAuthorsAsTrailersGitReads) {
  fixture::Repo repo;
  git::Repository handle(repo.root());
  repo.write("a.txt", "a\n");
  repo.git("add a.txt");
  auto made = runtime::block_on(
      git::commit::commit(handle, "Add a\n\nBody text.\n", {"Ada <ada@example.com>", " ", " Bo <bo@example.com> "}));
  ASSERT_TRUE(made) << made.error().display();
  // git takes trailers from the last paragraph only, so this fails if the co-author lines are
  // joined to "Body text." or split by a blank line. The " " entry must leave no trailer, and Bo's
  // outer blanks must be gone.
  EXPECT_EQ(repo.git("log -1 --format=%B | git interpret-trailers --parse"),
            "Co-Authored-By: Ada <ada@example.com>\nCo-Authored-By: Bo <bo@example.com>\n");
  EXPECT_EQ(repo.git("log -1 --format=%s"), "Add a\n");

  // The commit above emptied the index of changes, so git refuses a second one. The error shown
  // must name the command that failed.
  auto nothing = runtime::block_on(git::commit::commit(handle, "Empty", {}));
  ASSERT_FALSE(nothing);
  EXPECT_NE(nothing.error().display().find("git commit -m Empty"), std::string::npos) << nothing.error().display();
}

TEST(Commit, AmendReplacesTheLastCommitWithOneOrSeveral) {
  // One commit makes the amended commit a root without a parent; three give it a parent that must
  // survive.
  for (int commits : {1, 3}) {
    SCOPED_TRACE(commits);
    fixture::Repo repo;
    git::Repository handle(repo.root());
    for (int i = 0; i < commits; ++i) repo.commit_file("f" + std::to_string(i) + ".txt", "x\n", "commit " + std::to_string(i));
    // HEAD~1 does not resolve in a history of one commit, so the parent is asked for only when
    // there is one.
    const std::string parent = commits > 1 ? repo.git("rev-parse HEAD~1") : "";
    repo.write("late.txt", "late\n");
    repo.git("add late.txt");

    auto amended = runtime::block_on(git::commit::amend_commit(handle, "Reworded", {"Ada <ada@example.com>"}));
    ASSERT_TRUE(amended) << amended.error().display();
    // An amend replaces the tip: the count stays the same, where an ordinary commit would raise it
    // by one.
    EXPECT_EQ(count(repo), std::to_string(commits) + "\n");
    // The first of the two last newlines ends the trailer line in the message; git log adds the
    // second after %B.
    EXPECT_EQ(head_message(repo), "Reworded\n\nCo-Authored-By: Ada <ada@example.com>\n\n");
    // The empty format drops the commit header and leaves just the file name, which shows that the
    // staged file went into the amended commit.
    EXPECT_EQ(repo.git("show --format= --name-only HEAD -- late.txt"), "late.txt\n");
    if (commits > 1) {
      EXPECT_EQ(repo.git("rev-parse HEAD~1"), parent);
    }
  }
}

TEST(Commit, LastCommitMessage) {
  fixture::Repo repo;
  git::Repository handle(repo.root());
  // The result has two layers: the outer one says whether the read worked, the inner one whether
  // there is a message. An unborn branch is a successful read with no message, not an error.
  auto none = runtime::block_on(git::commit::last_commit_message(handle));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none) << "no commit yet";

  // Verbatim cleanup stops git from tidying the message, so the odd blanks reach the commit.
  // Reading it back must keep the leading spaces and the inner blank lines and cut only the
  // whitespace at the end.
  repo.git("commit -q --allow-empty --cleanup=verbatim -m " + quote("  lead\n\n\nbody \n\n"));
  auto kept = runtime::block_on(git::commit::last_commit_message(handle));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->value_or("<none>"), "  lead\n\n\nbody");

  // This commit does hold bytes, but only whitespace; it must read as no message, just like a
  // repository without commits.
  repo.git("commit -q --allow-empty --allow-empty-message --cleanup=verbatim -m " + quote(" \n\t\n"));
  auto blank = runtime::block_on(git::commit::last_commit_message(handle));
  ASSERT_TRUE(blank);
  EXPECT_FALSE(*blank) << "a blank message";
}

TEST(Commit, LastCommitMessageLeavesSignaturesOut) {
  if (std::system("command -v ssh-keygen >/dev/null 2>&1") != 0) GTEST_SKIP() << "ssh-keygen is not installed";
  fixture::Repo repo;
  git::Repository handle(repo.root());
  repo.sign_with_ssh();
  repo.git("commit -q --allow-empty -S -m Signed");
  // With this setting git log prints the signature check along with the commit, and that text
  // would end up in the message if the reader let it through.
  repo.git("config log.showSignature true");
  auto message = runtime::block_on(git::commit::last_commit_message(handle));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->value_or("<none>"), "Signed");
}

TEST(Commit, UndoKeepsTheChangesStaged) {
  fixture::Repo repo;
  git::Repository handle(repo.root());
  repo.commit_file("a.txt", "a\n", "first");
  const std::string first = repo.head();

  // HEAD~1 does not exist yet, so the reset must fail, name its command and leave HEAD where it
  // was.
  auto lonely = runtime::block_on(git::commit::undo_last_commit(handle));
  ASSERT_FALSE(lonely) << "the only commit has nothing before it";
  EXPECT_NE(lonely.error().display().find("git reset --soft HEAD~1"), std::string::npos);
  EXPECT_EQ(repo.head(), first);

  repo.commit_file("a.txt", "a\nb\n", "second");
  repo.commit_file("c.txt", "c\n", "third");
  // Each undo moves HEAD back by one and leaves the index alone, so the changes of both commits
  // pile up there.
  ASSERT_TRUE(runtime::block_on(git::commit::undo_last_commit(handle)));
  ASSERT_TRUE(runtime::block_on(git::commit::undo_last_commit(handle)));
  EXPECT_EQ(repo.head(), first);
  // The first status column is the index and the second the working tree. The blank second column
  // shows that the files on disk still match what is staged.
  EXPECT_EQ(repo.git("status --porcelain"), "M  a.txt\nA  c.txt\n");
}

struct IgnoreRow {
  const char* name;
  std::optional<std::string> before;  // none: no .gitignore
  std::string pattern;
  std::string after;
};

TEST(IgnorePath, AppendsOnceAndKeepsTheFile) {
  // Blanks and a carriage return around an existing line do not count when looking for the
  // pattern, yet that line is kept as written. An appended line takes the file's line ending, and
  // an unfinished last line is ended first: "a" becomes "a\nbuild/\n". A blank pattern trims to an
  // empty line and follows the same rule, so an existing blank line already satisfies it.
  const IgnoreRow rows[] = {
      {"created", std::nullopt, "  build/ ", "build/\n"},
      {"already there, with blanks", "a\n  build/  \n", "build/", "a\n  build/  \n"},
      {"already there, CRLF", "a\r\nbuild/\r\n", "build/", "a\r\nbuild/\r\n"},
      {"appended in CRLF style", "a\r\nb\r\n", "build/", "a\r\nb\r\nbuild/\r\n"},
      {"last line without newline", "a", "build/", "a\nbuild/\n"},
      {"bytes that are not UTF-8 stay", "\xff\xfe junk\nkeep\n", "build/", "\xff\xfe junk\nkeep\nbuild/\n"},
      {"blank pattern, blank line present", "a\n\nb\n", "  ", "a\n\nb\n"},
      {"blank pattern appended as an empty line", "a\n", "", "a\n\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixture::TempDir dir;
    if (row.before) fixture::write_file(dir.path() / ".gitignore", *row.before);
    auto added = git::commit::ignore_path(dir.path(), row.pattern);
    ASSERT_TRUE(added) << added.error().display();
    EXPECT_EQ(fixture::read_file(dir.path() / ".gitignore"), row.after);
    // The directory may hold .gitignore and nothing else once the call returns.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "a temporary file stayed";
  }
}

TEST(IgnorePath, RefusesWhatWouldLoseOrInjectRules) {
  fixture::TempDir dir;
  fixture::write_file(dir.path() / ".gitignore", "keep\n");
  // A line break would turn one pattern into several rules; the last one here would also slip in a
  // negation that brings important.log back.
  for (std::string pattern : {"a\nb", "a\rb", "*.log\n!important.log"}) {
    auto refused = git::commit::ignore_path(dir.path(), pattern);
    ASSERT_FALSE(refused) << pattern;
    EXPECT_EQ(refused.error().display(), "an ignore pattern cannot hold a line break");
  }
  EXPECT_EQ(fixture::read_file(dir.path() / ".gitignore"), "keep\n");

  // A .gitignore that cannot be read is never replaced.
  fixture::TempDir unreadable;
  // A directory cannot be read as a file by any user, whereas removed permission bits would not
  // stop root. The file inside shows whether the directory was replaced.
  fs::create_directory(unreadable.path() / ".gitignore");
  fixture::write_file(unreadable.path() / ".gitignore/rules", "precious\n");
  auto failed = git::commit::ignore_path(unreadable.path(), "build/");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), ".gitignore is not a regular file");
  EXPECT_EQ(fixture::read_file(unreadable.path() / ".gitignore/rules"), "precious\n");
}

TEST(IgnorePath, KeepsModeAndLinks) {
  fixture::TempDir dir;
  fixture::write_file(dir.path() / "shared-ignore", "a\n");
  ::chmod((dir.path() / "shared-ignore").c_str(), 0640);
  // Renaming a new file over .gitignore itself would turn the link into a regular file. The new
  // content has to reach the target, which must also keep its 0640 mode.
  fs::create_symlink("shared-ignore", dir.path() / ".gitignore");
  ASSERT_TRUE(git::commit::ignore_path(dir.path(), "b"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / ".gitignore"));
  EXPECT_EQ(fixture::read_file(dir.path() / "shared-ignore"), "a\nb\n");
  struct stat info{};
  ASSERT_EQ(::stat((dir.path() / "shared-ignore").c_str(), &info), 0);
  // The mask drops the file type bits, which st_mode holds beside the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(IgnorePath, AnswersThroughTheSynchronousCommand) {
  fixture::TempDir dir;
  auto body = commands_test::body("ignore_path");
  ASSERT_TRUE(body.sync);
  // The command takes its arguments as JSON and answers directly with JSON null on success, with
  // no task to wait for.
  commands::Call call{commands::Json{{"root", dir.path().string()}, {"pattern", "dist/"}}, "main", nullptr};
  auto answer = body.sync(call);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(fixture::read_file(dir.path() / ".gitignore"), "dist/\n");
}

TEST(IgnorePath, NeverWritesThroughALinkThatLeavesTheWorkingTree) {
  fixture::Repo repo;
  fixture::TempDir outside;
  const fs::path config = outside.path() / ".gitconfig";
  const std::string precious = "[user]\n\tname = Someone\n";
  struct Row {
    const char* name;
    fs::path target;  // what the committed .gitignore links to
    fs::path victim;  // the file that must stay byte for byte as it was
  };
  // The last row's target lies under the repository root, yet it is refused with the same message:
  // the git directory does not count as part of the working tree.
  const Row rows[] = {
      {"an absolute link to a file outside", config, config},
      {"a relative link climbing out", fs::relative(config, repo.root()), config},
      {"a link into the git directory", ".git/config", repo.root() / ".git/config"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixture::write_file(config, precious);
    // Read anew for each row, since the victim is the outside file in two rows and git's own
    // config in the third.
    const std::string before = fixture::read_file(row.victim);
    // This removes the previous row's link and not the file it points to; on the first row there
    // is nothing to remove, which is no error.
    fs::remove(repo.root() / ".gitignore");
    fs::create_symlink(row.target, repo.root() / ".gitignore");
    auto refused = git::commit::ignore_path(repo.root(), "build/");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              ".gitignore is a symbolic link that leads outside the repository, so it was not changed");
    EXPECT_EQ(fixture::read_file(row.victim), before);
  }
}

TEST(IgnorePath, ReadsNothingButARegularFileOfBoundedSize) {
  struct Row {
    const char* name;
    void (*make)(const fs::path& file);
    const char* error;
  };
  const Row rows[] = {
      {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); },
       ".gitignore is not a regular file"},
      {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
       ".gitignore is a symbolic link that leads outside the repository, so it was not changed"},
      {"a file of 9 MiB", [](const fs::path& file) {
         fixture::write_file(file, "");
         // The file grows to 9437184 bytes without its content being written out, just past the
         // limit of 8388608.
         fs::resize_file(file, 9u << 20);
       },
       ".gitignore is too large to add a pattern to (more than 8 MiB)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixture::Repo repo;
    row.make(repo.root() / ".gitignore");
    const auto started = std::chrono::steady_clock::now();
    auto refused = git::commit::ignore_path(repo.root(), "build/");
    // A read of the FIFO or of /dev/zero would never end; ten seconds is far from that and
    // far above a refusal on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), row.error);
  }
}

TEST(IgnorePath, LeavesNoTemporaryFileInTheWorkingTree) {
  fixture::Repo repo;
  // One left by a write that was killed long ago goes at the next write.
  const fs::path stale = repo.root() / ".git" / ".velmor-AbC123";
  fixture::write_file(stale, "half a file");
  // Moving the modification time back an hour makes the file look abandoned rather than in use by
  // a write still under way.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_TRUE(git::commit::ignore_path(repo.root(), "build/"));
  // Untracked and ignored files are both listed, so a leftover could not hide behind an ignore
  // rule. Status never lists what is inside .git, so the stale file needs its own check.
  EXPECT_EQ(repo.git("status --porcelain --untracked-files=all --ignored"), "?? .gitignore\n");
  EXPECT_FALSE(fs::exists(stale));
}

}  // namespace
