/*
 * Tests how git's status output becomes FileStatus values, how those are written as JSON, and how
 * uncommitted changes are counted. The parser tests need no repository: small builders make
 * porcelain v2 records, which go to the parser as the pieces left after splitting at NUL, and the
 * result is compared with expected entries or an exact error message. The later tests run git in
 * temporary repositories, where one compares the paths with a second, simpler reading of git's own
 * output. In the tables a case's name is printed on failure, so it should tell the cases apart.
 */
#include "changes/commands.hpp"
#include "changes/status.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixture.hpp"
#include "git/repository.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"

namespace {

using git::status::ChangeKind;
using git::status::ConflictKind;
using git::status::FileStatus;

// Has to be declared before modes, which is built from it: namespace-scope variables in one file
// are initialised in order of declaration.
const std::string hash(40, 'a');
const std::string modes = "N... 100644 100644 100644 " + hash + " " + hash;

// Eight fields come before the path: the record type, XY, the submodule field, three modes and two
// hashes. The path goes last and unquoted, so it may contain spaces.
std::string one(const std::string& xy, const std::string& path) { return "1 " + xy + " " + modes + " " + path; }
std::string two(const std::string& xy, const std::string& path) {
  // The similarity score makes a ninth field. The original path is not part of this piece; a case
  // has to supply it as the next one.
  return "2 " + xy + " " + modes + " R100 " + path;
}
std::string unmerged(const std::string& xy, const std::string& path) {
  // A conflict has three stages, hence four modes and three hashes, and ten fields before the
  // path.
  return "u " + xy + " N... 100644 100644 100644 100644 " + hash + " " + hash + " " + hash + " " + path;
}

// The parameters are ordered for short calls, not as in FileStatus: the original path comes second
// in the struct but fourth here, so that most cases can leave it and the conflict out.
FileStatus entry(std::string path, ChangeKind x, ChangeKind y, std::optional<std::string> original = std::nullopt,
                 std::optional<ConflictKind> conflict = std::nullopt) {
  return {std::move(path), std::move(original), x, y, conflict};
}

struct ParseCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<FileStatus> expected;
};

// An XY pair sets the index change from X and the work tree change from Y, with '.' for
// unmodified. A conflict kind comes from the u record and not from the letter: U. in an ordinary
// record gives Unmerged with no conflict. In the rename case "old name.txt" is used up as the
// origin, so reading goes on at "after" and does not take the old name for a record.
TEST(StatusParse, ReadsEveryRecordKind) {
  const std::vector<ParseCase> cases{
      {"empty output", {}, {}},
      {"header skipped", {"# branch.oid " + hash, "# branch.head main"}, {}},
      {"spaces kept in the path",
       {one(".M", "a b c.txt")},
       {entry("a b c.txt", ChangeKind::Unmodified, ChangeKind::Modified)}},
      {"every change character",
       {one("MA", "p1"), one("DR", "p2"), one("CT", "p3"), one("U.", "p4")},
       {entry("p1", ChangeKind::Modified, ChangeKind::Added), entry("p2", ChangeKind::Deleted, ChangeKind::Renamed),
        entry("p3", ChangeKind::Copied, ChangeKind::TypeChanged),
        entry("p4", ChangeKind::Unmerged, ChangeKind::Unmodified)}},
      {"rename takes the next piece as its origin",
       {two("R.", "new name.txt"), "old name.txt", one("M.", "after")},
       {entry("new name.txt", ChangeKind::Renamed, ChangeKind::Unmodified, "old name.txt"),
        entry("after", ChangeKind::Modified, ChangeKind::Unmodified)}},
      {"conflict kinds",
       {unmerged("UU", "a"), unmerged("AA", "b"), unmerged("DD", "c"), unmerged("AU", "d"), unmerged("UA", "e"),
        unmerged("DU", "f"), unmerged("UD", "g")},
       {entry("a", ChangeKind::Unmerged, ChangeKind::Unmerged, {}, ConflictKind::BothModified),
        entry("b", ChangeKind::Unmerged, ChangeKind::Unmerged, {}, ConflictKind::BothAdded),
        entry("c", ChangeKind::Unmerged, ChangeKind::Unmerged, {}, ConflictKind::BothDeleted),
        entry("d", ChangeKind::Unmerged, ChangeKind::Unmerged, {}, ConflictKind::AddedByUs),
        entry("e", ChangeKind::Unmerged, ChangeKind::Unmerged, {}, ConflictKind::AddedByThem),
        entry("f", ChangeKind::Unmerged, ChangeKind::Unmerged, {}, ConflictKind::DeletedByUs),
        entry("g", ChangeKind::Unmerged, ChangeKind::Unmerged, {}, ConflictKind::DeletedByThem)}},
      {"untracked and ignored",
       {"? dir/file", "! build/out.o", "? with space "},
       {entry("dir/file", ChangeKind::Untracked, ChangeKind::Untracked),
        entry("build/out.o", ChangeKind::Ignored, ChangeKind::Ignored),
        entry("with space ", ChangeKind::Untracked, ChangeKind::Untracked)}},
      {"empty pieces skipped", {"", one("M.", "x"), ""}, {entry("x", ChangeKind::Modified, ChangeKind::Unmodified)}},
  };
  for (const auto& c : cases) {
    auto parsed = git::status::parse(c.pieces);
    // Stops the whole test on an error, since the next line dereferences the result.
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().display();
    EXPECT_EQ(*parsed, c.expected) << c.name;
  }
}

// Several cases fix the order of the checks, because their input is wrong in two ways. "1 XM N..."
// has a bad X and no path, and the path is reported; "2 XX" has bad letters and no origin, and the
// origin is reported. XY is measured in characters, not bytes: a dot and \xC3\xA9 take three
// bytes, as MMM does, yet pass as two characters and fail only on the unknown Y.
TEST(StatusParse, RefusesWhatItCannotRead) {
  // A complete record apart from its XY, so that the short field is the one thing wrong with it.
  const std::string short_xy = "1 M " + modes + " p";
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::string message;
  } cases[]{
      {"unknown record", {"x something"}, "unknown status record 'x something'"},
      {"non-ASCII record kind", {"\xC3\xA9 p"}, "unknown status record '\xC3\xA9 p'"},
      {"unknown X", {one("XM", "p")}, "unknown status character 'X'"},
      {"unknown Y (a whole character)", {one(".\xC3\xA9", "p")}, "unknown status character '\xC3\xA9'"},
      {"one-character XY", {short_xy}, "status record has no XY field: '" + short_xy + "'"},
      {"three-character XY", {"1 MMM rest"}, "status record has no XY field: '1 MMM rest'"},
      {"no fields at all", {"1"}, "status record has no XY field: '1'"},
      {"missing path beats a bad X", {"1 XM N..."}, "status record is missing a path: '1 XM N...'"},
      {"empty path", {one(".M", "")}, "status record is missing a path: '" + one(".M", "") + "'"},
      {"untracked without path", {"? "}, "status record is missing a path: '? '"},
      {"rename as last piece, whatever else is wrong", {"2 XX"}, "rename record missing its original path"},
      {"unknown conflict state", {unmerged("MM", "p")}, "unknown conflict state 'MM'"},
      {"fails after good records", {one("M.", "ok"), "z"}, "unknown status record 'z'"},
  };
  for (const auto& c : cases) {
    auto parsed = git::status::parse(c.pieces);
    // Reading is all or nothing: the last case has a good record before the bad one and still
    // gives no list.
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error().display(), "unexpected output from git: " + c.message) << c.name;
  }
}

// Here a status is its own piece, followed by one path, or by old and new path for R and C, whose
// score digits are ignored. "R087", "old", "new" gives one entry for new with old as its origin.
// The change always goes in the index field, leaving the work tree unmodified. Unlike the
// porcelain parser, this one returns a plain list with no error, so cut-off input just yields
// fewer or less complete entries.
TEST(NameStatus, ReadsPairsAndTriples) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<FileStatus> expected;
  } cases[]{
      {"modified, renamed, added",
       {"M", "a.txt", "R087", "old", "new", "A", "b"},
       {entry("a.txt", ChangeKind::Modified, ChangeKind::Unmodified),
        entry("new", ChangeKind::Renamed, ChangeKind::Unmodified, "old"),
        entry("b", ChangeKind::Added, ChangeKind::Unmodified)}},
      {"lone trailing status ignored", {"M", "a.txt", "D"}, {entry("a.txt", ChangeKind::Modified, ChangeKind::Unmodified)}},
      {"rename with a single path left", {"R075", "only"}, {entry("only", ChangeKind::Renamed, ChangeKind::Unmodified)}},
      {"other letters count as modified, C copies",
       {"U", "u", "X", "x", "T", "t", "D", "d", "C100", "from", "to"},
       {entry("u", ChangeKind::Modified, ChangeKind::Unmodified), entry("x", ChangeKind::Modified, ChangeKind::Unmodified),
        entry("t", ChangeKind::TypeChanged, ChangeKind::Unmodified),
        entry("d", ChangeKind::Deleted, ChangeKind::Unmodified),
        entry("to", ChangeKind::Copied, ChangeKind::Unmodified, "from")}},
      {"empty status piece ends the list", {"M", "a", "", "b"}, {entry("a", ChangeKind::Modified, ChangeKind::Unmodified)}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(git::history::parse_name_status(c.pieces), c.expected) << c.name;
}

TEST(StatusJson, WritesEveryKeyInOrder) {
  // The conversion goes through the to_json for FileStatus. ordered_json matters here, since plain
  // nlohmann::json would sort the keys by name. Missing values are written as null, so a reader
  // finds the same five keys in both cases.
  const nlohmann::ordered_json plain = entry("a", ChangeKind::Unmodified, ChangeKind::TypeChanged);
  EXPECT_EQ(plain.dump(),
            R"({"path":"a","originalPath":null,"indexChange":"unmodified","worktreeChange":"typeChanged","conflict":null})");
  const nlohmann::ordered_json conflicted =
      entry("b", ChangeKind::Unmerged, ChangeKind::Unmerged, "c", ConflictKind::DeletedByThem);
  EXPECT_EQ(conflicted.dump(),
            R"({"path":"b","originalPath":"c","indexChange":"unmerged","worktreeChange":"unmerged","conflict":"deletedByThem"})");
}

// git itself is the oracle: every path it reports comes back with the same kinds.
TEST(StatusRead, AgreesWithGitOnOddNames) {
  fixture::Repo repo;
  const std::vector<std::string> names{"plain.txt", "with space.txt", "tab\there.txt", "new\nline.txt",
                                       "bad\xff\xfe.txt", "dir/deep file.txt", "quote\"d.txt"};
  for (const auto& name : names) repo.write(name, "one\n");
  repo.write("moved-from.txt", "content that is long enough to be seen as a rename\n");
  repo.git("add -A");
  repo.git("commit -q -m base");
  repo.write("plain.txt", "two\n");                              // unstaged
  repo.write("with space.txt", "two\n");
  repo.git("add -- 'with space.txt'");                           // staged
  repo.write("with space.txt", "three\n");                       // and unstaged on top
  repo.git("mv moved-from.txt 'moved to.txt'");                  // renamed
  // Leaves two records for one path, a deletion in the index and an untracked file, which the last
  // check of this test depends on.
  repo.git("rm -q --cached 'tab\there.txt'");                    // deleted in the index, untracked on disk
  fixture::write_file(repo.root() / "untracked\nfile", "x");     // untracked, odd name
  fixture::write_file(repo.root() / "sub/\xe9t\xe9.txt", "x");   // untracked, non-UTF-8
  std::filesystem::remove(repo.root() / "new\nline.txt");                  // deleted in the work tree

  const git::Repository handle(repo.root());
  auto statuses = runtime::block_on(git::status::status(handle));
  ASSERT_TRUE(statuses) << statuses.error().display();

  // The oracle: git's own porcelain v2, read independently of the parser under test.
  const std::string raw = repo.git("status --porcelain=v2 -z --untracked-files=all");
  std::vector<std::string> expected_lines;
  for (std::size_t start = 0; start < raw.size();) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    // Each invalid byte becomes U+FFFD, as in the paths under test; without this the names that
    // are not UTF-8 could not match.
    expected_lines.push_back(text::lossy(raw.substr(start, end - start)));
    start = end + 1;
  }
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < expected_lines.size(); ++i) {
    const std::string& line = expected_lines[i];
    if (line.empty()) continue;
    // The number of space-ended fields before the path, as in the builders above: 8, 9 and 10, or
    // just the type character for untracked files.
    const int fields = line[0] == '1' ? 8 : line[0] == '2' ? 9 : line[0] == 'u' ? 10 : 1;
    std::size_t at = 0;
    // Each turn moves just past the next space. For "? with space" one turn gives 2, and the
    // spaces after that belong to the path.
    for (int f = 0; f < fields; ++f) at = line.find(' ', at) + 1;
    paths.push_back(line.substr(at));
    // The piece after a rename is its old path, not a record, so it is stepped over.
    if (line[0] == '2') ++i;
  }
  // The sizes must agree before the loop indexes both lists; the loop then checks git's order as
  // well as the names.
  ASSERT_EQ(statuses->size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ((*statuses)[i].path, paths[i]);

  // Gives the first match, or null, as a pointer into statuses. The checks below therefore assert
  // that it is not null before they use it.
  const auto find = [&](const std::string& path) -> const FileStatus* {
    for (const auto& s : *statuses) {
      if (s.path == path) return &s;
    }
    return nullptr;
  };
  ASSERT_NE(find("plain.txt"), nullptr);
  EXPECT_EQ(find("plain.txt")->worktree_change, ChangeKind::Modified);
  ASSERT_NE(find("with space.txt"), nullptr);
  EXPECT_EQ(find("with space.txt")->index_change, ChangeKind::Modified);
  EXPECT_EQ(find("with space.txt")->worktree_change, ChangeKind::Modified);
  ASSERT_NE(find("moved to.txt"), nullptr);
  EXPECT_EQ(find("moved to.txt")->original_path, "moved-from.txt");
  EXPECT_EQ(find("moved to.txt")->index_change, ChangeKind::Renamed);
  ASSERT_NE(find("new\nline.txt"), nullptr);
  EXPECT_EQ(find("new\nline.txt")->worktree_change, ChangeKind::Deleted);
  ASSERT_NE(find("untracked\nfile"), nullptr);
  EXPECT_EQ(find("untracked\nfile")->index_change, ChangeKind::Untracked);
  EXPECT_NE(find("sub/\xEF\xBF\xBDt\xEF\xBF\xBD.txt"), nullptr);
  // Of the two entries with this name, find returns the deletion, since git prints changes to
  // tracked files before untracked ones.
  ASSERT_NE(find("tab\there.txt"), nullptr);
  EXPECT_EQ(find("tab\there.txt")->index_change, ChangeKind::Deleted);
}

TEST(StatusRead, CountsEntriesAsGitPrintsThem) {
  fixture::Repo repo;
  const git::Repository handle(repo.root());
  // An error must not pass for a count, so it is turned into 99, a number no check here expects.
  // The repository has no commit yet, which still counts as 0.
  EXPECT_EQ(runtime::block_on(git::status::count_uncommitted_changes(handle)).value_or(99), 0u);
  repo.commit_file("a.txt", "1\n");
  repo.write("a.txt", "2\n");
  repo.write("new/one.txt", "x");
  repo.write("new/two.txt", "x");  // one untracked folder entry for both
  repo.write("b.txt", "x");
  repo.git("add b.txt");
  // The three are a.txt, b.txt and the folder new/; listing its files one by one would give 4.
  EXPECT_EQ(runtime::block_on(git::status::count_uncommitted_changes(handle)).value_or(99), 3u);

  fixture::TempDir plain;
  const git::Repository not_a_repository(plain.path());
  auto refused = runtime::block_on(git::status::count_uncommitted_changes(not_a_repository));
  ASSERT_FALSE(refused);
  // Outside a repository the count is an error, not 0, and its text names the git command that
  // failed.
  EXPECT_NE(refused.error().display().find("git status --porcelain --untracked-files=normal"), std::string::npos);
}

}  // namespace
