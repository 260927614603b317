/*
 * Cuts a line at each U+001F into views of the caller's text, so two separators give three fields,
 * empty ones included.
 */
#include "history/fields.hpp"

namespace git::history {

std::vector<std::string_view> unit_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find('\x1f', start);
    if (end == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace git::history
