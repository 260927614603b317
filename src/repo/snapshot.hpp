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

#include "merge/operations.hpp"
#include "git/runner.hpp"
#include "changes/status.hpp"

namespace git::snapshot {

// The branch a ref stands for, from its full name and, for a symbolic ref, its target:
// refs/heads/x is x, refs/remotes/origin/x is x, refs/remotes/<remote>/x keeps its
// remote's prefix, and a remote's symbolic HEAD is no branch at all.
std::optional<std::string> branch_name_of(std::string_view refname, std::string_view symref);

// The number of distinct branch names among `for-each-ref` lines of the form
// "<refname>\t<symref>" (the symref empty for an ordinary ref; ref names hold no tab).
std::size_t count_branches(const std::vector<std::string>& lines);

}  // namespace git::snapshot
