#include "base/excerpt.hpp"

#include "base/text.hpp"

namespace text {

std::string excerpt(std::string_view bytes, std::size_t length) {
  // Enough bytes for the characters kept (four at most each), decoded, then cut at a
  // character's start.
  const bool cut_before = bytes.size() > length * 4;
  std::string shown = lossy(bytes.substr(0, length * 4));
  std::size_t at = 0;
  for (std::size_t kept = 0; at < shown.size(); ++at) {
    if ((static_cast<unsigned char>(shown[at]) & 0xC0) == 0x80) continue;
    if (kept++ == length) break;
  }
  if (at >= shown.size() && !cut_before) return shown;
  shown.resize(at);
  return shown + "…";
}

}  // namespace text
