#include "commands/json_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "base/huge_pages.hpp"
#include "base/text.hpp"
#include "commands/json.hpp"

namespace commands {
namespace {

// Bytes a character takes beyond itself once escaped: quote, backslash and the control
// characters (short forms where JSON has them, else \u00xx); every other byte is copied.
constexpr std::array<std::uint8_t, 256> kEscapeExtra = [] {
  std::array<std::uint8_t, 256> extra{};
  for (int c = 0; c < 0x20; ++c) extra[c] = 5;
  for (const char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) extra[static_cast<unsigned char>(c)] = 1;
  return extra;
}();

// Whether any of the eight bytes at `at` is a quote, a backslash or a control character
// (bytes from 0x80 up are copied as they are). Exact for the word as a whole.
bool needs_escape(const char* at) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
  return (below_space | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\'))) != 0;
}

}  // namespace

JsonWriter::JsonWriter(std::size_t expected, AnswerPieces pieces) : pieces_(std::move(pieces)) {
  if (pieces_) {
    // Room for a piece and the longest of most lines after it: the one buffer is reused.
    full_ = kPiece;
    out_.reserve(std::min(expected, kPiece + kPiece / 4));
    return;
  }
  out_.reserve(expected);
  // A long answer is tens of megabytes written once from start to end.
  memory::advise_huge_pages(out_);
}

void JsonWriter::pass_on() {
  pieces_(out_);
  out_.clear();
}

void JsonWriter::written(std::string json) {
  if (!pieces_) {
    out_.append(json);
    return;
  }
  if (!out_.empty()) pass_on();
  pieces_(json);
}

void JsonWriter::number(std::size_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  if (out_.size() >= full_) pass_on();
}

void JsonWriter::signed_number(std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  if (out_.size() >= full_) pass_on();
}

void JsonWriter::string(std::string_view text) {
  out_.push_back('"');
  string_part(text);
  out_.push_back('"');
  if (out_.size() >= full_) pass_on();
}

void JsonWriter::string_part(std::string_view text) {
  if (!text::is_utf8(text)) {
    // Rare: the encoder's own replacement of invalid bytes, so the text stays identical.
    const std::string encoded = encode(Json(std::string(text)));
    out_.append(encoded, 1, encoded.size() - 2);
    if (out_.size() >= full_) pass_on();
    return;
  }
  // Escaped as the JSON library escapes: quote, backslash and control characters only,
  // every other byte (DEL and multi-byte characters included) as it is.
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Eight bytes at a time while none needs an escape: most of a line is plain text.
    while (i + 8 <= text.size() && !needs_escape(text.data() + i)) i += 8;
    if (i >= text.size()) break;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (kEscapeExtra[byte] == 0) continue;
    out_.append(text.data() + run, i - run);
    run = i + 1;
    switch (byte) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\b': out_.append("\\b"); break;
      case '\f': out_.append("\\f"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '\t': out_.append("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
        out_.append(escape, sizeof escape);
      }
    }
  }
  out_.append(text.data() + run, text.size() - run);
  if (out_.size() >= full_) pass_on();
}

}  // namespace commands
