// The remote's trunk and the facts about every local branch that decide whether it may be
// pruned. Read from git on every call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "branches/pruning.hpp"
#include "git/repository.hpp"

namespace git::branches {

// The remote's trunk as a remote-tracking ref ("origin/main"): what its HEAD points at, else
// <remote>/main, else <remote>/master; none when nothing is found. Fails only when git
// cannot be started.
runtime::Task<Result<std::optional<std::string>>> default_remote_branch(const Repository& repo,
                                                                        std::string remote);

// One record per local branch in git's ref-name order. Without a trunk, or with one git
// rejects, no branch counts as merged.
runtime::Task<Result<std::vector<github::pruning::BranchDetail>>> branch_details(const Repository& repo,
                                                                                 std::optional<std::string> trunk);

// Reads the lines of `for-each-ref` with the six fields ref name, HEAD, upstream, track, date
// and worktree path, and optionally the tip's commit (unit-separated); lines with fewer
// fields are skipped. Names, merged ones
// too, may be full ("refs/heads/x") or short.
std::vector<github::pruning::BranchDetail> parse_branch_details(const std::vector<std::string>& lines,
                                                                const std::vector<std::string>& merged,
                                                                std::string_view root);

// The count after the first "ahead " of an %(upstream:track) text; 0 when there is none.
std::uint64_t commits_ahead_of_upstream(std::string_view track);

}  // namespace git::branches
