#include "worktrees/output_lines.hpp"

#include <string_view>

#include "base/text.hpp"

namespace git::setup {
namespace {

std::string line_text(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return text::is_utf8(line) ? std::string(line) : text::lossy(line);
}

// Where a piece of an over-long line may end: never inside a UTF-8 sequence, which would
// turn one good character into two replacement characters.
std::size_t piece_end(std::string_view rest) {
  std::size_t end = kLongestLine;
  while (end > kLongestLine - 4 && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

std::vector<std::string> take_lines(std::string& pending, bool ended) {
  std::vector<std::string> lines;
  std::string_view rest(pending);
  for (;;) {
    const std::size_t feed = rest.find('\n');
    if (feed != std::string_view::npos && feed <= kLongestLine) {
      lines.push_back(line_text(rest.substr(0, feed)));
      rest.remove_prefix(feed + 1);
      continue;
    }
    if (rest.size() > kLongestLine) {
      const std::size_t end = piece_end(rest);
      lines.push_back(line_text(rest.substr(0, end)));
      rest.remove_prefix(end);
      continue;
    }
    break;
  }
  if (ended && !rest.empty()) {
    lines.push_back(line_text(rest));
    rest = {};
  }
  pending.erase(0, pending.size() - rest.size());
  return lines;
}

}  // namespace git::setup
