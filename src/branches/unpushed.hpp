// Work a local branch holds that exists nowhere else. git's ahead count says nothing for a
// branch without an upstream or whose upstream is gone, and a merged change says nothing of
// commits made after it merged; this counts them, so the keep rule holds such a branch back.
// Read from git on every call.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "branches/pruning.hpp"
#include "git/repository.hpp"

namespace git::branches {

// Head branch name to the head commits of its merged changes.
using MergedHeads = std::map<std::string, std::vector<std::string>>;

// Per tip, how many commits of `graph` (lines of `rev-list --parents`: a commit, then its
// parents) it reaches through parents inside the graph. A tip outside the graph reaches none.
std::vector<std::uint64_t> commits_reached(const std::vector<std::string>& graph,
                                           const std::vector<std::string>& tips);

// A history the caller walked already: `rev-list --parents` lines over every local branch,
// every remote-tracking ref and the trunk, and the commits of what the count leaves out (every
// remote-tracking ref, the trunk, the local branch a remote trunk names).
struct WalkedHistory {
  std::string lines;
  std::vector<std::string> held;
};

// The lines of `walk` (as in WalkedHistory) of the commits that none of `held` reaches: what
// `rev-list --parents <tips> --not <held>` lists, for any tips inside the walk.
std::vector<std::string> commits_not_held(std::string_view walk, const std::vector<std::string>& held);

// Sets `unpushed_commits` of every branch the keep rule does not already hold for being
// current, the trunk or checked out elsewhere:
// - a branch with a merged change: the commits its tip has beyond the change's head (none
//   when the tip is that head or behind it); with no head known here, as the next case;
// - any other branch: the commits that no remote-tracking ref and not the trunk hold, or
//   git's ahead count when that is larger. The local branch a remote trunk names counts as
//   holding its commits, since the keep rule never offers it.
// Fails only when git cannot be started; a git refusal leaves the counts as they were. With a
// walked history the commits come from there rather than from a walk of their own.
runtime::Task<Result<void>> count_unpushed(const Repository& repo, std::vector<github::pruning::BranchDetail>& details,
                                           std::string trunk, const github::pruning::ChangeNumbers& merged,
                                           const MergedHeads& merged_heads, const WalkedHistory* walked = nullptr);

}  // namespace git::branches
