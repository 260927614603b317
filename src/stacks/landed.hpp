// What is removed after a stack merge the forge accepted. The merge finishes on the forge
// after the tool returns, so a branch goes only once its pull request reads as merged and
// its local tip is on the remote: deleting the head of a request still open would close it,
// and force-deleting a tip the remote lacks would lose commits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime.hpp"

namespace stacks {

// A head branch that a merge may have landed, with its pull request's number when known.
struct Landing {
  std::string head;
  std::optional<std::uint64_t> number;
};

// Reads the merged pull requests again, keeps the landings confirmed merged whose local
// tip (if there is a local branch) is contained in a remote-tracking ref of "origin", and
// removes those on "origin" and locally, never `trunks` nor the remote's default branch;
// answers the names removed. Never fails.
runtime::Task<std::vector<std::string>> remove_confirmed_landings(std::filesystem::path root,
                                                                   std::vector<Landing> landings,
                                                                   std::vector<std::string> trunks);

}  // namespace stacks
