/*
 * Checks how two lists of lines become a side-by-side diff: rows are paired, changed words marked,
 * long unchanged runs folded, and the result written as JSON. Several tests walk a table of named
 * cases, where SCOPED_TRACE puts the case's name into a failure, and turn rows or segments into
 * short strings so that an expected value fits on one line. The last test ties the two JSON routes
 * together: encoded_file_diff works from string views, and its text must equal encode applied to
 * the value from build_file_diff.
 */
#include "changes/commands.hpp"
#include "changes/diff.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/json.hpp"
#include <string>
#include <vector>

namespace {

using git::diff::RowKind;
using git::diff::RowRange;
using git::diff::TextSegment;
using Json = nlohmann::ordered_json;

// Items pass through const char*, so a text holding a NUL byte would be cut at it; such a line has
// to be built with an explicit length instead.
std::vector<std::string> lines(std::initializer_list<const char*> items) {
  return {items.begin(), items.end()};
}

// "a|B" style: "[x]" marks an emphasized segment, anything else a plain one.
std::string show(const std::vector<TextSegment>& segments) {
  std::string out;
  // An empty segment still prints as "<>", which keeps a list holding one empty segment distinct
  // from an empty list.
  for (const auto& s : segments) out += s.is_emphasized ? "[" + s.text + "]" : "<" + s.text + ">";
  return out;
}

TEST(SideBySide, RowsPairDeletionsWithInsertions) {
  struct Case {
    const char* name;
    std::vector<std::string> old_lines, new_lines;
    const char* rows;  // kind:left/right numbers, '-' for absent
  };
  // A run of deletions and insertions is paired from its top, and what is left over on the longer
  // side stands alone. In the last case b is replaced by x and y: b pairs with x as "c2/2", y has
  // no partner and gives "a-/3", and c lines up again as "u3/4".
  const Case cases[] = {
      {"both empty", {}, {}, ""},
      {"three against two", lines({"a", "b", "c"}), lines({"x", "y"}), "c1/1 c2/2 r3/-"},
      {"inner change and tail insert", lines({"a", "b", "c", "d"}), lines({"a", "B", "c", "d", "e"}),
       "u1/1 c2/2 u3/3 u4/4 a-/5"},
      {"insertions ahead of deletions still pair", lines({"a", "b", "c"}), lines({"a", "x", "y", "c"}),
       "u1/1 c2/2 a-/3 u3/4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = git::diff::side_by_side_rows(c.old_lines, c.new_lines);
    std::string shown;
    for (const auto& row : rows) {
      if (!shown.empty()) shown += ' ';
      // The kind's numeric value picks the letter, so this relies on the enumerators running
      // unchanged, changed, added, removed from 0; reordering them means reordering "ucar" too.
      shown += "ucar"[static_cast<int>(row.kind)];
      shown += row.left_number ? std::to_string(*row.left_number) : "-";
      shown += "/";
      shown += row.right_number ? std::to_string(*row.right_number) : "-";
      // Texts are the lines themselves, and present exactly where the numbers are.
      ASSERT_EQ(row.left.has_value(), row.left_number.has_value());
      ASSERT_EQ(row.right.has_value(), row.right_number.has_value());
      // Line numbers count from 1, hence the - 1 when indexing. The asserts above leave the test
      // on a mismatch, so a number is present wherever its text is.
      if (row.left) {
        EXPECT_EQ(*row.left, c.old_lines[*row.left_number - 1]);
      }
      if (row.right) {
        EXPECT_EQ(*row.right, c.new_lines[*row.right_number - 1]);
      }
    }
    EXPECT_EQ(shown, c.rows);
  }
}

TEST(SideBySide, ChangedWordsAreMarked) {
  struct Case {
    const char* name;
    const char* left;
    const char* right;
    const char* left_segments;
    const char* right_segments;
  };
  // Neighbouring tokens of the same sort join into one segment: "a b" against "a" loses a space
  // and a word, shown as the single "[ b]". When the sides share nothing, as with foo and bar, the
  // whole text stays plain, and an empty text still gives one empty plain segment.
  const Case cases[] = {
      {"one word", "let x = 1;", "let y = 1;", "<let >[x]< = 1;>", "<let >[y]< = 1;>"},
      {"lost tokens only", "a b", "a", "<a>[ b]", "<a>"},
      {"everything changed shows plain", "foo", "bar", "<foo>", "<bar>"},
      {"empty against a word", "", "x", "<>", "<x>"},
      {"unicode words and spaces", "größe\u00a0=\u00a0١٢", "größe\u00a0=\u00a0٣", "<größe\u00a0=\u00a0>[١٢]",
       "<größe\u00a0=\u00a0>[٣]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(git::diff::highlight_changed_words(c.left, c.right)), c.left_segments);
    // The function returns segments for its first argument only, so the right side is obtained by
    // swapping the two.
    EXPECT_EQ(show(git::diff::highlight_changed_words(c.right, c.left)), c.right_segments);
  }
}

TEST(SideBySide, TokensSplitWordsSpacesAndSymbols) {
  // Runs of word characters, underscore included, and runs of spaces each form one token, while a
  // symbol always stands alone: "//" gives two tokens.
  const auto tokens = git::diff::tokenize("  foo_bar(a, b) //x");
  const std::vector<std::string_view> expected{"  ", "foo_bar", "(", "a", ",", " ",
                                               "b",  ")",       " ", "/", "/", "x"};
  EXPECT_EQ(tokens, expected);
  EXPECT_TRUE(git::diff::tokenize("").empty());
  // Letters of any script and numbers of any kind form words; an ideographic space is a space.
  const std::vector<std::string_view> mixed{"日本語", "\u3000", "Ⅻ²", "-", "é"};
  EXPECT_EQ(git::diff::tokenize("日本語\u3000Ⅻ²-é"), mixed);
}

TEST(SideBySide, FoldingKeepsContextBesideChanges) {
  // Builds a row list of the given length with true at the changed positions; an index must be
  // below count.
  auto flags = [](std::size_t count, std::vector<std::size_t> changed) {
    std::vector<bool> out(count, false);
    for (auto i : changed) out[i] = true;
    return out;
  };
  struct Case {
    const char* name;
    std::vector<bool> flags;
    std::vector<RowRange> ranges;
  };
  // Ranges are half-open. With 3 rows of context and a minimum of 8, eleven unchanged rows before
  // a change leave 11 - 3 = 8 and fold as {0, 8}, while ten leave 7 and stay open. Between two
  // changes context is kept at both ends: 14 - 6 = 8 folds as {4, 12}, 13 - 6 = 7 does not.
  // Without a change nothing folds, however long the list.
  const Case cases[] = {
      {"first row changed of thirty", flags(30, {0}), {{4, 30}}},
      {"ten unchanged before a change", flags(11, {10}), {}},
      {"eleven unchanged before a change", flags(12, {11}), {{0, 8}}},
      {"thirteen between two changes", flags(15, {0, 14}), {}},
      {"fourteen between two changes", flags(16, {0, 15}), {{4, 12}}},
      {"no change at all", flags(40, {}), {}},
      {"no rows", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(git::diff::collapsible_ranges(c.flags, 3, 8), c.ranges);
  }
}

TEST(SideBySide, FileDiffJson) {
  const auto old_lines = lines({"keep", "let x = 1;", "gone"});
  const auto new_lines = lines({"keep", "let y = 1;"});
  const Json diff = commands::build_file_diff("src/a.rs", old_lines, new_lines, false);
  // Comparing the dumped text pins the key order as well as the values, since ordered_json keeps
  // insertion order. Segments appear only on the changed row, and the absent side of a removed row
  // is null.
  EXPECT_EQ(diff.dump(),
            R"({"path":"src/a.rs","rows":[)"
            R"({"left":"keep","leftNumber":1,"right":"keep","rightNumber":1,"kind":"unchanged"},)"
            R"({"left":"let x = 1;","leftNumber":2,"right":"let y = 1;","rightNumber":2,"kind":"changed",)"
            R"("leftSegments":[{"text":"let ","isEmphasized":false},{"text":"x","isEmphasized":true},)"
            R"({"text":" = 1;","isEmphasized":false}],)"
            R"("rightSegments":[{"text":"let ","isEmphasized":false},{"text":"y","isEmphasized":true},)"
            R"({"text":" = 1;","isEmphasized":false}]},)"
            R"({"left":"gone","leftNumber":3,"right":null,"rightNumber":null,"kind":"removed"}],)"
            R"("collapsed":[],"isBinary":false,"leftLacksFinalNewline":false,"rightLacksFinalNewline":false})");

  // The same differing lines are passed in, yet a binary file must answer with no rows.
  const Json binary = commands::build_file_diff("img.png", old_lines, new_lines, true);
  EXPECT_EQ(binary.dump(), R"({"path":"img.png","rows":[],"collapsed":[],"isBinary":true,)"
                           R"("leftLacksFinalNewline":false,"rightLacksFinalNewline":false})");

  std::vector<std::string> long_file;
  for (int i = 0; i < 30; ++i) long_file.push_back("line " + std::to_string(i));
  auto edited = long_file;
  edited[0] = "first";
  // Row 0 is changed and rows 1 to 3 are its context, so the fold runs from row 4 to the end.
  const Json folded = commands::build_file_diff("f", long_file, edited, false);
  EXPECT_EQ(folded["collapsed"].dump(), "[[4,30]]");
  EXPECT_EQ(Json(commands::build_file_diff("f", long_file, long_file, false))["collapsed"].dump(), "[]");
}

// The directly written text must be what the dispatcher makes of the JSON value, byte for
// byte, whatever the lines hold.
TEST(SideBySide, EncodedJsonMatchesTheDispatchersEncoding) {
  // Starts at 1 because NUL has its own entry below. The space after \x7f also ends the hex
  // escape, which would otherwise swallow the "e" of "end".
  std::string controls;
  for (int c = 1; c < 0x20; ++c) controls += static_cast<char>(c);
  controls += "\x7f end";
  // Positions matter here, as the edits below address these lines by index. The NUL entry gives
  // its length, 3 + 1 + 6 = 10, because the plain constructor would stop at the NUL.
  const std::vector<std::string> tricky = {
      "plain",
      "say \"hi\" \\ path\\to",
      controls,
      "tab\there\r",
      "",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 na\xc3\xafve",          // valid multibyte
      "bad \xff byte \xc3 cut",                                              // lone and truncated bytes
      "overlong \xc0\xaf surrogate \xed\xa0\x80 end \xf0\x9f\x98",          // invalid sequences, cut at the end
      std::string("nul\0inside", 10),
  };
  auto edited = tricky;
  edited[1] = "say \"bye\" \\ path\\to";
  edited[2] = controls + " more";
  edited[5] = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x81 na\xc3\xafve";
  edited[6] = "bad \xfe byte \xc3 cut";
  edited[7] = "overlong \xc0\xaf surrogate \xed\xa0\x81 end \xf0\x9f\x98";
  edited.push_back("added \x01 line");
  // Must come after the edits by index, since it shifts the later lines down by one. Dropping the
  // tab line gives a removed row, to go with the changed, unchanged and added ones.
  edited.erase(edited.begin() + 3);

  std::vector<std::string> long_file;
  for (int i = 0; i < 40; ++i) long_file.push_back("line " + std::to_string(i));
  auto long_edited = long_file;
  long_edited[20] = "changed \"20\"";

  struct Case {
    std::string name;
    std::string path;
    std::vector<std::string> old_lines, new_lines;
    bool is_binary;
    // Cases that leave this out get both flags false; where given, the old side comes first.
    commands::FinalNewlines newlines{};
  };
  const std::vector<std::string> none;
  // Neither \xe9 nor \xe8 before a space is valid UTF-8, so the first lines differ only in bytes
  // that get replaced on output. The second pair shares its lead byte and differs in the next one,
  // so a segment boundary between the two would encode parts of one sequence separately.
  const std::vector<std::string> latin_old{"caf\xe9 au lait", "\xe9\x80 x", "same"};
  const std::vector<std::string> latin_new{"caf\xe8 au lait", "\xe9\x81 y", "same"};
  // The tricky case has to stay first, because the end of the test takes its path from cases[0].
  const std::vector<Case> cases = {
      {"tricky lines", "dir/a \"b\"\\c\t\xff.txt", tricky, edited, false},
      {"added file", "new.txt", none, tricky, false},
      {"deleted file", "old.txt", tricky, none, false},
      {"folded", "long.txt", long_file, long_edited, false},
      {"binary", "img.png", tricky, edited, true},
      {"empty", "", none, none, false},
      {"invalid bytes compared as bytes", "latin.txt", latin_old, latin_new, false},
      {"the old side lacks its final newline", "f.txt", tricky, tricky, false, {true, false}},
      {"the new side lacks its final newline", "f.txt", tricky, edited, false, {false, true}},
      {"a binary file says nothing of newlines", "img.png", tricky, edited, true, {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = commands::encode(Json(commands::build_file_diff(c.path, c.old_lines, c.new_lines,
                                                                                  c.is_binary, c.newlines)));
    // The views borrow the strings of c, which outlives them, and carry their lengths, so embedded
    // NUL bytes survive.
    const std::vector<std::string_view> old_views(c.old_lines.begin(), c.old_lines.end());
    const std::vector<std::string_view> new_views(c.new_lines.begin(), c.new_lines.end());
    EXPECT_EQ(commands::encoded_file_diff(c.path, old_views, new_views, c.is_binary, c.newlines), expected);
  }
  // Lines that differ only in an invalid byte are changed rows, and their marked words,
  // joined, are the line exactly as the answer shows it.
  const Json latin = Json::parse(commands::encode(Json(commands::build_file_diff("l", latin_old, latin_new, false))));
  // Guards the indexing below. The third row, "same", is unchanged and has no segments, so the
  // loop covers only the first two.
  ASSERT_EQ(latin["rows"].size(), 3u);
  for (int i = 0; i < 2; ++i) {
    const Json& row = latin["rows"][i];
    EXPECT_EQ(row["kind"], "changed");
    for (const char* side : {"left", "right"}) {
      std::string joined;
      for (const auto& segment : row[std::string(side) + "Segments"]) joined += segment["text"].get<std::string>();
      EXPECT_EQ(joined, row[side].get<std::string>()) << side << " " << i;
    }
  }
  // The cases do reach the escapes, the replacements and the segments.
  const std::vector<std::string_view> old_views(tricky.begin(), tricky.end());
  const std::vector<std::string_view> new_views(edited.begin(), edited.end());
  const std::string text = commands::encoded_file_diff(cases[0].path, old_views, new_views, false);
  for (const char* piece : {"\\u0001", "\\u001f", "\\\"hi\\\"", "\\\\", "\\t", "\\r", "\xef\xbf\xbd", "leftSegments",
                            "\\u0000"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  }
}

}  // namespace
