// The repository snapshot: everything the main window needs in one call (branch, file
// statuses, stopped operation, stash, branch and worktree counts), read by five
// concurrent git runs so that one answer cannot straddle a change on disk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "git/operations.hpp"
#include "git/runner.hpp"
#include "git/status.hpp"

namespace git::snapshot {

// The branch a ref stands for, from its full name and, for a symbolic ref, its target:
// refs/heads/x is x, refs/remotes/origin/x is x, refs/remotes/<remote>/x keeps its
// remote's prefix, and a remote's symbolic HEAD is no branch at all.
std::optional<std::string> branch_name_of(std::string_view refname, std::string_view symref);

// The number of distinct branch names among `for-each-ref` lines of the form
// "<refname>\t<symref>" (the symref empty for an ordinary ref; ref names hold no tab).
std::size_t count_branches(const std::vector<std::string>& lines);

}  // namespace git::snapshot

namespace commands {

// Everything the main window needs in one call.
struct RepositorySnapshot {
  std::string root;  // as given
  std::optional<std::string> branch;
  std::vector<git::status::FileStatus> statuses;
  bool is_merging = false;
  bool is_rebasing = false;
  std::optional<git::operations::StoppedOperation> stopped;
  std::size_t stash_count = 0;
  std::size_t branch_count = 0;
  std::size_t worktree_count = 0;  // every listed worktree but the main one
  bool is_bare = false;            // the status read failed and the root has no work tree
};

void to_json(nlohmann::ordered_json& out, const RepositorySnapshot& snapshot);

runtime::Task<git::Result<RepositorySnapshot>> repository_snapshot(std::string root);

}  // namespace commands
