// Reading a columns answer back in tests: one side's lines, `count` of them joined by line feeds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline std::vector<std::string> column_lines(const std::string& text, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = i + 1 == count ? text.size() : text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}
