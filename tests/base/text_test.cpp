/*
 * Checks the text helpers on raw bytes: decoding, trimming, splitting, scanning and telling binary
 * from text. Most tests are tables of input and expected result, with the case or its input
 * printed on failure. Bytes that are not UTF-8 run through several of them, since the helpers must
 * take any input and not just well-formed text.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(Text, LossyReplacesEachInvalidSequence) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string decoded;
  };
  const Case cases[] = {
      {"ascii", "plain", "plain"},
      {"valid multibyte", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a\xEF\xBF\xBDz"},
      {"invalid lead", "\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"truncated at end", "ab\xE2\x82", "ab\xEF\xBF\xBD"},
      {"truncated then ascii", "\xE2\x82z", "\xEF\xBF\xBDz"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::lossy(c.bytes), c.decoded) << c.name;
    // Text is valid exactly when decoding changes nothing. In the table a sequence cut short, E2
    // 82, becomes one U+FFFD, while the surrogate ED A0 80 becomes three, because A0 may not
    // follow ED and each byte then stands alone.
    EXPECT_EQ(text::is_utf8(c.bytes), c.bytes == c.decoded) << c.name;
  }
}

TEST(Text, TrimStripsUnicodeWhiteSpaceOnly) {
  struct Case {
    const char* name;
    std::string input;
    std::string trimmed;
  };
  const Case cases[] = {
      {"ascii", " \t\r\n word \n", "word"},
      {"inner kept", "  a b  ", "a b"},
      {"no-break and ideographic", "\xC2\xA0x\xE3\x80\x80", "x"},
      {"line separator", "\xE2\x80\xA8y\xE2\x80\xA9", "y"},
      {"zero width space is not white space", "\xE2\x80\x8Bz", "\xE2\x80\x8Bz"},
      {"all white", " \n\t ", ""},
      {"invalid bytes stay", "\xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.input), c.trimmed) << c.name;
  // The literal is in two parts because a hex escape takes every hex digit that follows, and b is
  // one.
  EXPECT_TRUE(text::has_white_space("a\xC2\xA0" "b"));
  EXPECT_FALSE(text::has_white_space("ab"));
}

TEST(Text, SplitLinesKeepsCarriageReturnsAndInnerEmptyLines) {
  struct Case {
    std::string bytes;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\r\n", {"a\r", "b\r"}},
      {"\xff\xfe\n", {"\xff\xfe"}},
  };
  // Only a line feed ends a line, and one at the very end opens no further line: "a" and "a\n"
  // both give one line, "a\n\nb" gives three, and empty input gives none.
  for (const Case& c : cases) EXPECT_EQ(text::split_lines(c.bytes), c.lines) << c.bytes;
}

// The scans read 64 bytes a block and the rest a byte at a time: a byte sought or a high byte
// is found wherever it stands, at either edge of a block, in the tail, or nowhere.
TEST(Text, BlockScansFindEveryByteAcrossBlockEdges) {
  // Sizes on, just below and just above one and two blocks, plus 200, which is three blocks and a
  // tail of 8.
  for (const std::size_t size : {0, 1, 63, 64, 65, 127, 128, 129, 200}) {
    const std::string plain(size, 'a');
    EXPECT_TRUE(text::is_ascii(plain)) << size;
    EXPECT_EQ(text::count_of(plain, '\n'), 0u) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string high = plain;
      high[at] = '\xC3';
      EXPECT_FALSE(text::is_ascii(high)) << size << " at " << at;
      EXPECT_FALSE(text::is_utf8(high)) << size << " at " << at;  // a lead byte with no follower
      std::string feeds = plain;
      // A step of 7 shares no factor with 64, so the feeds fall on different places in each block:
      // from 0 they reach 63, the last byte of the first block, then 70, the seventh of the
      // second.
      for (std::size_t k = at; k < size; k += 7) feeds[k] = '\n';
      EXPECT_EQ(text::count_of(feeds, '\n'), static_cast<std::size_t>(std::count(feeds.begin(), feeds.end(), '\n')))
          << size << " from " << at;
    }
  }
  // every byte of a block sought, so a block's count fills its byte-wide sum
  EXPECT_EQ(text::count_of(std::string(64 * 5 + 3, '\n'), '\n'), 64u * 5 + 3);
}

TEST(Text, BinaryByANulInTheFirst8000Bytes) {
  // Index 7999 is the last of the first 8000 bytes and 8000 the first beyond them, so the two
  // strings stand on either side of the limit.
  std::string at_7999(9000, 'a'), at_8000(9000, 'a');
  at_7999[7999] = '\0';
  at_8000[8000] = '\0';
  EXPECT_TRUE(text::looks_binary(at_7999));
  EXPECT_FALSE(text::looks_binary(at_8000));
  // The length is given because a view made from the bare literal would stop at the NUL and be
  // empty.
  EXPECT_TRUE(text::looks_binary(std::string_view("\0", 1)));
  EXPECT_FALSE(text::looks_binary(""));
}

TEST(Text, SplitWhiteSpaceDropsEveryRun) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(text::split_white_space("a b"), (Pieces{"a", "b"}));
  EXPECT_EQ(text::split_white_space("  a \t\n b  "), (Pieces{"a", "b"}));
  EXPECT_EQ(text::split_white_space("a\xC2\xA0" "b\xE3\x80\x80"), (Pieces{"a", "b"}));
  // An invalid byte is no white space, so it stays as a piece of its own.
  EXPECT_EQ(text::split_white_space("\xFF x"), (Pieces{"\xFF", "x"}));
  EXPECT_EQ(text::split_white_space(" \n "), Pieces{});
  EXPECT_EQ(text::split_white_space(""), Pieces{});
}

}  // namespace
