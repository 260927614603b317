// The streaming writer must write what encode() writes: long answers are written with it
// and short ones through the JSON library, and the interface cannot tell them apart.
#include "commands/json_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>
#include <string>

#include "commands/json.hpp"

namespace {

using commands::Json;
using commands::JsonWriter;

std::string written(std::string_view text) {
  JsonWriter out;
  out.string(text);
  return out.take();
}

TEST(JsonWriter, StringsAsEncodeWritesThem) {
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  const std::string cases[] = {
      "",
      "plain",
      controls,
      "q\"uo\\te \\\" \x7f",
      "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80",
      // Invalid: a lone byte, a truncated sequence at the end and inside, a surrogate, an
      // overlong form, and bytes past U+10FFFF.
      "caf\xe9",
      "\xff\xfe",
      "ab\xe2\x82",
      "\xe2\x82z",
      "\xed\xa0\x80",
      "\xc0\xaf",
      "\xf4\x90\x80\x80",
      "tab\t\xff\n",
  };
  for (const std::string& text : cases) EXPECT_EQ(written(text), commands::encode(Json(text))) << text;
}

// Random bytes from a small alphabet of the characters that matter, so every sequence of
// lead, continuation, escape and plain bytes turns up.
TEST(JsonWriter, RandomBytesAsEncodeWritesThem) {
  const std::string alphabet = "a\"\\\n\x01\x7f\x80\xbf\xc2\xc3\xe0\xe2\xed\xf0\xf4\xf5\xff";
  std::mt19937 random(16);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(0, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string text(length(random), ' ');
    for (char& c : text) c = alphabet[pick(random)];
    ASSERT_EQ(written(text), commands::encode(Json(text))) << testing::PrintToString(text);
  }
}

// A writer given pieces writes the same text as one that holds it whole, the pieces in
// order, each passed on once it is full: its buffer stays about a piece long however long
// the answer, unless one string is longer. Escapes and numbers fall across the seams.
TEST(JsonWriter, PiecesMakeTheWholeText) {
  struct Case {
    const char* name;
    int writes;
    std::size_t long_string;  // written every 97th time; 0: none
  };
  const Case cases[] = {
      {"shorter than a piece", 10, 0},
      {"many pieces", 20000, 0},
      {"strings longer than a piece", 3000, 3 * JsonWriter::kPiece},
  };
  constexpr std::size_t kLongestShort = 300 * 6;  // 300 bytes, each escaped as \u00xx at most
  std::mt19937 random(53);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<std::size_t> length(0, 300);
  for (const Case& c : cases) {
    JsonWriter whole;
    std::vector<std::string> pieces;
    JsonWriter out(1 << 20, [&](std::string_view piece) { pieces.emplace_back(piece); });
    for (int step = 0; step < c.writes; ++step) {
      std::string text(c.long_string > 0 && step % 97 == 0 ? c.long_string : length(random), 'x');
      for (std::size_t i = 0; i < text.size(); i += 7) text[i] = "\"\\\n\x01\xc3\xa9"[i / 7 % 6];
      switch (kind(random)) {
        case 0: whole.string(text), out.string(text); break;
        case 1: whole.raw(text.substr(0, 3)), out.raw(text.substr(0, 3)); break;
        case 2: whole.number(text.size()), out.number(text.size()); break;
        default: whole.raw(','), out.raw(','); break;
      }
    }
    const std::string last = out.take();
    std::string joined;
    for (const std::string& piece : pieces) {
      joined += piece;
      EXPECT_GE(piece.size(), JsonWriter::kPiece) << c.name;
      if (c.long_string == 0) EXPECT_LT(piece.size(), JsonWriter::kPiece + kLongestShort) << c.name;
    }
    EXPECT_LT(last.size(), JsonWriter::kPiece) << c.name;
    EXPECT_EQ(joined + last, whole.take()) << c.name;
    if (c.writes > 1000) EXPECT_GT(pieces.size(), 3u) << c.name;
  }
}

TEST(JsonWriter, NumbersAndRawText) {
  JsonWriter out(64);
  out.raw("{\"n\":[");
  out.number(0);
  out.raw(',');
  out.number(18446744073709551615u);
  out.raw("]}");
  EXPECT_EQ(out.take(), "{\"n\":[0,18446744073709551615]}");
}

}  // namespace
