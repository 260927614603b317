// Tags: natural name order, the list's parser and ordering, remote tag names, the list read again
// from kept fields, and the six commands against real repositories and a local bare remote.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/runtime.hpp"
#include "commands/json.hpp"
#include "history/commands.hpp"
#include "history/tag_listing.hpp"
#include "history/tags.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"

namespace {

using commands::Json;
using commands_test::call_body;
using fixture::quote;
namespace fs = std::filesystem;

TEST(CompareNumerically, NaturalOrder) {
  // Numbers are held in 128 bits, whose greatest value has 39 digits. Runs of 40 and of 41 nines
  // both lie beyond it and count as the same number.
  const std::string forty_nines(40, '9');
  const std::string forty_one_nines(41, '9');
  struct Case {
    std::string a, b;
    std::strong_ordering expected;
  };
  // Several rows pin one choice each. "_" sorts before "a" only if letters are folded to lower
  // case, as "A" would come before it. The bytes of é sort after "z" only if they are compared
  // unsigned. 1 followed by 38 zeros still fits in 128 bits, so it is less than the saturated
  // nines. After two saturated runs the comparison goes on, and "a" against "b" decides.
  const Case cases[] = {
      {"v1.9", "v1.10", std::strong_ordering::less},
      {"release-10", "release-2", std::strong_ordering::greater},
      {"release-01", "release-1", std::strong_ordering::equal},
      {"007", "7", std::strong_ordering::equal},
      {"abc", "abcd", std::strong_ordering::less},
      {"", "", std::strong_ordering::equal},
      {"", "a", std::strong_ordering::less},
      {"ABC", "abc", std::strong_ordering::equal},
      {"B", "a", std::strong_ordering::greater},
      {"1", "a", std::strong_ordering::less},
      {"_", "a", std::strong_ordering::less},
      {"a\xC3\xA9", "az", std::strong_ordering::greater},
      {"v" + forty_nines, "v" + forty_nines + "0", std::strong_ordering::equal},
      {"v" + forty_nines, "v" + forty_one_nines, std::strong_ordering::equal},
      {"v1" + std::string(38, '0'), "v" + forty_nines, std::strong_ordering::less},
      {"v" + forty_nines + "a", "v" + forty_one_nines + "b", std::strong_ordering::less},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(git::tags::compare_numerically(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

// The position is both input and output: reading starts at it and leaves it on the first byte that
// is not a digit. From index 1 of "v12.3" the number is 12 and the position becomes 3.
TEST(TakeNumber, ReadsOneRunAndSaturates) {
  std::size_t at = 1;
  EXPECT_EQ(git::tags::take_number("v12.3", at), 12u);
  EXPECT_EQ(at, 3u);
  const std::string max = "340282366920938463463374607431768211455";  // 2^128 - 1
  at = 0;
  // The greatest value is reached exactly here, without saturating, and the "x" after it must stop
  // the run.
  EXPECT_EQ(git::tags::take_number(max + "x", at), ~static_cast<unsigned __int128>(0));
  EXPECT_EQ(at, max.size());
  at = 0;
  // One more than the greatest value gives the greatest value again instead of wrapping round to
  // zero.
  EXPECT_EQ(git::tags::take_number("340282366920938463463374607431768211456", at), ~static_cast<unsigned __int128>(0));
}

// Builds one line as the parser expects it: name, type, object id, peeled id, date, seconds and
// subject, with the byte 0x1f between them. The peeled id is filled for annotated tags alone, as
// git leaves it empty for a tag that points straight at its object.
std::string tag_line(const std::string& name, const std::string& type, const std::string& seconds,
                     const std::string& subject = "") {
  const std::string us = "\x1f";
  return name + us + type + us + "obj-" + name + us + (type == "tag" ? "peeled-" + name : "") + us + "date-" + name +
         us + seconds + us + subject;
}

// Sorting goes by seconds, newest first, then by name, greatest first. At 100 seconds that gives
// "same", "SAME", then release-1.10, 1.9 and 1.2. "same" and "SAME" compare equal, so they keep
// the order of the input.
TEST(ParseTagList, NewestFirstThenGreatestName) {
  // The literals are split after "\x1f" because a hex escape takes in every hex digit that
  // follows: joined to "few" it would swallow the "fe".
  const std::string output = tag_line("release-1.2", "commit", "100") + "\n" +
                             tag_line("release-1.10", "commit", "100") + "\r\n" +
                             tag_line("bad-date", "commit", "soon") + "\n" +
                             tag_line("release-1.9", "tag", "100", "Nine") + "\n\n" +
                             tag_line("newest", "commit", "+200") + "\n" +
                             tag_line("same", "commit", "100") + "\n" +
                             tag_line("SAME", "commit", "100") + "\n" +
                             tag_line("negative", "commit", "-5") + "\n" +
                             "too" "\x1f" "few\n" +
                             tag_line("", "commit", "300") + "\n" +
                             tag_line("kept", "tag", "50", "subject" "\x1f" "rest");  // no last line feed
  const auto tags = git::tags::parse_tag_list(output);
  // These views copy no text, so the output and the parsed tags have to live until the comparison
  // is done.
  std::vector<std::string_view> names;
  for (const auto& tag : tags) names.push_back(tag.name);
  // The empty line, the line with too few fields and the one without a name are dropped. A date
  // that is no number does not drop its tag: it sorts after 50 and before -5. "+200" is read as
  // 200.
  EXPECT_EQ(names, (std::vector<std::string_view>{"newest", "same", "SAME", "release-1.10", "release-1.9",
                                                  "release-1.2", "kept", "bad-date", "negative"}));
  // An annotated tag takes the peeled id as its target, so that it names the tagged object and not
  // the tag object.
  EXPECT_EQ(tags[4], (git::tags::TagFields{"release-1.9", "peeled-release-1.9", "Nine", true, "date-release-1.9", 100}));
  // A lightweight tag has no peeled id, so its own object id is the target.
  EXPECT_EQ(tags[5], (git::tags::TagFields{"release-1.2", "obj-release-1.2", "", false, "date-release-1.2", 100}));
  EXPECT_EQ(tags[3].date, "date-release-1.10") << "a line's carriage return is not the last field's";
  // A separator in the message is text of the message: it is the last field.
  EXPECT_EQ(tags[6].message, "subject" "\x1f" "rest");
}

// The list is written without building records: its text must be the records' own JSON,
// for texts that need escaping and bytes that are not UTF-8 too.
TEST(EncodedTagList, IsTheRecordsJson) {
  // The rows cover plain text, quotes, backslashes, control characters, valid characters of two
  // and three bytes, stray bytes, and a character cut off at the end of its text.
  const std::vector<git::tags::TagFields> cases = {
      {"v1", "abc", "", false, "2024-01-02T03:04:05+02:00", 1},
      {"quote\"back\\slash", "def", "tab\tand\x01control", true, "d", 2},
      {"caf\xC3\xA9-\xE2\x9C\x93", "0", "bad \xFF\xC3 bytes \xE2\x9C", true, "", 0},
  };
  // Each prefix of the cases is written, from none to all three, so that the empty list and the
  // commas between records are checked as well as the records.
  for (std::size_t n = 0; n <= cases.size(); ++n) {
    const std::vector<git::tags::TagFields> tags(cases.begin(), cases.begin() + static_cast<std::ptrdiff_t>(n));
    Json records = Json::array();
    for (const auto& tag : tags) {
      // The seconds have no place in a record: they serve the ordering, and the list's text must
      // not carry them.
      records.push_back(git::tags::Tag{std::string(tag.name), std::string(tag.target_hash), std::string(tag.message),
                                       tag.is_annotated, std::string(tag.date)});
    }
    EXPECT_EQ(history::encoded_tag_list(tags), commands::encode(records)) << n << " tags";
  }
}

// The input has the form of git ls-remote output: an id, a tab and a full ref name. The "^{}"
// entry is the peeled twin of an annotated tag, and lines for branches, without a tab or with an
// empty tag name are passed over.
TEST(ParseRemoteTagNames, OnceEachWithoutPeeledEntries) {
  const auto names = git::tags::parse_remote_tag_names({
      "aaa\trefs/tags/release-1",
      "bbb\trefs/tags/release-1^{}",
      "ccc\trefs/heads/main",
      "no tab here",
      "ddd\trefs/tags/",
      "eee\trefs/tags/v2",
      "fff\trefs/tags/release-1",
  });
  EXPECT_EQ(names, (std::vector<std::string>{"release-1", "v2"}));
}

// The records the columns stand for, read as the interface reads them: each text is its
// length in UTF-16 code units of the one text, a character beyond the first plane counting
// two (cutting one in half is a fault).
Json records_of_columns(const std::string& answer) {
  // The columns describe each record by a row of keys and kinds. Texts are joined in one string
  // with their lengths beside it, and booleans form a string of digits, so records can be rebuilt
  // only by reading everything in order.
  const Json columns = Json::parse(answer);
  const std::string text = columns["text"];
  const std::string kinds = columns["kinds"];
  const std::string flags = columns["flags"];
  // Three cursors run on across records: a byte offset into the text, an index into the lengths
  // and an index into the flags. None is reset between records, as the columns hold all records
  // end to end.
  std::size_t at = 0;
  std::size_t length = 0;
  std::size_t flag = 0;
  // Takes the next length and walks that many UTF-16 units through UTF-8 bytes. "party-🎉" has a
  // length of 8 (six letters and a pair) but moves the offset by 10 bytes.
  const auto next_text = [&]() {
    const std::size_t units = columns["lengths"].at(length++);
    const std::size_t from = at;
    for (std::size_t taken = 0; taken < units;) {
      // ADD_FAILURE only records the fault and goes on, so the same test is made again to leave
      // the loop before a byte past the end is read.
      if (at >= text.size()) ADD_FAILURE() << "a length past the text's end";
      if (at >= text.size()) break;
      const auto byte = static_cast<unsigned char>(text[at]);
      // The first byte alone tells the size of a character. This relies on valid UTF-8 with the
      // offset at a character's start, which holds because the JSON parser refuses other bytes and
      // the offset moves by whole characters.
      const std::size_t bytes = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      taken += bytes == 4 ? 2 : 1;
      if (taken > units) ADD_FAILURE() << "a length that cuts a character in half";
      at += bytes;
    }
    return text.substr(from, at - from);
  };
  Json records = Json::array();
  for (std::size_t i = 0; i < columns["count"].get<std::size_t>(); ++i) {
    Json record = Json::object();
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const std::string key = columns["keys"].at(k);
      // Only the kind decides which column is read, so the kinds must stand in the order in which
      // the texts and flags were written.
      if (kinds[k] == 't') record[key] = next_text();
      if (kinds[k] == 'b') record[key] = flags.at(flag++) == '1';
    }
    records.push_back(record);
  }
  // Every cursor must end exactly at the end of its column. Otherwise extra texts, lengths or
  // flags would go unseen, as the records alone could still match.
  EXPECT_EQ(at, text.size()) << "texts the lengths leave over";
  EXPECT_EQ(length, columns["lengths"].size());
  EXPECT_EQ(flag, flags.size());
  return records;
}

// The interface's answer worker reads the list as columns: they must hold the same records
// as the JSON, texts that need escaping, control characters, characters beyond the first
// plane and bytes that are not UTF-8 included.
TEST(TagListColumns, HoldTheRecordsOfTheJson) {
  // The view's explicit length of 14 carries the text past its zero byte and ends it after two
  // bytes of a second emoji. The last record is empty throughout, so its lengths are all zero.
  const std::vector<git::tags::TagFields> cases = {
      {"v1", "abc", "", false, "2024-01-02T03:04:05+02:00", 1},
      {"quote\"back\\slash", "def", "tab\tand\x01control", true, "d", 2},
      {"caf\xC3\xA9-\xE2\x9C\x93", "0", "bad \xFF\xC3 bytes \xE2\x9C", true, "", 0},
      {"party-\xF0\x9F\x8E\x89", "1", std::string_view("nul\0and \xF0\x9F\x8E\x89\xF0\x9F", 14), true, "e", 3},
      {"", "", "", false, "", 0},
  };
  for (std::size_t n = 0; n <= cases.size(); ++n) {
    const std::vector<git::tags::TagFields> tags(cases.begin(), cases.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(records_of_columns(history::tag_list_columns(tags)), Json::parse(history::encoded_tag_list(tags)))
        << n << " tags";
  }
}

class Tags : public ::testing::Test {
 protected:
  fixture::Repo repo;

  // Puts the test repository's root into the arguments, replacing a root given by the test. A test
  // that needs another root has to use call_body itself.
  commands::Answer call(const std::string& name, Json args) {
    args["root"] = repo.root().string();
    return call_body(name, args);
  }
  // A failed call is reported as a test failure and gives an empty list, so the caller goes on
  // without reading an answer that is not there.
  std::vector<std::string> names() {
    auto answer = call("tags", Json::object());
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    std::vector<std::string> out;
    if (answer) {
      for (const auto& tag : *answer) out.push_back(tag["name"]);
    }
    return out;
  }
};

TEST_F(Tags, ListsLightweightAndAnnotatedTagsInOrder) {
  EXPECT_EQ(names(), std::vector<std::string>{}) << "no tags yet";
  const std::string first = repo.commit_file("a.txt", "1\n", "First");
  // Tags made in one second (the tagger date of annotated tags, the commit date of the
  // others) are ordered by name alone.
  const std::string same_second = "GIT_COMMITTER_DATE='2024-05-01T10:00:00+02:00' ";
  fixture::sh(repo.root(), same_second + "git commit -q --allow-empty -m Second");
  const std::string second = repo.head();
  // 38 nines stay below 2^128, one and 38 zeros too; numbers of 40 digits all reach it.
  const std::string below = "b" + std::string(38, '9');
  // The number is 10^38, one more than the 38 nines of the tag before. Both fit in 128 bits, so
  // their true values order them although their digit counts differ.
  const std::string above_below = "b1" + std::string(38, '0');
  const std::string huge_one = "c1" + std::string(39, '0');
  const std::string huge_two = "c2" + std::string(39, '0');
  // c2 is made before c1, yet the list must show c1 first: the two saturated numbers are equal,
  // and what then counts is the order in which git lists refs, not the order of creation.
  for (const std::string& name : {std::string("v1.9"), std::string("v1.10"), std::string("v2"), below, above_below,
                                  huge_two, huge_one}) {
    fixture::sh(repo.root(), same_second + "git tag " + quote(name));
  }
  fixture::sh(repo.root(), same_second + "git tag -a -m 'Release notes' v1.11");
  // git takes the tagger date from GIT_COMMITTER_DATE. The tag's own date of 2001 puts it last,
  // whatever the date of the commit it marks.
  fixture::sh(repo.root(), "GIT_COMMITTER_DATE='2001-01-01T00:00:00Z' git tag -a -m Old old " + first);

  EXPECT_EQ(names(), (std::vector<std::string>{"v2", "v1.11", "v1.10", "v1.9", huge_one, huge_two, above_below, below,
                                               "old"}))
      << "saturated numbers compare equal and keep git's order";

  auto listed = call("tags", Json::object());
  ASSERT_TRUE(listed);
  const Json& annotated = (*listed)[1];
  EXPECT_EQ(annotated["isAnnotated"], true);
  EXPECT_EQ(annotated["message"], "Release notes");
  EXPECT_EQ(annotated["targetHash"], second) << "the commit, not the tag object";
  EXPECT_EQ(annotated["date"], "2024-05-01T10:00:00+02:00");
  const Json& lightweight = (*listed)[0];
  // The whole record is compared, so an extra key would fail too. The message is empty: the
  // commit's subject "Second" must not appear as if it belonged to the tag.
  EXPECT_EQ(lightweight, Json({{"name", "v2"}, {"targetHash", second}, {"message", ""}, {"isAnnotated", false},
                               {"date", "2024-05-01T10:00:00+02:00"}}));
}

// Asked for columns, the list holds the same tags in the same order as its JSON; asked for
// short hashes too (the tags dialog draws seven characters), the same with each hash cut so.
TEST_F(Tags, ColumnsHoldTheListedTags) {
  repo.commit_file("a.txt", "1\n", "First");
  repo.git("tag light");
  {
    // The message goes through a file because it holds a control character and a byte that is not
    // UTF-8. The block closes the stream, so the text is on disk before git reads it.
    std::ofstream message(repo.root() / "message.txt", std::ios::binary);
    message << "odd \\ \"quoted\" \t\x01 \xF0\x9F\x8E\x89 \xFF end\n";
  }
  repo.git("tag -a -F message.txt noted");
  repo.git("tag -a -m 'Release notes' v2");
  auto listed = call("tags", Json::object());
  auto columns = call_body("tags", {{"root", repo.root().string()}, {"__columns", true}});
  ASSERT_TRUE(listed && columns);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ(records_of_columns(columns->dump()), *listed);

  auto short_columns =
      call_body("tags", {{"root", repo.root().string()}, {"__columns", true}, {"__short_hashes", true}});
  ASSERT_TRUE(short_columns);
  // The expected records are the full ones with just the target hash cut to seven characters, so a
  // change to another field would show.
  Json shortened = *listed;
  for (auto& tag : shortened) tag["targetHash"] = tag["targetHash"].get<std::string>().substr(0, 7);
  EXPECT_EQ(records_of_columns(short_columns->dump()), shortened);
}

// After the first read, the list is written from fields kept by object id: after each change it
// is still, byte for byte, what git's own read of every tag writes.
TEST_F(Tags, ListedFromKeptFieldsAsGitListsThemAfterEachChange) {
  // The kept fields outlive the single reads: every call of the helper below gets this same
  // object, so each list depends on what the earlier reads left in it.
  git::tags::KeptTagFields kept(1000);
  git::Repository handle{repo.root()};
  repo.commit_file("a.txt", "1\n", "First");
  repo.commit_file("a.txt", "2\n", "Second line\n\nand a body");
  repo.git("tag light");
  repo.git("tag -a -m 'Release notes' v1 HEAD~1");
  repo.git("tag -a -m 'Of a tag' nested v1");
  repo.git("tag tree HEAD^{tree}");
  // Asks git for every tag with the very format the code uses. This is the raw text before parsing
  // and sorting, so the comparison covers git's order and line ends too.
  const auto gits_own = [&] { return repo.git("for-each-ref " + quote(git::tags::tag_list_format()) + " refs/tags"); };
  const auto listed = [&] {
    auto output = runtime::block_on(git::tags::tag_list_output(handle, kept));
    EXPECT_TRUE(output) << (output ? "" : output.error().display());
    return output ? *output : std::string();
  };
  EXPECT_EQ(listed(), gits_own()) << "the first read";

  struct Change {
    const char* name;
    std::string shell;
  };
  std::string many;
  // Each command ends in "&&", so the chain needs a last command after it, which the "true" in the
  // table supplies.
  for (int i = 0; i < 70; ++i) many += "git tag many" + std::to_string(i) + " HEAD~1 && ";
  // The changes build on each other and their order matters: "nested" must still exist when it is
  // deleted, the replacement must be in place before it is taken away, and deleting every tag
  // comes last.
  const Change changes[] = {
      {"nothing", "true"},
      {"a tag made", "git tag -a -m New new"},
      {"a tag moved", "git tag -f light HEAD~1"},
      {"a lightweight tag made annotated", "git tag -f -a -m Annotated light"},
      {"a tag deleted", "git tag -d nested"},
      {"more tags made than are read by name", many + "true"},
      // git reads a replaced object's fields under the same id
      {"a tagged commit replaced", "git replace HEAD~1 HEAD"},
      {"the replacement taken away", "git replace -d $(git rev-parse HEAD~1)"},
      {"every tag deleted", "git tag -l | xargs git tag -d"},
  };
  for (const auto& change : changes) {
    fixture::sh(repo.root(), change.shell);
    EXPECT_EQ(listed(), gits_own()) << change.name;
  }
}

// A tag whose fields are kept is written from them, without reading its object again.
TEST_F(Tags, KnownTagsAreWrittenFromTheirKeptFields) {
  git::tags::KeptTagFields kept(1000);
  git::Repository handle{repo.root()};
  const std::string head = repo.commit_file("a.txt", "1\n", "First");
  repo.git("tag light");
  ASSERT_TRUE(runtime::block_on(git::tags::tag_list_output(handle, kept)));
  // Overwrites what is kept for the commit with a date and message git would never give for it. If
  // they turn up in the next list, the fields came from here and not from the object.
  kept.keep("any\x1f" "commit\x1f" + head + "\x1f\x1f" "2001-01-01T00:00:00Z\x1f" "978307200\x1f" "Kept\n");
  const auto output = runtime::block_on(git::tags::tag_list_output(handle, kept));
  ASSERT_TRUE(output);
  // The name is the ref's own, "light", and not the "any" of the kept line: fields are kept for an
  // object, and several tags may share one.
  EXPECT_EQ(*output, "light\x1f" "commit\x1f" + head + "\x1f\x1f" "2001-01-01T00:00:00Z\x1f" "978307200\x1f" "Kept\n");
}

TEST_F(Tags, CreateAndDeleteLocally) {
  const std::string first = repo.commit_file("a.txt", "1\n", "First");
  const std::string second = repo.commit_file("a.txt", "2\n", "Second");
  // The full ref name keeps a branch of the same name out of it. The type tells the kinds apart:
  // "commit" for a lightweight tag, "tag" for an annotated one.
  const auto object_type = [&](const std::string& tag) { return repo.git("cat-file -t refs/tags/" + tag); };

  ASSERT_TRUE(call("create_tag", {{"name", "light"}}));
  EXPECT_EQ(object_type("light"), "commit\n");
  EXPECT_EQ(repo.git("rev-parse light"), second + "\n") << "HEAD when no revision is named";
  // An empty message counts as no message: the result is a lightweight tag, not an annotated tag
  // with empty text.
  ASSERT_TRUE(call("create_tag", {{"name", "empty-message"}, {"message", ""}, {"atRevision", first}}));
  EXPECT_EQ(object_type("empty-message"), "commit\n");
  // A message that looks like an option has to arrive as plain text; the tag "light" is still
  // there for the duplicate check below.
  ASSERT_TRUE(call("create_tag", {{"name", "noted"}, {"message", "--delete light"}, {"atRevision", "HEAD~1"}}));
  EXPECT_EQ(object_type("noted"), "tag\n");
  EXPECT_EQ(repo.git("tag -l --format='%(contents:subject)' noted"), "--delete light\n");
  // The "^{commit}" is needed because the bare name of an annotated tag gives the id of the tag
  // object.
  EXPECT_EQ(repo.git("rev-parse noted^{commit}"), first + "\n");

  auto again = call("create_tag", {{"name", "light"}});
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("already exists"), std::string::npos) << again.error();
  EXPECT_NE(again.error().find("\n\ngit tag"), std::string::npos) << again.error();
  // Leaving the revision out means HEAD, but an empty one is an error and must not fall back to
  // HEAD.
  auto empty_revision = call("create_tag", {{"name", "x"}, {"atRevision", ""}});
  EXPECT_FALSE(empty_revision);

  ASSERT_TRUE(call("delete_tag", {{"name", "light"}}));
  EXPECT_EQ(repo.git("tag -l light"), "");
  auto missing = call("delete_tag", {{"name", "light"}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("not found"), std::string::npos) << missing.error();
}

// A tag may share its name with a branch or a remote-tracking ref: it is still listed by its
// own name, as `git tag` lists it, and that name deletes it.
TEST_F(Tags, NamesSharedWithOtherRefsAreListedAsGitTagListsThem) {
  const std::string head = repo.commit_file("a.txt", "1\n", "First");
  // update-ref writes the remote-tracking ref directly, so no remote has to exist.
  repo.git("update-ref refs/remotes/origin/main " + head);
  repo.git("branch heads/main");
  // Three of the four names are also short names of other refs. For those git's own shortening
  // adds a prefix, such as "tags/main", which is not the tag's name.
  for (const char* name : {"main", "origin/main", "heads/main", "plain"}) repo.git(std::string("tag ") + name);

  auto listed = names();
  // Both lists are sorted because only the names matter here; the command's order differs from
  // that of git tag.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected;
  std::istringstream lines(repo.git("tag --list"));
  for (std::string line; std::getline(lines, line);) expected.push_back(line);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  for (const std::string& name : listed) EXPECT_TRUE(call("delete_tag", {{"name", name}})) << name;
  EXPECT_EQ(repo.git("tag --list"), "");
}

TEST_F(Tags, OptionLikeNamesAndRevisionsNeverReachGitAsOptions) {
  repo.commit_file("a.txt", "1\n", "First");
  repo.git("tag keep");
  struct Case {
    const char* name;
    std::string command;
    Json args;
    std::string error;  // empty: any error from git
  };
  // Passed on unchecked, these values would change what git does: "git tag -d keep" deletes a tag,
  // "keep:refs/heads/main" pushes onto a branch, and "*" matches every tag. The remote "." is this
  // repository, so such an effect would show in the checks after the loop.
  const Case cases[] = {
      {"tag named like an option", "create_tag", {{"name", "-d"}, {"atRevision", "keep"}}, "\"-d\" is not a tag name"},
      {"revision named like an option", "create_tag", {{"name", "x"}, {"atRevision", "--delete"}}, ""},
      {"deleting an option", "delete_tag", {{"name", "--list"}}, "\"--list\" is not a tag name"},
      {"remote named like an option", "remote_tags", {{"remote", "--upload-pack=touch pwned"}},
       "\"--upload-pack=touch pwned\" is not a remote"},
      {"pushing to an option", "push_tag", {{"name", "keep"}, {"remote", "--mirror"}}, "\"--mirror\" is not a remote"},
      {"a name that widens into another refspec", "push_tag", {{"name", "keep:refs/heads/main"}, {"remote", "."}},
       "\"keep:refs/heads/main\" is not a tag name"},
      {"a name that matches every tag", "delete_remote_tag", {{"name", "*"}, {"remote", "."}}, "\"*\" is not a tag name"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error(), c.error) << c.name;
    }
  }
  EXPECT_EQ(repo.git("tag -l"), "keep\n");
  EXPECT_FALSE(fs::exists(repo.root() / "pwned"));
}

TEST_F(Tags, PushListAndDeleteOnABareRemote) {
  fixture::sh(repo.parent(), "git init -q --bare remote.git");
  const std::string remote = (repo.parent() / "remote.git").string();
  repo.git("remote add origin " + quote(remote));
  // Both remotes lead to the same bare repository, so a tag pushed through "second" can be seen
  // when the default remote is listed.
  repo.git("remote add second " + quote(remote));
  repo.commit_file("a.txt", "1\n", "First");
  repo.git("tag -a -m Annotated release-1");
  repo.git("tag light");
  // A plain push of main sends no tags, which is why the next list must be empty and not an error.
  repo.git("push -q origin main");

  auto none = call("remote_tags", {{"remote", nullptr}});
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, Json::array());

  ASSERT_TRUE(call("push_tag", {{"name", "release-1"}, {"remote", nullptr}}));
  ASSERT_TRUE(call("push_tag", {{"name", "light"}, {"remote", "second"}}));
  auto listed = call("remote_tags", Json::object());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, Json({"light", "release-1"})) << "once each, no peeled entry";

  ASSERT_TRUE(call("delete_remote_tag", {{"name", "release-1"}}));
  auto after = call("remote_tags", {{"remote", "origin"}});
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, Json({"light"}));
  EXPECT_EQ(repo.git("tag -l release-1"), "release-1\n") << "the local tag stays";

  auto unreachable = call("remote_tags", {{"remote", "nowhere"}});
  ASSERT_FALSE(unreachable);
  EXPECT_NE(unreachable.error().find("git ls-remote --tags nowhere"), std::string::npos) << unreachable.error();
  // Goes round the helper, which would put the existing repository's root in place of the missing
  // folder.
  auto no_list = call_body("tags", {{"root", (repo.parent() / "gone").string()}});
  EXPECT_FALSE(no_list);
}

}  // namespace
