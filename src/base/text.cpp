#include "base/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace text {
namespace {

// How the sequence starting at s[i] reads: its length by the lead byte (0 for a byte that
// starts none) and how many of its bytes, from the lead on, are what they must be (at
// least one). The second byte's range is narrower after E0, ED, F0 and F4: no overlong
// forms, no surrogates, nothing past U+10FFFF.
struct Sequence {
  std::size_t length = 0;
  std::size_t matched = 1;
};

Sequence sequence_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, 1};
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1};
  }
  std::size_t k = 1;
  while (k < len && i + k < s.size()) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
    ++k;
  }
  return {len, k};
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid (a
// truncated sequence included).
std::size_t valid_sequence(std::string_view s, std::size_t i) {
  const Sequence sequence = sequence_at(s, i);
  return sequence.matched == sequence.length ? sequence.length : 0;
}

// Length of the maximal prefix of an invalid sequence at s[i] (at least one byte), so
// that each maximal invalid subpart becomes one U+FFFD as the Unicode standard advises.
std::size_t invalid_prefix(std::string_view s, std::size_t i) { return sequence_at(s, i).matched; }

std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

// The optimiser vectorises a loop only when its vector code replaces the whole loop: an inner
// loop of a fixed length is, where a loop over the whole text ran a byte at a time.
constexpr std::size_t kBlock = 64;

bool is_ascii(std::string_view bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  unsigned char high = 0;
  std::size_t i = 0;
  for (; i + kBlock <= bytes.size(); i += kBlock) {
    for (std::size_t k = 0; k < kBlock; ++k) high |= at[i + k];  // no early exit, so vectorised
  }
  // a line's text is mostly shorter than a block: eight bytes at a time
  std::uint64_t words = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, at + i, 8);
    words |= word;
  }
  for (; i < bytes.size(); ++i) high |= at[i];
  return ((words & 0x8080808080808080ull) | (high & 0x80)) == 0;
}

std::size_t count_of(std::string_view bytes, char wanted) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto byte = static_cast<unsigned char>(wanted);
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + kBlock <= bytes.size(); i += kBlock) {
    unsigned char in_block = 0;  // at most 64
    for (std::size_t k = 0; k < kBlock; ++k) in_block += at[i + k] == byte;
    count += in_block;
  }
  for (; i < bytes.size(); ++i) count += at[i] == byte;
  return count;
}

bool is_utf8(std::string_view bytes) {
  // A quick answer for plain ASCII, which most texts are.
  if (is_ascii(bytes)) return true;
  // Mostly ASCII with a few accented letters: the ASCII runs are skipped eight bytes at a time.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  for (std::size_t i = 0; i < bytes.size();) {
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & kHighBits) != 0) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    const std::size_t len = valid_sequence(bytes, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Copy the ASCII run at once: most output is plain ASCII.
    std::size_t start = i;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    out.append(bytes.substr(start, i - start));
    if (i >= bytes.size()) break;
    const std::size_t len = valid_sequence(bytes, i);
    if (len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_prefix(bytes, i);
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  // Walk forwards over leading white space.
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t len = valid_sequence(s, begin);
    if (len == 0 || !is_white_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  // Walk backwards over trailing white space, one character at a time.
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    const std::size_t len = valid_sequence(s, start);
    if (len != end - start || !is_white_space(decode_at(s, start, len))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool has_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = valid_sequence(s, i);
    if (len == 0) {
      ++i;
      continue;
    }
    if (is_white_space(decode_at(s, i, len))) return true;
    i += len;
  }
  return false;
}

std::vector<std::string_view> split_lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  // Counted first: growing the list of a long file's lines would copy it several times.
  lines.reserve(count_of(bytes, '\n') + 1);
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t feed = bytes.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, feed - start));
    start = feed + 1;
  }
  return lines;
}

bool looks_binary(std::string_view bytes) {
  return std::memchr(bytes.data(), '\0', std::min<std::size_t>(bytes.size(), 8000)) != nullptr;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::vector<std::string_view> unit_fields(std::string_view line) {
  return unit_fields(line, std::numeric_limits<std::size_t>::max());
}

std::vector<std::string_view> unit_fields(std::string_view line, std::size_t count) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = fields.size() + 1 >= count ? std::string_view::npos : line.find(unit_separator, start);
    if (end == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;  // of the current piece
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t len = valid_sequence(s, i);
    if (len == 0 || !is_white_space(decode_at(s, i, len))) {
      i += len == 0 ? 1 : len;
      continue;
    }
    if (i > start) pieces.push_back(s.substr(start, i - start));
    i += len;
    start = i;
  }
  if (s.size() > start) pieces.push_back(s.substr(start));
  return pieces;
}

std::string path_text(const std::filesystem::path& path) { return lossy(path.native()); }

}  // namespace text
