// The worktree commands: the list, what is uncommitted in each worktree, the branches no
// worktree has checked out, creation and removal with local addresses, the layout plan,
// conversion into the layout and flattening back, and where a moved checkout went.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "base/runtime.hpp"
#include "git/repository.hpp"
#include "changes/status.hpp"

namespace commands {
class Registry;
}

namespace commands {

// One worktree and what is uncommitted in it.
struct WorktreeChanges {
  std::string path;
  std::optional<std::string> branch;
  std::vector<git::status::FileStatus> statuses;  // empty when unreadable
  std::optional<std::string> unreadable;          // why it could not be read

  bool operator==(const WorktreeChanges&) const = default;
};

void to_json(nlohmann::ordered_json& out, const WorktreeChanges& row);

// Drops from each row the single untracked entry git reports for another worktree whose
// folder lies directly inside that row's folder ("wt/" for a worktree at <row>/wt).
void exclude_nested_worktrees(std::vector<WorktreeChanges>& rows);

// The rows of every non-bare worktree, in git's order, read concurrently.
runtime::Task<git::Result<std::vector<WorktreeChanges>>> worktree_changes(const git::Repository& repo);

}  // namespace commands

namespace worktrees {

// Adds the bodies of this folder's commands.
void register_commands(commands::Registry& registry);

}  // namespace worktrees
