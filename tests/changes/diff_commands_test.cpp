// The diff commands on real repositories made by the test: which two versions of a file
// each command compares, how sides are read (binary, CRLF, no final newline, invalid
// UTF-8), the changed-file lists, and values that must never reach git as options or
// reach files outside the root.
#include "changes/file_versions.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "changes/commands.hpp"
#include "commands/dispatcher.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"
#include "support/hostile_files.hpp"
#include "base/runtime.hpp"

namespace {

using commands::Json;
namespace fs = std::filesystem;

using commands_test::call;

// Rows as "kind:left|right", absent sides as "-"; enough to see which versions were paired.
std::string rows(const commands::Answer& answer) {
  // A failed command becomes text as well, so an unexpected error shows up as a mismatch that
  // quotes its message and callers need no check of their own.
  if (!answer) return "error: " + answer.error();
  // This must come before the rows are read: a binary answer has an empty row list, which would
  // otherwise look the same as a file without lines.
  if ((*answer)["isBinary"].get<bool>()) return "binary";
  std::string out;
  for (const auto& row : (*answer)["rows"]) {
    if (!out.empty()) out += ' ';
    // One letter is enough because the kinds start differently: added, changed and removed give a,
    // c and r, and rows alike on both sides give u.
    out += row["kind"].get<std::string>().substr(0, 1) + ":";
    // A null side means the row has no line there and prints as "-", while an empty line prints as
    // nothing. An added blank line is therefore "a:-|".
    out += row["left"].is_null() ? "-" : row["left"].get<std::string>();
    out += "|";
    out += row["right"].is_null() ? "-" : row["right"].get<std::string>();
  }
  return out;
}

// Makes carriage returns visible as a backslash and an r, so an expected string can state them and
// a failed comparison prints them readably. Other bytes pass through unchanged.
std::string escaped(std::string text) {
  std::string out;
  for (char c : text) out += c == '\r' ? std::string("\\r") : std::string(1, c);
  return out;
}

// The repository is brought into its final state first, with commits, then an index edit, then
// edits on disk. The table of cases then only reads, so its rows do not depend on their order.
TEST(FileDiff, ComparesTheIndexTheWorkingTreeAndHead) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  auto diff = [&](const std::string& path, bool staged) {
    return escaped(rows(call("file_diff", {{"root", root}, {"path", path}, {"staged", staged}})));
  };

  // Nothing committed yet: HEAD cannot show the file, so every staged line is added.
  repo.write("first.txt", "one\n");
  // The file is in the index while the branch has no commit, so the staged comparison has a right
  // side only.
  repo.git("add first.txt");
  EXPECT_EQ(diff("first.txt", true), "a:-|one");

  repo.git("commit -q -m base");
  repo.write("staged.txt", "a\nb\nc\n");
  repo.write("crlf.txt", "a\r\nb\r\n");
  repo.write("no-newline.txt", "a\nb");
  repo.write("gone.txt", "x\ny\n");
  // The byte e9 opens a three-byte UTF-8 sequence, but a line feed follows it, so this line is not
  // valid UTF-8.
  repo.write("latin1.txt", "caf\xe9\n");
  repo.git("add -A");
  repo.git("commit -q -m files");

  repo.write("staged.txt", "a\nB\nc\n");
  repo.git("add staged.txt");
  // staged.txt now has three versions: a b c in HEAD, a B c in the index and a B c d on disk. The
  // staged diff may show only b becoming B, the unstaged one only the added d.
  repo.write("staged.txt", "a\nB\nc\nd\n");
  repo.write("crlf.txt", "a\r\nc\r\n");
  // Only the final newline differs from the committed "a\nb", so both lines must come out as
  // unchanged rows.
  repo.write("no-newline.txt", "a\nb\n");
  // Two lines, the second one empty. It must still get a row of its own, which the expected text
  // shows as "a:-|".
  repo.write("untracked.txt", "new\n\n");
  repo.write("latin1.txt", "caf\xe9!\n");
  fs::remove(repo.root() / "gone.txt");

  struct Case {
    const char* name;
    const char* path;
    bool staged;
    const char* rows;
  };
  // In the expected texts, ef bf bd is U+FFFD, which stands in the answer for a byte that is not
  // UTF-8. The folder case expects an empty string: no rows and no error.
  const Case cases[] = {
      {"staged: index against HEAD", "staged.txt", true, "u:a|a c:b|B u:c|c"},
      {"unstaged: working tree against index", "staged.txt", false, "u:a|a u:B|B u:c|c a:-|d"},
      {"carriage returns stay in the lines", "crlf.txt", false, "u:a\\r|a\\r c:b\\r|c\\r"},
      {"a final newline adds no line", "no-newline.txt", false, "u:a|a u:b|b"},
      {"untracked: every line added", "untracked.txt", false, "a:-|new a:-|"},
      {"deleted from the working tree", "gone.txt", false, "r:x|- r:y|-"},
      {"working file that is not UTF-8 is compared as bytes", "latin1.txt", false,
       "c:caf\xef\xbf\xbd|caf\xef\xbf\xbd!"},
      {"folder instead of a file", ".git", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An error would arrive here as "error: ..." text, so one comparison covers both failed
    // commands and wrong rows, and the remaining cases still run.
    EXPECT_EQ(diff(c.path, c.staged), c.rows);
  }
}

// A version is read as `git show <revision>:<path>` shows it, and present exactly when git can
// show it: blobs by one batch of git's, anything else (a folder, a name the batch cannot carry)
// by git show itself. Read again, the versions come from the texts kept, unchanged.
TEST(RevisionTexts, ReadAsGitShowReadsThem) {
  fixture::Repo repo;
  repo.write("f.txt", "committed\n");
  repo.write("dir/g.txt", "inside\n");
  repo.write("new\nline.txt", "a name with a line feed\n");
  repo.write("empty.txt", "");
  // The length is passed because building the string from the literal alone would stop at the NUL
  // and leave just "a".
  repo.write("nul.bin", std::string("a\0b\n", 4));
  repo.git("add -A");
  // a submodule's entry names a commit this store does not hold
  repo.git("update-index --add --cacheinfo 160000,1111111111111111111111111111111111111111,sub");
  repo.git("commit -q -m base");
  // The link's target is the relative text "f.txt". Git stores that text as the link's content, so
  // reading HEAD:link gives the name and not the lines of f.txt.
  ASSERT_EQ(::symlink("f.txt", (repo.root() / "link").c_str()), 0);
  repo.git("add link");
  repo.git("commit -q -m link");
  repo.write("f.txt", "staged\n");
  // This edit stays in the index until the commit named c takes it along with c.txt, so that
  // commit and the one before it hold different texts of f.txt.
  repo.git("add f.txt");
  repo.write("c.txt", "base\n");
  repo.git("add c.txt");
  repo.git("commit -q -m c");
  repo.conflict("c.txt");

  // Each pair is joined as revision, colon, path, so an empty revision gives ":f.txt", the index's
  // version. HEAD with f.txt stands both first and last: a version asked for twice in one call
  // must be answered in both places.
  const std::vector<std::pair<std::string, std::string>> versions{
      {"HEAD", "f.txt"},        {"", "f.txt"},          {"HEAD~1", "f.txt"}, {"HEAD", "link"},
      {"HEAD", "dir"},          {"HEAD", "absent.txt"}, {"", "c.txt"},       {"HEAD~9", "f.txt"},
      {"", "new\nline.txt"}, {"HEAD", "new\nline.txt"}, {"HEAD", "empty.txt"}, {"HEAD", "nul.bin"},
      {"HEAD", "sub"},          {"", "sub"},            {"HEAD", "f.txt"}};
  // These two lists run parallel to versions, and the checks below pair them by index. The
  // expected values come from git itself, so the table above states none.
  std::vector<std::string> shown;
  std::vector<bool> present;
  for (const auto& [revision, path] : versions) {
    // printf turns the "\n" of a name into its line feed
    std::string name;
    for (char c : revision + ":" + path) name += c == '\n' ? std::string("\\n") : std::string(1, c);
    const fs::path out = repo.parent() / "shown";
    // The content goes to a file and only the exit status is echoed, so the captured output is
    // just "0\n" on success and bytes such as a NUL never mix with it. The command substitution
    // would strip line feeds at the end of a name, and no name here ends in one.
    const std::string code = fixture::sh(repo.root(), "git show \"$(printf '" + name + "')\" > '" + out.string() +
                                                          "' 2>/dev/null; echo $?");
    present.push_back(code == "0\n");
    // A version git cannot show is expected as empty text, so an absent side must also hand out no
    // bytes.
    shown.push_back(present.back() ? fixture::read_file(out) : std::string());
  }
  const git::Repository git_repo(repo.root());
  // Both passes use the same repository object and the same list, so the second asks again for
  // exactly what the first one has read.
  for (int pass = 0; pass < 2; ++pass) {
    const auto sides = runtime::block_on(git::diff::revision_texts(git_repo, versions));
    ASSERT_TRUE(sides.has_value());
    for (std::size_t i = 0; i < versions.size(); ++i) {
      SCOPED_TRACE(versions[i].first + ":" + versions[i].second + " pass " + std::to_string(pass));
      EXPECT_EQ((*sides)[i].present, present[i]);
      EXPECT_EQ(std::string((*sides)[i].bytes()), shown[i]);
    }
  }
}

// One run reads names and bytes together; an object past the limit ends it at its header, and
// the names after it are read by the next run, each as git itself shows it.
TEST(RevisionTexts, AnObjectPastTheLimitEndsOneRunAndTheRestAreRead) {
  fixture::Repo repo;
  repo.write("small.txt", "small\n");
  // 5000 bytes against the limit of 1000 passed to read_blobs below. The other files are a few
  // bytes long, so this is the only object over the limit.
  repo.write("big.txt", std::string(5000, 'b'));
  repo.write("dir/inner.txt", "inner\n");
  repo.git("add -A");
  repo.git("commit -q -m base");
  using Kind = git::diff::Blob::Kind;
  // The large object appears twice with other names after it each time, so reading has to resume
  // twice. A missing name, a repeated name and a folder lie in between, and each must keep its own
  // position in the result.
  const std::vector<std::pair<std::string, Kind>> names{
      {"HEAD:small.txt", Kind::text}, {"HEAD:big.txt", Kind::too_large}, {"HEAD:absent", Kind::missing},
      {"HEAD:small.txt", Kind::text}, {"HEAD:big.txt", Kind::too_large}, {"HEAD:dir", Kind::other},
      {"HEAD:dir/inner.txt", Kind::text}};
  std::vector<std::string> asked;
  for (const auto& [name, _] : names) asked.push_back(name);
  const git::Repository git_repo(repo.root());
  const auto blobs = runtime::block_on(git::diff::read_blobs(git_repo, asked, 1000));
  ASSERT_TRUE(blobs.has_value());
  // Checked with ASSERT because the loop indexes blobs by the positions in names and would run
  // past the end of a shorter result.
  ASSERT_EQ(blobs->size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].first);
    EXPECT_EQ((*blobs)[i].kind, names[i].second);
    // Only a blob of kind text is expected to carry a text, so the pointer below is not followed
    // for the other kinds.
    if (names[i].second != Kind::text) continue;
    EXPECT_EQ((*blobs)[i].text->bytes, repo.git("show " + names[i].first));
  }
}

TEST(FileDiff, BinaryByANulInTheFirst8000Bytes) {
  fixture::Repo repo;
  // Neither string has a line feed, so each file is one line of 9000 bytes.
  std::string at_7999(9000, 'a'), at_8000(9000, 'a');
  // Offsets count from zero: 7999 is the 8000th byte and the last one looked at, and 8000 is the
  // first one past it. The pair fixes the boundary exactly.
  at_7999[7999] = '\0';
  at_8000[8000] = '\0';
  repo.write("old.bin", at_7999);
  repo.write("late.bin", at_8000);
  repo.git("add -A");
  repo.git("commit -q -m base");
  // This file is never added, so it has no old version and the right side alone must make the
  // answer binary.
  repo.write("new.bin", at_7999);
  const std::string root = repo.root().string();

  // Both sides are the same version, so a binary file is reported as binary even where nothing
  // differs.
  const auto committed =
      call("file_diff_between",
           {{"root", root}, {"path", "old.bin"}, {"oldRevision", "HEAD"}, {"newRevision", "HEAD"}});
  ASSERT_TRUE(committed);
  // The whole serialized answer is compared, which fixes the names and the order of its keys as
  // well as the values.
  EXPECT_EQ(committed->dump(), R"({"path":"old.bin","rows":[],"collapsed":[],"isBinary":true,"leftLacksFinalNewline":false,)"
            R"("rightLacksFinalNewline":false})");
  EXPECT_EQ(rows(call("file_diff", {{"root", root}, {"path", "new.bin"}, {"staged", false}})), "binary");
  const auto late = call("file_diff", {{"root", root}, {"path", "late.bin"}, {"staged", false}});
  ASSERT_TRUE(late);
  EXPECT_FALSE((*late)["isBinary"].get<bool>());
  // The index and the disk hold the same single line. An unchanged file still yields its rows,
  // here exactly one.
  EXPECT_EQ((*late)["rows"].size(), 1u);
}

TEST(FileDiff, RevisionsCommitsAndBranches) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  const std::string first = repo.commit_file("f.txt", "one\ntwo\n", "first");
  const std::string second = repo.commit_file("f.txt", "one\n2\n", "second");
  repo.write("f.txt", "one\n2\nthree\n");
  repo.git("add f.txt");
  // f.txt now has four versions: one two in the first commit, one 2 in the second, one 2 three in
  // the index and zero one 2 three on disk. Each case below picks a different pair, so a wrong
  // side shows in the rows.
  repo.write("f.txt", "zero\none\n2\nthree\n");

  struct Case {
    const char* name;
    const char* command;
    Json args;
    const char* rows;
  };
  // Traced for the fork point case: from one two to zero one 2 three, zero is added, one stays,
  // two becomes 2 and three is added. With the index as the old side and HEAD as the new one,
  // three exists only on the left and counts as removed.
  const Case cases[] = {
      {"root commit against nothing", "commit_file_diff", {{"hash", first}}, "a:-|one a:-|two"},
      {"commit against its parent", "commit_file_diff", {{"hash", second}}, "u:one|one c:two|2"},
      {"two revisions",
       "file_diff_between",
       {{"oldRevision", first}, {"newRevision", "HEAD"}},
       "u:one|one c:two|2"},
      {"empty revision is the index",
       "file_diff_between",
       {{"oldRevision", ""}, {"newRevision", "HEAD"}},
       "u:one|one u:2|2 r:three|-"},
      {"fork point against the disk",
       "branch_file_diff",
       {{"base", first}},
       "a:-|zero u:one|one c:two|2 a:-|three"},
      {"unknown revision is an empty side",
       "file_diff_between",
       {{"oldRevision", "no-such-ref"}, {"newRevision", second}},
       "a:-|one a:-|2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json args{{"root", root}, {"path", "f.txt"}};
    // Adds the case's own arguments to the root and path that all the cases share.
    args.update(c.args);
    EXPECT_EQ(rows(call(c.command, args)), c.rows);
  }
}

// "+added -removed" as the rows count them (a changed row is one of each).
std::string counts(const commands::Answer& answer) {
  if (!answer) return "error: " + answer.error();
  int added = 0, removed = 0;
  for (const auto& row : (*answer)["rows"]) {
    const std::string kind = row["kind"];
    added += kind == "added" || kind == "changed";
    removed += kind == "removed" || kind == "changed";
  }
  return "+" + std::to_string(added) + " -" + std::to_string(removed);
}

// The same counts from git diff --numstat (its arguments given), for one path.
std::string git_counts(const fixture::Repo& repo, const std::string& args) {
  const std::string out = fixture::trimmed(repo.git("diff --numstat " + args));
  // Git prints no line at all for a path without differences, which corresponds to zero on both
  // counts.
  if (out.empty()) return "+0 -0";
  const auto tab = out.find('\t');
  // A line such as "12<tab>3<tab>f.txt" has tabs at 2 and 4, so the second number starts at 3 and
  // is 4 - 2 - 1 = 1 character long, giving "+12 -3".
  return "+" + out.substr(0, tab) + " -" + out.substr(tab + 1, out.find('\t', tab + 1) - tab - 1);
}

// Files as they really are: bytes that are not UTF-8, line ends git converts, a final
// newline alone, renames. Each diff shows what git shows, and line staging writes it.
TEST(FileDiff, RealFilesShowWhatGitShows) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  auto diff = [&](const std::string& path, bool staged) {
    return call("file_diff", {{"root", root}, {"path", path}, {"staged", staged}});
  };
  // With this attribute git stores LF for the matching files and writes CRLF on checkout, so the
  // index and the disk differ in bytes even when no line was edited.
  repo.write(".gitattributes", "*.crlf text eol=crlf\n");
  repo.write("latin.txt", "caf\xe9\nb\nc\n");
  repo.write("e.crlf", "a\r\nb\r\nc\r\n");
  repo.write("nl.txt", "a\nb\n");
  repo.write("bare.txt", "a\nb");
  repo.git("add -A");
  repo.git("commit -q -m base");
  EXPECT_EQ(repo.git("show HEAD:e.crlf"), "a\nb\nc\n");  // stored with LF, checked out with CRLF

  // Two invalid bytes that differ are two different lines.
  repo.write("latin.txt", "caf\xe8\nb\nc\n");
  repo.git("commit -q -am latin");
  const std::string latin_commit = repo.head();
  const auto invalid = call("commit_file_diff", {{"root", root}, {"path", "latin.txt"}, {"hash", latin_commit}});
  // Both sides print as the same replacement character, yet the row is a changed one: the lines
  // are compared by their bytes and replaced only in the answer.
  EXPECT_EQ(rows(invalid), "c:caf\xef\xbf\xbd|caf\xef\xbf\xbd u:b|b u:c|c");
  EXPECT_EQ(counts(invalid), git_counts(repo, latin_commit + "^ " + latin_commit + " -- latin.txt"));

  repo.write("latin.txt", "caf\xe8!\nb\nc\nd\xe9\n");
  repo.write("e.crlf", "a\r\nB\r\nc\r\n");
  // nl.txt loses its final newline here and bare.txt gains one on the next line, so the two checks
  // further down see the flag on opposite sides.
  repo.write("nl.txt", "a\nb");
  repo.write("bare.txt", "a\nb\n");
  struct Case {
    const char* name;
    const char* path;
    const char* rows;
  } cases[] = {
      {"a Latin-1 working file", "latin.txt", "c:caf\xef\xbf\xbd|caf\xef\xbf\xbd! u:b|b u:c|c a:-|d\xef\xbf\xbd"},
      {"a file checked out with CRLF", "e.crlf", "u:a|a c:b|B u:c|c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = diff(c.path, false);
    // The rows are not escaped in this test, so a carriage return left in a line of e.crlf would
    // break the match. The disk side has to appear in its stored LF form.
    EXPECT_EQ(rows(answer), c.rows);
    EXPECT_EQ(counts(answer), git_counts(repo, std::string("-- ") + c.path));
  }

  // A final newline alone: no changed row, and the side without it says so.
  const auto lost = diff("nl.txt", false);
  // git diff --numstat would count b as one line removed and one added here, so these two files
  // are checked through their flags and not against git's counts.
  EXPECT_EQ(rows(lost), "u:a|a u:b|b");
  EXPECT_EQ((*lost)["leftLacksFinalNewline"], false);
  EXPECT_EQ((*lost)["rightLacksFinalNewline"], true);
  const auto gained = diff("bare.txt", false);
  EXPECT_EQ(rows(gained), "u:a|a u:b|b");
  EXPECT_EQ((*gained)["leftLacksFinalNewline"], true);
  EXPECT_EQ((*gained)["rightLacksFinalNewline"], false);
  // Cuts the serialized answer at its isBinary key, so the last three fields are checked together
  // with their order, without repeating the rows.
  EXPECT_EQ(gained->dump().substr(gained->dump().find("\"isBinary\"")),
            R"("isBinary":false,"leftLacksFinalNewline":true,"rightLacksFinalNewline":false})");

  // Line staging writes the original bytes and git's stored form.
  const Json stage_latin{{"root", root}, {"path", "latin.txt"}, {"oldLines", {0}}, {"newLines", {0}}};
  ASSERT_TRUE(call("stage_lines", stage_latin));
  // Line numbers count from zero, so old 0 and new 0 name just the first row. The edit of that
  // line reaches the index with its byte e8 intact, while the added d line stays unstaged.
  EXPECT_EQ(repo.git("show :latin.txt"), "caf\xe8!\nb\nc\n");
  ASSERT_TRUE(call("stage_lines", {{"root", root}, {"path", "latin.txt"}, {"oldLines", Json::array()}, {"newLines", {3}}}));
  // Equal object ids mean equal bytes, so the index now holds exactly what is on disk, including
  // the bytes that are not UTF-8.
  EXPECT_EQ(repo.git("rev-parse :latin.txt"), repo.git("hash-object latin.txt"));
  ASSERT_TRUE(call("stage_lines", {{"root", root}, {"path", "e.crlf"}, {"oldLines", {1}}, {"newLines", {1}}}));
  EXPECT_EQ(repo.git("show :e.crlf"), "a\nB\nc\n");
  // Had the line been staged with its CRLF, git would still report a difference between the index
  // and the working file.
  EXPECT_EQ(repo.git("diff --numstat -- e.crlf"), "");
  EXPECT_EQ(rows(diff("e.crlf", true)), "u:a|a c:b|B u:c|c");
}

TEST(FileDiff, CoreAutocrlfShowsAndStagesTheEditedLine) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  // With this setting git turns CRLF into LF when a file is added, without any attribute. The
  // index therefore holds LF lines while the file on disk keeps CRLF.
  repo.git("config core.autocrlf true");
  repo.write("f.txt", "one\r\ntwo\r\nthree\r\n");
  repo.git("add f.txt");
  repo.git("commit -q -m base");
  repo.write("f.txt", "one\r\n2\r\nthree\r\nfour\r\n");
  const auto answer = call("file_diff", {{"root", root}, {"path", "f.txt"}, {"staged", false}});
  EXPECT_EQ(rows(answer), "u:one|one c:two|2 u:three|three a:-|four");
  EXPECT_EQ(counts(answer), git_counts(repo, "-- f.txt"));
  ASSERT_TRUE(call("stage_lines", {{"root", root}, {"path", "f.txt"}, {"oldLines", {1}}, {"newLines", {1}}}));
  // Only the row of the second line was chosen, so four is missing from the index although it is
  // on disk.
  EXPECT_EQ(repo.git("show :f.txt"), "one\n2\nthree\n");
  // Throwing the added line away writes the file back in its checkout form.
  ASSERT_TRUE(call("discard_lines", {{"root", root}, {"path", "f.txt"}, {"oldLines", Json::array()}, {"newLines", {3}}}));
  EXPECT_EQ(repo.read("f.txt"), "one\r\n2\r\nthree\r\n");
}

// A file the changed-file list shows as renamed is compared with its old path's version.
TEST(FileDiff, RenamesShowOnlyTheirEdits) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  // Ten lines, of which one is edited later. The two versions stay similar enough for git to pair
  // them as a rename, where a much shorter file might not be.
  const std::string lines = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
  const std::string base = repo.commit_file("old.txt", lines, "base");
  repo.git("mv old.txt new.txt");
  repo.git("commit -q -m pure");
  const std::string pure = repo.head();
  repo.git("mv new.txt newer.txt");
  repo.write("newer.txt", "1\n2\n3\n4\nfive\n6\n7\n8\n9\n10\n");
  repo.git("add -A");
  repo.git("commit -q -m edited");
  const std::string edited = repo.head();
  // The names form a chain: old.txt in the first commit, new.txt after the pure rename, newer.txt
  // after the edited one, and newest.txt in the index and on disk only. Cases that start at base
  // must pair the two ends without the names in between.
  repo.git("mv newer.txt newest.txt");

  struct Case {
    const char* name;
    const char* command;
    Json args;
    const char* counts;
  } cases[] = {
      {"a pure rename in a commit", "commit_file_diff", {{"path", "new.txt"}, {"hash", pure}}, "+0 -0"},
      {"a rename with an edit in a commit", "commit_file_diff", {{"path", "newer.txt"}, {"hash", edited}}, "+1 -1"},
      {"a rename between two revisions", "file_diff_between",
       {{"path", "newer.txt"}, {"oldRevision", base}, {"newRevision", edited}}, "+1 -1"},
      {"a staged rename", "file_diff", {{"path", "newest.txt"}, {"staged", true}}, "+0 -0"},
      {"a rename since the fork point", "branch_file_diff", {{"path", "newest.txt"}, {"base", base}}, "+1 -1"},
      {"a new file is still all new", "commit_file_diff", {{"path", "old.txt"}, {"hash", base}}, "+10 -0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json args{{"root", root}};
    args.update(c.args);
    const auto answer = call(c.command, args);
    EXPECT_EQ(counts(answer), c.counts);
    // The answer carries the path it was asked for, also when the old side was read under an
    // earlier name.
    EXPECT_EQ((*answer)["path"], c.args["path"]);
  }
}

// A committed version larger than a diff reads is judged by the size git gives for it and
// never read: each command answers that it is too large, holding next to nothing.
TEST(DiffCommands, ACommittedVersionPastTheLimitIsNeverRead) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  // The shell writes the file, so its 300 MiB never pass through this process, whose memory is
  // measured below. The limit is 256 MiB, or 268435456 bytes, so the file is clearly over it.
  fixture::sh(repo.root(), "head -c 314572800 /dev/zero | tr '\\0' a > big.txt");  // 300 MiB
  repo.git("add big.txt");
  repo.git("commit -q -m big");
  fixture::sh(repo.root(), "echo changed >> big.txt");
  // This is the same commit that HEAD names, so the comparison between two revisions has equal
  // sides. It must be refused by size all the same.
  const std::string head = fixture::trimmed(repo.git("rev-parse HEAD"));
  const std::string shown = "big.txt is too large to show its diff (more than 256 MiB)";
  struct Case {
    const char* command;
    Json args;
    std::string says;
  };
  const Case cases[] = {
      {"file_diff", {{"root", root}, {"path", "big.txt"}, {"staged", true}}, shown},
      {"file_diff", {{"root", root}, {"path", "big.txt"}, {"staged", false}}, shown},
      {"file_diff_between", {{"root", root}, {"path", "big.txt"}, {"oldRevision", "HEAD"}, {"newRevision", head}}, shown},
      {"commit_file_diff", {{"root", root}, {"path", "big.txt"}, {"hash", head}}, shown},
      {"discard_lines", {{"root", root}, {"path", "big.txt"}, {"oldLines", Json::array()}, {"newLines", {1}}},
       "big.txt is too large to stage or discard its lines (more than 256 MiB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The order matters: the peak is reset first, then the current use is noted, then the command
    // runs. Without the reset, an earlier and higher peak would be counted against this case.
    fixture::reset_memory_peak();
    const std::size_t before = fixture::memory_kib("VmRSS");
    const auto answer = call(c.command, c.args);
    // Both figures are in KiB, so the allowance is 64 MiB. Reading even one 300 MiB version into
    // memory would go far beyond it.
    EXPECT_LT(fixture::memory_kib("VmHWM"), before + 64 * 1024);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.says);
  }
}

TEST(ChangedFiles, InOneCommit) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  repo.write("keep.txt", "a\nb\nc\nd\ne\n");
  repo.write("gone.txt", "x\n");
  repo.git("add -A");
  repo.git("commit -q -m base");
  // The content moves unchanged, so git pairs the two names as a rename and does not list a
  // deletion and an addition.
  repo.git("mv keep.txt moved.txt");
  repo.git("rm -q gone.txt");
  repo.write("added.txt", "new\n");
  repo.git("add added.txt");
  repo.git("commit -q -m changes");

  const auto listed = call("changed_files_in_commit", {{"root", root}, {"hash", repo.head()}});
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> seen;
  for (const auto& file : *listed) {
    seen.push_back(file["indexChange"].get<std::string>() + " " + file["path"].get<std::string>() +
                   (file["originalPath"].is_null() ? "" : " <- " + file["originalPath"].get<std::string>()));
    // A commit has no working tree of its own, so the change is told in indexChange alone.
    EXPECT_EQ(file["worktreeChange"], "unmodified");
  }
  // The order is part of the check: the entries come sorted by their current path, and the renamed
  // file is sorted under its new name.
  EXPECT_EQ(seen, (std::vector<std::string>{"added added.txt", "deleted gone.txt",
                                            "renamed moved.txt <- keep.txt"}));

  const auto missing = call("changed_files_in_commit", {{"root", root}, {"hash", "0123456"}});
  ASSERT_FALSE(missing);
  // The hash is well formed but names no commit here, so the failure comes from git. The error
  // text must include the command that was run, set off by a blank line.
  EXPECT_NE(missing.error().find("\n\ngit diff-tree --no-commit-id --name-status -r -z --find-renames"),
            std::string::npos)
      << missing.error();
}

// The first commit has no parent to compare with: it lists every file it added, as git's own
// listing of its tree does.
TEST(ChangedFiles, InARootCommit) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  repo.write("a.txt", "a\n");
  repo.write("src/b.txt", "b\n");
  repo.write("src/deeper/c d.txt", "c\n");
  repo.git("add -A");
  repo.git("commit -q -m first");

  const auto listed = call("changed_files_in_commit", {{"root", root}, {"hash", repo.head()}});
  ASSERT_TRUE(listed) << listed.error();
  std::string seen;
  for (const auto& file : *listed) {
    EXPECT_EQ(file["indexChange"], "added") << file.dump();
    seen += file["path"].get<std::string>() + "\n";
  }
  // Git lists one path per line in its tree order, so this compares the order too. The name with a
  // space must come through unquoted.
  EXPECT_EQ(seen, repo.git("ls-tree -r --name-only HEAD"));
}

TEST(BranchChanges, ForkPointAgainstTheRemoteTrunkOrTheLocalOne) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  const std::string fork = repo.commit_file("a.txt", "a\n", "base");
  repo.git("checkout -q -b topic");
  repo.commit_file("b.txt", "b\n", "topic work");
  repo.write("a.txt", "a changed\n");
  repo.write("untracked.txt", "u\n");
  // Git carries the uncommitted edit of a.txt through both switches, because the two branches have
  // the same committed a.txt. The test ends up on topic again with that edit still in place.
  repo.git("checkout -q main");
  repo.git("checkout -q topic");
  // HEAD is on topic here, so this is the id of the commit that added b.txt.
  const std::string local_main_tip = repo.head();
  repo.git("update-ref refs/heads/main " + fork);

  auto changes = [&](const std::string& trunk) {
    return call("branch_changes", {{"root", root}, {"trunk", trunk}});
  };
  auto files = [](const Json& answer) {
    std::string out;
    for (const auto& f : answer["files"]) out += (out.empty() ? "" : " ") + f["path"].get<std::string>();
    return out;
  };

  // Without origin/main the local trunk is used as given.
  const auto local = changes("main");
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ((*local)["base"], fork);
  EXPECT_EQ((*local)["trunk"], "main");
  // The list holds a.txt for its uncommitted edit and b.txt for its commit since the fork point.
  // The untracked file is not in it.
  EXPECT_EQ(files(*local), "a.txt b.txt");
  EXPECT_EQ((*local)["isInTrunk"], false);

  // With origin/main at the branch's own tip, that ref is preferred and has everything
  // committed; the uncommitted change still differs.
  repo.git("update-ref refs/remotes/origin/main " + local_main_tip);
  const auto remote = changes("main");
  ASSERT_TRUE(remote) << remote.error();
  EXPECT_EQ((*remote)["trunk"], "origin/main");
  EXPECT_EQ((*remote)["base"], local_main_tip);
  // The base is now the branch's own tip, so b.txt no longer differs and only the uncommitted edit
  // is left.
  EXPECT_EQ(files(*remote), "a.txt");
  EXPECT_EQ((*remote)["isInTrunk"], false);
  repo.git("checkout -q -- a.txt");
  // With a.txt restored nothing tracked differs from the base. untracked.txt is still on disk and
  // does not keep the answer from being true.
  EXPECT_EQ((*changes("main"))["isInTrunk"], true);

  // Neither exists: no fork point, so everything is against HEAD.
  repo.write("a.txt", "again\n");
  const auto none = changes("no-such-trunk");
  ASSERT_TRUE(none) << none.error();
  // The base is the word HEAD and not a commit id, and the trunk comes back as it was asked for
  // although no such ref exists.
  EXPECT_EQ(none->dump(), R"({"base":"HEAD","files":[{"path":"a.txt","originalPath":null,)"
                          R"("indexChange":"modified","worktreeChange":"unmodified","conflict":null}],)"
                          R"("trunk":"no-such-trunk","isInTrunk":false})");

  // No commit at all: the listing against HEAD fails with git's own message.
  fixture::Repo empty;
  const auto failed = call("branch_changes", {{"root", empty.root().string()}, {"trunk", "main"}});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("git diff --name-status -z --find-renames"), std::string::npos)
      << failed.error();
}

TEST(DiffCommands, OptionLikeValuesAndEscapingPathsReachNothing) {
  fixture::TempDir outside;
  fixture::write_file(outside.path() / "secret.txt", "secret\n");
  fixture::Repo repo;
  const std::string root = repo.root().string();
  repo.commit_file("f.txt", "a\n");
  fs::create_symlink(outside.path(), repo.root() / "linked");
  fs::create_symlink(outside.path() / "secret.txt", repo.root() / "link.txt");

  // Git would take this value as an option naming a file to write its output to. The target lies
  // inside the repository, so the check after the loop can tell whether any command passed it on.
  const std::string output = "--output=" + (repo.root() / "written").string();
  const std::string escape = "../" + fs::relative(outside.path() / "secret.txt", repo.root()).string();
  struct Case {
    const char* name;
    const char* command;
    Json args;
  };
  // The first six cases put the option in each argument that takes a revision, and the others try
  // paths that leave the root. In "sub/../../x" the first step up only undoes sub, and the second
  // one leaves the root.
  const Case refused[] = {
      {"option as old revision",
       "file_diff_between",
       {{"path", "f.txt"}, {"oldRevision", output}, {"newRevision", "HEAD"}}},
      {"option as new revision",
       "file_diff_between",
       {{"path", "f.txt"}, {"oldRevision", "HEAD"}, {"newRevision", output}}},
      {"option as hash", "commit_file_diff", {{"path", "f.txt"}, {"hash", output}}},
      {"option as commit", "changed_files_in_commit", {{"hash", output}}},
      {"option as base", "branch_file_diff", {{"path", "f.txt"}, {"base", output}}},
      {"option as trunk", "branch_changes", {{"trunk", output}}},
      {"parent folder", "file_diff", {{"path", escape}, {"staged", false}}},
      {"passwd", "file_diff", {{"path", "../../../../../../../etc/passwd"}, {"staged", false}}},
      {"inner parent folder", "branch_file_diff", {{"path", "sub/../../x"}, {"base", "HEAD"}}},
      {"absolute path", "file_diff", {{"path", (outside.path() / "secret.txt").string()}, {"staged", false}}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    Json args{{"root", root}};
    args.update(c.args);
    const auto answer = call(c.command, args);
    // The streamed text is evaluated only when the check fails, which is when there is an answer
    // to print.
    EXPECT_FALSE(answer) << answer->dump();
  }
  EXPECT_FALSE(fs::exists(repo.root() / "written"));

  // Through a linked folder nothing is read; a link reads as its target text, as git has it.
  EXPECT_EQ(rows(call("file_diff", {{"root", root}, {"path", "linked/secret.txt"}, {"staged", false}})), "");
  // The link is untracked, so its target path appears as one added line. The text inside
  // secret.txt must not show up.
  EXPECT_EQ(rows(call("file_diff", {{"root", root}, {"path", "link.txt"}, {"staged", false}})),
            "a:-|" + (outside.path() / "secret.txt").string());
}

}  // namespace
