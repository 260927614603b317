// Splits one line of a `for-each-ref` format whose atoms are joined by the unit separator
// (U+001F), keeping empty fields. The views point into the line.
#pragma once

#include <string_view>
#include <vector>

namespace git::branches {

inline constexpr char unit_separator = '\x1f';

inline std::vector<std::string_view> unit_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(unit_separator, start);
    if (end == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace git::branches
