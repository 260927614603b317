// Text lengths as the interface's strings count them: in UTF-16 code units. Answers that the
// interface slices by position (status paths, a list's texts as columns) give their lengths so.
#pragma once

#include <cstddef>
#include <string_view>

namespace text {

// How many UTF-16 code units valid UTF-8 text decodes to: one per character, two for a
// character beyond the first plane (four bytes in UTF-8).
inline std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

}  // namespace text
