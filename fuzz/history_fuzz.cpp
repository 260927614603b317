// The log and blame readers: any byte string, decoded as git's output is, must give
// records or (the log only) an unexpected-output error, never a crash; records keep their
// invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "base/text.hpp"
#include "history/blame.hpp"
#include "history/log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string decoded = text::lossy(std::string_view(reinterpret_cast<const char*>(data), size));

  if (auto commits = git::history::parse_log(decoded)) {
    for (const auto& commit : *commits) {
      if (commit.hash.empty() || commit.hash.find_first_not_of("0123456789abcdef") != std::string::npos) std::abort();
      if (commit.body != text::trim(commit.body)) std::abort();
      for (const auto& parent : commit.parent_hashes) {
        if (parent.empty() || text::has_white_space(parent)) std::abort();
      }
    }
  } else if (!std::holds_alternative<git::GitError::UnexpectedOutput>(commits.error().value)) {
    std::abort();
  }

  std::size_t contents = 0;
  for (char c : decoded) contents += c == '\t';
  const auto lines = git::blame::parse_blame(decoded);
  if (lines.size() > contents) std::abort();
  for (const auto& line : lines) {
    if (line.commit_hash.size() != 40 || line.short_hash != line.commit_hash.substr(0, 8)) std::abort();
    if (line.text.find('\n') != std::string::npos) std::abort();
    if (line.is_uncommitted != (line.commit_hash == std::string(40, '0'))) std::abort();
  }
  return 0;
}
