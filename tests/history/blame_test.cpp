// Blame: the porcelain reader, and blame of the working copy and of revisions in real
// repositories, including revisions that would be options to git.
#include <gtest/gtest.h>

#include "history/blame.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "commands/json.hpp"
#include "history/commands.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"
#include "support/hostile_files.hpp"

namespace {

using commands::Json;
using commands_test::call_body;
using git::blame::BlameLine;
namespace fs = std::filesystem;

// Forty digits is the length of a full hash, which parse_blame needs to take a line as a header:
// with 39 digits the line counts for nothing. Git prints forty zeros as the hash of a line not
// committed yet, and the reader sets the uncommitted flag for it.
const std::string A(40, 'a');
const std::string B(40, 'b');
const std::string ZERO(40, '0');

// The answer written straight out is the records as the dispatcher encodes them: quotes,
// controls, invalid bytes, an uncommitted line and times before and long after 1970.
TEST(BlameAnswer, WrittenAsTheDispatcherEncodesTheRecords) {
  // Starts at 1 because a NUL would need its own handling: the third record holds one, built with
  // an explicit length of 6, since a plain literal would end at "nul".
  std::string controls;
  for (int c = 1; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::string hash(40, 'a');
  // The byte \xff never occurs in UTF-8, and \xc3 followed by a blank is a sequence cut short, so
  // both encoders must treat invalid bytes alike. The smallest 64-bit time checks that the sign
  // and all digits survive.
  const std::vector<git::blame::BlameLine> lines{
      {1, "say \"hi\" \\ there", hash, "aaaaaaaa", "A. Author", 1700000000, "first", false},
      {2, controls + "\x7f", hash, "aaaaaaaa", "caf\xc3\xa9 \xff", -86400, "bad \xc3 cut", false},
      {3, std::string("nul\0in", 6), std::string(40, '0'), "00000000", "Not Committed Yet", 0, "", true},
      {4, "", hash, "aaaaaaaa", "", std::numeric_limits<std::int64_t>::min(), "\xf0\x9f\x98\x80", false},
  };
  // Both sides are finished text, so key order, escapes and spacing must agree byte for byte, not
  // only the values.
  EXPECT_EQ(history::encoded_blame(lines), commands::encode(commands::Json(lines)));
  EXPECT_EQ(history::encoded_blame({}), "[]");
}

TEST(ParseBlame, DetailsCarryToLaterLinesOfTheSameCommit) {
  const std::string text = A + " 1 1 2\n"
                           "author Ada\n"
                           "author-mail <ada@x>\n"
                           "author-time 1714550400\n"
                           "author-tz +0200\n"
                           "summary  First change \n"
                           "filename f.txt\n"
                           "\tone\n" +
                           A + " 2 2\n"
                           "\t\ttwo with a tab\r\n" +
                           B + " 5 3 1\n"
                           "author Bo\n"
                           "author-time soon\n"
                           "summary Second\n"
                           "previous " + A + " f.txt\n"
                           "\tthree\n" +
                           A + " 3 4 1\n"
                           "\tfour\n";
  // The summary loses its outer blanks, but a content line loses just its one leading tab: the
  // second tab and the carriage return belong to the file. The time "soon" is no number and reads
  // as 0.
  const std::vector<BlameLine> expected = {
      {1, "one", A, "aaaaaaaa", "Ada", 1714550400, "First change", false},
      {2, "\ttwo with a tab\r", A, "aaaaaaaa", "Ada", 1714550400, "First change", false},
      {3, "three", B, "bbbbbbbb", "Bo", 0, "Second", false},
      {4, "four", A, "aaaaaaaa", "Ada", 1714550400, "First change", false},
  };
  EXPECT_EQ(git::blame::parse_blame(text), expected);
}

TEST(ParseBlame, OddShapes) {
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
  struct Case {
    const char* name;
    std::string text;
    std::vector<BlameLine> expected;
  };
  // What makes a header is a full hash and two more fields, not that the fields are numbers: "1 x
  // 1" still opens a record, with line number 0, while a lone "1" opens none. A record is finished
  // by its content line, so a header without one gives nothing and a second content line after the
  // same header is dropped.
  const Case cases[] = {
      {"empty", "", {}},
      {"uncommitted line", ZERO + " 1 1 1\nauthor Not Committed Yet\nauthor-time 7\nsummary Version of f\n\tnew\n",
       {{1, "new", ZERO, "00000000", "Not Committed Yet", 7, "Version of f", true}}},
      {"capital hex kept as printed", upper + " 1 1 1\n\tx\n", {{1, "x", upper, "ABCDEF01", "", 0, "", false}}},
      {"final line number not a number", A + " 1 x 1\n\tx\n", {{0, "x", A, "aaaaaaaa", "", 0, "", false}}},
      {"plus sign line number, signed time", A + " 1 +9\nauthor-time -5\n\tx\n",
       {{9, "x", A, "aaaaaaaa", "", -5, "", false}}},
      {"lines before any header come to nothing", "author Ghost\n\tstray\n" + A + " 1 1\n\tx\n",
       {{1, "x", A, "aaaaaaaa", "", 0, "", false}}},
      {"a content line needs its own header", A + " 1 1\n\tx\n\ty\n", {{1, "x", A, "aaaaaaaa", "", 0, "", false}}},
      {"a header needs two numbers", A + " 1\n\tx\n", {}},
      {"hash of 39 digits is not a header", std::string(39, 'a') + " 1 1\n\tx\n", {}},
      {"header without content", A + " 1 1 1\nauthor Ada\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(git::blame::parse_blame(c.text), c.expected) << c.name;
}

// GoogleTest builds a new fixture object for each test, so each starts with its own repository and
// no commits from another.
class Blame : public ::testing::Test {
 protected:
  fixture::Repo repo;

  // A null revision asks for the working copy, a string for the file at that revision. The
  // command's error text is wrapped in a GitError so that callers get a single result type.
  git::Result<Json> blame(const std::string& path, Json revision) {
    Json args{{"root", repo.root().string()}, {"path", path}, {"revision", std::move(revision)}};
    auto answer = call_body("blame", args);
    if (!answer) return std::unexpected(git::GitError::message(answer.error()));
    return *answer;
  }
  std::vector<std::string> hashes(const Json& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line["commitHash"]);
    return out;
  }
};

TEST_F(Blame, WorkingCopyAndRevisions) {
  const std::string first = repo.commit_file("f.txt", "one\ntwo\n", "First");
  const std::string second = repo.commit_file("f.txt", "one\ntwo\nthree\n", "Second");
  // Moves main one commit past the last change to f.txt, so that main~1 below names the second
  // commit, where the file has three lines.
  repo.commit_file("g.txt", "g\n", "Adds g");
  repo.write("f.txt", "one\nchanged\nthree\n");

  auto working = blame("f.txt", nullptr);
  ASSERT_TRUE(working);
  EXPECT_EQ(hashes(*working), (std::vector<std::string>{first, ZERO, second}));
  EXPECT_EQ((*working)[1]["isUncommitted"], true);
  EXPECT_EQ((*working)[1]["shortHash"], "00000000");
  EXPECT_EQ((*working)[1]["text"], "changed");
  const Json& line = (*working)[2];
  std::vector<std::string> keys;
  for (const auto& [key, value] : line.items()) keys.push_back(key);
  // The list is compared in order, and it is not alphabetical, so this also fails if the answer
  // stops keeping its keys in the record's order.
  EXPECT_EQ(keys, (std::vector<std::string>{"lineNumber", "text", "commitHash", "shortHash", "authorName", "timestamp",
                                            "summary", "isUncommitted"}));
  EXPECT_EQ(line["lineNumber"], 3);
  EXPECT_EQ(line["authorName"], "Test Author");
  EXPECT_EQ(line["summary"], "Second");
  EXPECT_EQ(line["isUncommitted"], false);
  // Git prints the author time in seconds followed by a line feed, hence the one added here.
  EXPECT_EQ(std::to_string(line["timestamp"].get<std::int64_t>()) + "\n", repo.git("log -1 --format=%at " + second));

  auto at_first = blame("f.txt", first);
  ASSERT_TRUE(at_first);
  // The file had two lines at that commit; neither the later commit nor the edit in the working
  // copy may show.
  EXPECT_EQ(hashes(*at_first), (std::vector<std::string>{first, first}));
  auto at_branch = blame("f.txt", "main~1");
  ASSERT_TRUE(at_branch);
  EXPECT_EQ(hashes(*at_branch), (std::vector<std::string>{first, first, second}));
}

TEST_F(Blame, WhatGitCannotBlameIsAnEmptyList) {
  const std::string first = repo.commit_file("f.txt", "one\n", "First");
  repo.commit_file("later.txt", "later\n", "Later");
  repo.commit_file("empty.txt", "", "Empty");
  repo.write("untracked.txt", "u\n");
  // Lies outside the repository's folder and is created by nothing in this test, so its existence
  // at the end would mean that git took the revision as its --output option.
  const fs::path written = repo.parent() / "written-by-git";
  struct Case {
    const char* name;
    std::string path;
    Json revision;
  };
  // Each case must succeed with an empty list, not fail. The path later.txt exists now but not at
  // the first commit. Git's --contents option would blame the text of another file, so lines in
  // that answer would show that the revision had been read as an option.
  const Case cases[] = {
      {"file absent at the revision", "later.txt", first},
      {"untracked file", "untracked.txt", nullptr},
      {"no such path", "nowhere.txt", nullptr},
      {"empty file", "empty.txt", nullptr},
      {"unknown revision", "f.txt", "no-such-revision"},
      {"empty revision", "f.txt", ""},
      {"revision that is an option", "f.txt", "--output=" + written.string()},
      {"revision that is an option with a value", "f.txt", "--contents=/etc/hostname"},
  };
  for (const auto& c : cases) {
    auto answer = blame(c.path, c.revision);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(*answer, Json::array()) << c.name;
  }
  // The empty lists alone would not prove this: git could have written the file and still printed
  // nothing.
  EXPECT_FALSE(fs::exists(written));
}

}  // namespace

namespace {

// A file past the limit is blamed by neither git nor the host: its size, asked first, refuses
// it (its blame would be larger still).
TEST(BlameSize, AFilePastTheLimitIsRefusedByItsSize) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  // The shell makes the file, so its bytes do not pass through this process, whose memory is
  // measured below. Every NUL becomes an "a", which leaves one huge line of text without a line
  // feed.
  fixture::sh(repo.root(), "head -c 314572800 /dev/zero | tr '\\0' a > big.txt");  // 300 MiB
  repo.git("add big.txt");
  repo.git("commit -q -m big");
  // The working copy and the committed file hold the same bytes, and both ways of asking must be
  // refused.
  for (const Json& revision : {Json(nullptr), Json("HEAD")}) {
    SCOPED_TRACE(revision.dump());
    // VmHWM is the highest memory use so far, so an earlier peak has to be cleared before the call
    // or it would be counted against it. The figures are in KiB: 64 * 1024 allows 64 MiB of
    // growth, far less than reading the 300 MiB file whole would take.
    fixture::reset_memory_peak();
    const std::size_t before = fixture::memory_kib("VmRSS");
    const auto answer = call_body("blame", {{"root", root}, {"path", "big.txt"}, {"revision", revision}});
    EXPECT_LT(fixture::memory_kib("VmHWM"), before + 64 * 1024);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "big.txt is too large to blame (more than 256 MiB)");
  }
}

}  // namespace
