// The worktree list reader never fails: any output gives records with a path, at most one
// of them main, and the main one first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "worktrees/list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto listed = git::worktrees::parse_worktree_list(std::string_view(reinterpret_cast<const char*>(data), size));
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (listed[i].path.empty()) std::abort();
    if (listed[i].is_main && i != 0) std::abort();
    if (listed[i].lock_reason && !listed[i].is_locked) std::abort();
  }
  return 0;
}
