// The streaming writer must write what encode() writes: long answers are written with it
// and short ones through the JSON library, and the interface cannot tell them apart.
#include "commands/json_writer.hpp"

#include <gtest/gtest.h>

#include <random>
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
