// Porcelain v2 and name-status readers: any byte string, split at NUL as git's -z output
// is, must give records or an unexpected-output error, never a crash; records keep their
// invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "changes/status.hpp"
#include "base/text.hpp"

using git::status::ChangeKind;

// Cuts the input into pieces once and gives the same list to both readers, so each input tries
// both formats; a broken rule aborts, which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string decoded = text::lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= decoded.size()) {
    std::size_t end = decoded.find('\0', start);
    if (end == std::string::npos) end = decoded.size();
    // Empty pieces are dropped: "a\0\0b" has ends at 1, 2 and 4 and yields only "a" and "b"; start
    // then becomes 5, past the size of 4, and the loop stops.
    if (end > start) pieces.push_back(decoded.substr(start, end - start));
    start = end + 1;
  }
  if (auto parsed = git::status::parse(pieces)) {
    for (const auto& status : *parsed) {
      if (status.path.empty()) std::abort();
      const bool unmerged = status.index_change == ChangeKind::Unmerged && status.worktree_change == ChangeKind::Unmerged;
      // One direction only: a record may be Unmerged on both sides without a conflict set.
      if (status.conflict && !unmerged) std::abort();
      const bool untracked = status.index_change == ChangeKind::Untracked;
      if (untracked != (status.worktree_change == ChangeKind::Untracked)) std::abort();
    }
  } else if (!std::holds_alternative<git::GitError::UnexpectedOutput>(parsed.error().value)) {
    std::abort();
  }
  // This reader returns a plain list with no error to inspect, so bad input can only show in the
  // record count and fields.
  const auto listed = git::history::parse_name_status(pieces);
  if (listed.size() > pieces.size()) std::abort();
  for (const auto& status : listed) {
    if (status.worktree_change != ChangeKind::Unmodified || status.conflict) std::abort();
  }
  return 0;
}
