// Cuts a child's output into the lines a setup log shows: a line ends at a line feed, which
// is not part of it, nor is a carriage return right before it; a last line without a line
// feed still counts. Bytes that are not UTF-8 become U+FFFD, so no line is ever dropped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace git::setup {

// A line that grows past this without a line feed is given out in pieces of this size,
// so a child that never ends a line cannot make the reader hold all it writes.
inline constexpr std::size_t kLongestLine = 1024 * 1024;

// Takes the complete lines off the front of `pending` (every line when `ended`), leaving
// the unfinished rest.
std::vector<std::string> take_lines(std::string& pending, bool ended);

}  // namespace git::setup
