// Statuses written as columns: the exact text for a table of odd statuses (the interface's
// reader is tested against the same text), and read back, the same statuses as their JSON
// objects give, for a real repository's status.
#include "changes/status_columns.hpp"
#include "changes/commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/runtime.hpp"
#include "commands/json_writer.hpp"
#include "git/repository.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"

namespace {

using git::status::ChangeKind;
using git::status::ConflictKind;
using git::status::FileStatus;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Checks the column text of a status list, both character by character and by rebuilding the list
// from it, and then the numbered snapshots of staged paths that an unstage call can name instead
// of sending paths. For the round trip, columns_of turns a list into one JSON object, read_columns
// takes it apart with cursors that move along the joined strings, and the result is compared with
// the same list written as JSON objects. The odd_statuses table feeds the text, round-trip and
// snapshot tests. A snapshot outlives the call that made it and is found again by its root and
// number together.
std::string columns_of(const std::vector<FileStatus>& statuses) {
  commands::JsonWriter out;
  commands::write_status_columns(out, statuses);
  return out.take();
}

// UTF-16 code units, as the interface's reader counts them.
std::u16string units_of(const std::string& utf8) {
  // Relies on well-formed UTF-8, which strings out of Json::parse are, so the bytes after a lead
  // byte are taken without a check.
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // The mask drops the length marker of the lead byte: for four bytes it is 0xFF >> 5, or 0x07.
    // F0 9F 98 80 becomes 0x1F600, six bits coming from each later byte.
    char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (code >= 0x10000) {
      // A character above 0xFFFF takes two units: 0x1F600 less 0x10000 is 0xF600, whose upper ten
      // bits give 0xD83D and lower ten 0xDE00. The columns' lengths therefore count it as 2.
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += length;
  }
  return out;
}

// The statuses the columns stand for, as JSON objects (the form the reader rebuilds).
Json read_columns(const std::string& text) {
  const Json c = Json::parse(text);
  // A letter's place here is its index into changes, so the two must stay in step: 'R' is at 4,
  // which is renamed. Conflicts are digits counted from '1', so '7' is conflicts[6],
  // deletedByThem.
  static const std::string letters = ".MADRCTU?!";
  static const char* const changes[] = {"unmodified", "modified", "added",    "deleted",   "renamed",
                                        "copied",     "typeChanged", "unmerged", "untracked", "ignored"};
  static const char* const conflicts[] = {"bothModified", "bothAdded",   "bothDeleted",  "addedByUs",
                                          "addedByThem",  "deletedByUs", "deletedByThem"};
  const auto kinds = c["kinds"].get<std::string>();
  const auto paths = units_of(c["paths"].get<std::string>());
  const auto originals = units_of(c["originals"].get<std::string>());
  const std::size_t count = c["count"];
  EXPECT_EQ(kinds.size(), count * 4);
  Json out = Json::array();
  // The whole previous path is kept, since the next one may borrow its start. The offsets read and
  // original_read count UTF-16 units, while original counts entries, because originalLengths has
  // no slot for a status without an original path.
  std::u16string before;
  std::size_t read = 0;
  std::size_t original = 0;
  std::size_t original_read = 0;
  const auto utf8_of = [](const std::u16string& units) {
    std::string utf8;
    for (std::size_t i = 0; i < units.size(); ++i) {
      char32_t code = units[i];
      // A high surrogate takes the next unit with it: D83D DE00 gives 0x10000 + 0xF400 + 0x200,
      // which is 0x1F600 again. This works on whole paths, so a pair divided between prefix and
      // rest would still be joined.
      if (code >= 0xD800 && code < 0xDC00) code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
      if (code < 0x80) {
        utf8 += static_cast<char>(code);
      } else if (code < 0x800) {
        utf8 += {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
      } else if (code < 0x10000) {
        utf8 += {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (code & 0x3F))};
      } else {
        utf8 += {static_cast<char>(0xF0 | (code >> 18)), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
      }
    }
    return utf8;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t shared = c["shared"][i];
    const std::size_t length = c["lengths"][i];
    // For the third odd status shared is 3 and length 5: x and the two units of the emoji come
    // from the path before, z.txt from paths.
    std::u16string path = before.substr(0, shared) + paths.substr(read, length);
    read += length;
    before = path;
    Json status;
    // The keys must go in as the JSON objects order them, because ordered_json keeps insertion
    // order and its comparison depends on it.
    status["path"] = utf8_of(path);
    status["originalPath"] = nullptr;
    if (kinds[4 * i + 3] == 'o') {
      const std::size_t n = c["originalLengths"][original++];
      status["originalPath"] = utf8_of(originals.substr(original_read, n));
      original_read += n;
    }
    status["indexChange"] = changes[letters.find(kinds[4 * i])];
    status["worktreeChange"] = changes[letters.find(kinds[4 * i + 1])];
    status["conflict"] = kinds[4 * i + 2] == '.' ? Json(nullptr) : Json(conflicts[kinds[4 * i + 2] - '1']);
    out.push_back(std::move(status));
  }
  // Both joined strings must be used up exactly. Lengths that fall short would leave text over,
  // which substr alone would not show.
  EXPECT_EQ(read, paths.size());
  EXPECT_EQ(original_read, originals.size());
  return out;
}

// The same statuses in interface/framework/statusColumns.test.ts: the text below is what the
// interface's reader is given there.
const std::vector<FileStatus> odd_statuses{
    {"new.txt", "old.txt", ChangeKind::Renamed, ChangeKind::Unmodified, std::nullopt},
    {"x\xF0\x9F\x98\x80y.txt", std::nullopt, ChangeKind::Added, ChangeKind::Unmodified, std::nullopt},
    {"x\xF0\x9F\x98\x80z.txt", std::nullopt, ChangeKind::Unmodified, ChangeKind::Modified, std::nullopt},
    {"tab\tq \"quoted\" \\ back.txt", std::nullopt, ChangeKind::Untracked, ChangeKind::Untracked, std::nullopt},
    {"\xC3\xBC b.txt", std::nullopt, ChangeKind::Unmerged, ChangeKind::Unmerged, ConflictKind::BothModified},
    {"\xC3\xBC c.txt", std::nullopt, ChangeKind::Unmerged, ChangeKind::Unmerged, ConflictKind::DeletedByThem},
    {"dir/sub", "dir/copy src", ChangeKind::Copied, ChangeKind::Modified, std::nullopt},
    {"dir/sub/deep.txt", std::nullopt, ChangeKind::TypeChanged, ChangeKind::Deleted, std::nullopt},
    {"ignored.log", std::nullopt, ChangeKind::Ignored, ChangeKind::Ignored, std::nullopt},
};

// Each status has four characters in kinds: index letter, work tree letter, conflict digit or '.',
// and 'o' when it has an original path. CM.o is thus a copy that was then modified, and its
// original is the second one, 12 units long. A shared prefix need not end at a slash: the two
// names starting with \xC3\xBC share 2 units, that letter and the space.
TEST(StatusColumns, WritesLettersAndEachPathAsWhatItSharesAndTheRest) {
  EXPECT_EQ(columns_of(odd_statuses),
            "{\"__columns\":\"statuses\",\"count\":9,"
            "\"kinds\":\"R..oA....M..??..UU1.UU7.CM.oTD..!!..\","
            "\"shared\":[0,0,3,0,0,2,0,7,0],\"lengths\":[7,8,5,25,7,5,7,9,11],"
            "\"paths\":\"new.txtx\xF0\x9F\x98\x80y.txtz.txttab\\tq \\\"quoted\\\" \\\\ back.txt\xC3\xBC b.txtc.txtdir/sub/deep.txtignored.log\","
            "\"originalLengths\":[7,12],\"originals\":\"old.txtdir/copy src\"}");
  EXPECT_EQ(columns_of({}),
            "{\"__columns\":\"statuses\",\"count\":0,\"kinds\":\"\",\"shared\":[],\"lengths\":[],\"paths\":\"\","
            "\"originalLengths\":[],\"originals\":\"\"}");
}

TEST(StatusColumns, ReadBackTheyAreTheStatusesTheJsonObjectsGive) {
  // the table above, and a real status: a staged rename, a conflict, odd names (one not UTF-8,
  // read as the JSON writer replaces it), paths sharing folders and characters of four bytes
  fixture::Repo repo;
  for (const std::string name : {"old name.txt", "both.txt", "kept/a.txt", "kept/b.txt", "gone.txt"}) {
    repo.write(name, "base " + name + "\n");
  }
  repo.git("add -A");
  repo.git("commit -q -m base");
  repo.conflict("both.txt");
  repo.git("mv 'old name.txt' 'new name.txt'");
  repo.git("rm -q gone.txt");
  repo.write("kept/a.txt", "changed\n");
  // The last two names differ only in the second byte of one letter, so a prefix counted in bytes
  // would cut that letter in half; counted in units it ends after kept/.
  for (const std::string name : {"x\xF0\x9F\x98\x80\xF0\x9F\x98\x80y.txt", "x\xF0\x9F\x98\x80z.txt", "tab\there.txt",
                                 "new\nline.txt", "not utf-8 \xFF\xFE.txt", "kept/\xC3\xBC.txt", "kept/\xC3\xBD.txt"}) {
    repo.write(name, "new\n");
  }
  repo.git("add kept");
  git::Repository handle(repo.root());
  auto statuses = runtime::block_on(git::status::status(handle));
  ASSERT_TRUE(statuses) << statuses.error().display();
  // Keeps a nearly empty list from passing the comparison below without testing much.
  ASSERT_GE(statuses->size(), 10u);
  for (const auto& list : {odd_statuses, *statuses}) {
    commands::JsonWriter objects;
    objects.raw('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
      Json status = list[i];
      if (i > 0) objects.raw(',');
      // By default dump throws on ill-formed UTF-8; the replace handler writes U+FFFD instead.
      objects.raw(status.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    objects.raw(']');
    EXPECT_EQ(read_columns(columns_of(list)), Json::parse(objects.take()));
  }
}

TEST(HeldStagedPaths, KeepsWhatUnstageAllTakesUnderANumberForItsRoot) {
  const auto first = git::status::hold_staged_paths("/r", odd_statuses);
  // what is staged: index changes other than unmodified and untracked, conflicts included
  const std::vector<std::string> staged{"new.txt", "x\xF0\x9F\x98\x80y.txt", "\xC3\xBC b.txt", "\xC3\xBC c.txt",
                                        "dir/sub", "dir/sub/deep.txt", "ignored.log"};
  EXPECT_NE(first, 0u);
  EXPECT_EQ(git::status::held_staged_paths("/r", first), staged);
  EXPECT_FALSE(git::status::held_staged_paths("/other", first));
  // a root's next snapshot replaces its last; only the last few roots are kept
  const auto second = git::status::hold_staged_paths("/r", {});
  EXPECT_FALSE(git::status::held_staged_paths("/r", first));
  // An empty snapshot still counts as held: the optional contains an empty list, unlike the
  // nullopt for a number that is gone.
  EXPECT_EQ(git::status::held_staged_paths("/r", second), std::vector<std::string>{});
  // Four other roots are enough to push out /r, so a caller must be ready for a number that no
  // longer finds its paths.
  for (int root = 0; root < 4; ++root) git::status::hold_staged_paths("/root" + std::to_string(root), odd_statuses);
  EXPECT_FALSE(git::status::held_staged_paths("/r", second));

  commands::JsonWriter out;
  commands::write_status_columns(out, {}, 7);
  EXPECT_TRUE(out.take().ends_with(",\"originals\":\"\",\"held\":7}"));
}

TEST(HeldStagedPaths, UnstagingThemByNumberDoesWhatGitDoesWithThePaths) {
  fixture::Repo repo;
  repo.write("kept.txt", "base\n");
  repo.write("changed.txt", "base\n");
  repo.git("add -A");
  repo.git("commit -q -m base");
  repo.write("changed.txt", "changed\n");
  // Square brackets are glob characters in a git pathspec, so these names show whether paths are
  // taken literally.
  for (int i = 0; i < 150; ++i) repo.write("new/" + std::to_string(i) + " odd [x].txt", "new\n");
  repo.write("untracked.txt", "left alone\n");
  repo.git("add changed.txt new");
  // An intent-to-add entry is in the index but has no staged content, so the snapshot must leave
  // it out: 150 new files and changed.txt make the 151 expected below.
  repo.git("add -N untracked.txt");
  git::Repository handle(repo.root());
  auto statuses = runtime::block_on(git::status::status(handle));
  ASSERT_TRUE(statuses) << statuses.error().display();
  const std::string root = repo.root().string();
  const auto held = git::status::hold_staged_paths(root, *statuses);
  const fs::path index = repo.root() / ".git" / "index";
  // These bytes serve twice: to show that a refused call leaves the index alone, and to give git
  // the same starting point afterwards.
  const std::string before = fixture::read_file(index);

  // The number is not one held for this root, so the call has to fail before it writes the index,
  // not fall back on the empty paths.
  const auto gone = commands_test::call_body("unstage", {{"root", root}, {"paths", Json::array()}, {"__stagedOf", held + 1}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), git::status::staged_paths_gone);
  EXPECT_EQ(fixture::read_file(index), before);

  const auto done = commands_test::call_body("unstage", {{"root", root}, {"paths", Json::array()}, {"__stagedOf", held}});
  ASSERT_TRUE(done) << done.error();
  // Must be read before the old index is put back. With --debug the listing adds stat data and
  // flags to mode, hash and stage, so the comparison covers more than content.
  const std::string ours = repo.git("ls-files --stage --debug");
  fixture::write_file(index, before);
  const auto staged = git::status::held_staged_paths(root, held);
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->size(), 151u);
  std::string paths;
  for (const auto& path : *staged) paths += " " + fixture::quote(path);
  repo.git("--literal-pathspecs restore --staged --" + paths);
  EXPECT_EQ(ours, repo.git("ls-files --stage --debug"));
  EXPECT_NE(ours.find("untracked.txt"), std::string::npos) << "added with -N, it is not staged";
}

}  // namespace
