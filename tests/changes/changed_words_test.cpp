// The changed words of a changed row. Lines within the search limit must be marked exactly as
// when both lines were tokenized whole and their tokens diffed both ways (that marking is kept
// here as the oracle); longer lines may be marked otherwise, but every token left plain must be
// common to both sides, in the same order.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <random>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "changes/diff.hpp"
#include "changes/differ.hpp"

namespace {

using git::diff::TextSegment;

// The tokenizer as first written: ICU's properties for every character.
std::vector<std::string_view> oracle_tokens(std::string_view text) {
  enum class Class { Word, Space, Other };
  const auto classify = [](UChar32 c) {
    if (c < 0) return Class::Other;
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return Class::Space;
    if (c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return Class::Word;
    const auto type = u_charType(c);
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return Class::Word;
    return Class::Other;
  };
  std::vector<std::string_view> tokens;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0, start = 0;
  Class run = Class::Other;
  bool open = false;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    const Class cls = classify(c);
    if (open && cls == run) continue;
    if (open) tokens.push_back(text.substr(std::size_t(start), std::size_t(at - start)));
    if (cls == Class::Other) {
      tokens.push_back(text.substr(std::size_t(at), std::size_t(i - at)));
      open = false;
    } else {
      start = at;
      run = cls;
      open = true;
    }
  }
  if (open) tokens.push_back(text.substr(std::size_t(start)));
  return tokens;
}

// One side's segments as first computed: both lines tokenized whole, the script from the other
// side's tokens to this side's, its non-empty new ranges, nothing marked when nothing or
// everything changed.
std::vector<TextSegment> oracle_segments(std::string_view this_side, std::string_view other_side) {
  const auto tokens = oracle_tokens(this_side);
  const auto others = oracle_tokens(other_side);
  std::vector<git::diff::IndexRange> kept;
  std::size_t changed = 0;
  for (const auto& region : git::diff::changed_regions(git::diff::edit_script(others, tokens))) {
    if (region.new_range.empty()) continue;
    kept.push_back(region.new_range);
    changed += region.new_range.size();
  }
  if (changed == 0 || changed >= tokens.size()) return {{std::string(this_side), false}};
  const auto joined = [&](std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t t = from; t < to; ++t) out += tokens[t];
    return out;
  };
  std::vector<TextSegment> segments;
  std::size_t e = 0;
  for (const auto& range : kept) {
    if (e < range.start) segments.push_back({joined(e, range.start), false});
    segments.push_back({joined(range.start, range.end), true});
    e = range.end;
  }
  if (e < tokens.size()) segments.push_back({joined(e, tokens.size()), false});
  return segments;
}

// The emphasized segments as UTF-16 offsets, the form of the columns answer.
std::vector<std::uint32_t> units_of(const std::vector<TextSegment>& segments) {
  std::vector<std::uint32_t> marks;
  std::uint32_t at = 0;
  for (const auto& segment : segments) {
    std::uint32_t length = 0;
    for (const char c : segment.text) {
      const auto byte = static_cast<unsigned char>(c);
      length += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
    }
    if (segment.is_emphasized) {
      marks.push_back(at);
      marks.push_back(at + length);
    }
    at += length;
  }
  return marks;
}

// Both sides of a row against the oracle, segments and code-unit marks alike.
void expect_as_before(const std::string& left, const std::string& right) {
  const std::string shown_left = text::lossy(left), shown_right = text::lossy(right);
  const auto expected_left = oracle_segments(shown_left, shown_right);
  const auto expected_right = oracle_segments(shown_right, shown_left);
  const auto row = git::diff::highlight_changed_row(left, right);
  EXPECT_EQ(row.left, expected_left);
  EXPECT_EQ(row.right, expected_right);
  const auto marks = git::diff::changed_word_units(left, right);
  EXPECT_EQ(marks.left, units_of(expected_left));
  EXPECT_EQ(marks.right, units_of(expected_right));
}

// Pieces that merge into longer words and runs of blanks, split on symbols, share a first
// byte without being the same character, and include bytes that are not UTF-8.
const std::vector<std::string> kPieces = {
    "a", "b", "foo", "x1", "_", " ", "  ", "\t", "(", ")", ",", "\"", "=", "\xc3\xa9", "\xc3\xa8",
    "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe3\x80\x80", "7", "\xff", "\xc3",
};

std::string random_line(std::mt19937& random, std::size_t pieces) {
  std::string out;
  for (std::size_t p = 0; p < pieces; ++p) out += kPieces[random() % kPieces.size()];
  return out;
}

// A line edited at random: pieces replaced, dropped and inserted.
std::string edited(std::mt19937& random, const std::string& line, int rate) {
  std::string out;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t take = 1 + random() % 4;
    const int roll = int(random() % 100);
    if (roll < rate) {
      out += random_line(random, random() % 3);
    } else {
      out += line.substr(at, take);
    }
    if (roll % 7 == 0) out += random_line(random, 1);
    at += take;
  }
  return out;
}

TEST(ChangedWords, TokensAsFirstWritten) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    const std::string line = text::lossy(random_line(random, random() % 40));
    EXPECT_EQ(git::diff::tokenize(line), oracle_tokens(line)) << line;
  }
}

TEST(ChangedWords, OrdinaryLinesAreMarkedAsBefore) {
  struct Case {
    const char* name;
    std::string left, right;
  };
  const Case cases[] = {
      {"same", "let x = 1;", "let x = 1;"},
      {"both empty", "", ""},
      {"one empty", "", "x"},
      {"one word", "let x = 1;", "let y = 1;"},
      {"a word grows at the end", "call(foo)", "call(foobar)"},
      {"a word grows at the start", "call(bar)", "call(foobar)"},
      {"blanks grow", "a  b", "a   b"},
      {"characters sharing a first byte", "caf\xc3\xa9 ok", "caf\xc3\xa8 ok"},
      {"wide characters", "\xf0\x9f\x98\x80 x \xf0\x9f\x98\x80", "\xf0\x9f\x98\x80 y \xf0\x9f\x98\x80"},
      {"bad bytes", "bad \xff byte \xc3 cut", "bad \xfe byte \xc3 cut"},
      {"only a deletion", "a b", "a"},
      {"everything changed", "foo", "bar"},
      {"prefix is the whole shorter line", "((", "((("},
      {"repeats", "a a a a", "a a a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_as_before(c.left, c.right);
    expect_as_before(c.right, c.left);
  }

  std::mt19937 random(45);
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string left = random_line(random, random() % 30);
    const std::string right = edited(random, left, int(random() % 60));
    expect_as_before(left, right);
  }
  // rows long enough to be searched on two threads, and at the search limit
  for (const std::size_t pieces : {3000u, 9000u}) {
    SCOPED_TRACE(pieces);
    const std::string left = random_line(random, pieces);
    expect_as_before(left, edited(random, left, 5));
  }
}

// Tokens of the segments that are not emphasized, in order; each segment tokenized alone
// must give the line's own tokens, so the cuts stand between tokens.
std::vector<std::string> plain_tokens(const std::string& line, const std::vector<TextSegment>& segments) {
  std::vector<std::string> all, plain;
  std::string joined;
  for (const auto& segment : segments) {
    joined += segment.text;
    for (const auto token : oracle_tokens(segment.text)) {
      all.emplace_back(token);
      if (!segment.is_emphasized) plain.emplace_back(token);
    }
  }
  EXPECT_EQ(joined, line);
  const auto whole = oracle_tokens(line);
  EXPECT_EQ(all, std::vector<std::string>(whole.begin(), whole.end()));
  return plain;
}

std::size_t emphasized_tokens(const std::vector<TextSegment>& segments) {
  std::size_t count = 0;
  for (const auto& segment : segments) {
    if (segment.is_emphasized) count += oracle_tokens(segment.text).size();
  }
  return count;
}

TEST(ChangedWords, LongLinesLeaveOnlyCommonTokensPlain) {
  std::mt19937 random(3);
  // a minified document: keys and values, a few hundred values changed
  std::string document = "{", changed_document = "{";
  for (int i = 0; i < 20000; ++i) {
    const std::string key = (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":";
    document += key + std::to_string(i);
    changed_document += key + std::to_string(i % 97 == 5 ? i + 1 : i);
  }
  document += "}";
  changed_document += "}";
  const std::string text = random_line(random, 60000);
  std::string block_inserted = text;
  block_inserted.insert(text.size() / 2, random_line(random, 3000));
  std::string block_deleted = text;
  block_deleted.erase(text.size() / 3, text.size() / 4);
  struct Case {
    const char* name;
    std::string left, right;
    std::size_t marked = 0;  // tokens marked on each side, where that is known
  };
  const Case cases[] = {
      {"scattered values", document, changed_document, 207},
      {"scattered edits", text, edited(random, text, 2)},
      {"dense edits", text, edited(random, text, 40)},
      {"a block inserted", text, block_inserted},
      {"a block deleted", text, block_deleted},
      {"nothing in common", random_line(random, 40000), std::string(30000, '-')},
      {"one line empty", text, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [left, right] : {std::pair{c.left, c.right}, std::pair{c.right, c.left}}) {
      const auto row = git::diff::highlight_changed_row(left, right);
      const std::string shown_left = text::lossy(left), shown_right = text::lossy(right);
      const auto plain_left = plain_tokens(shown_left, row.left);
      const auto plain_right = plain_tokens(shown_right, row.right);
      const bool marked = row.left.size() > 1 || row.right.size() > 1;
      // both sides plain: nothing or everything changed
      if (marked) EXPECT_EQ(plain_left, plain_right);
      if (c.marked > 0) {
        EXPECT_EQ(emphasized_tokens(row.left), c.marked);
        EXPECT_EQ(emphasized_tokens(row.right), c.marked);
      }
      const auto marks = git::diff::changed_word_units(left, right);
      EXPECT_EQ(marks.left, units_of(row.left));
      EXPECT_EQ(marks.right, units_of(row.right));
    }
  }
}

}  // namespace
