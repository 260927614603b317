// The worktrees of a repository as `git worktree list --porcelain -z` reports them, and
// what is uncommitted in each. Records are plain values produced fresh by every call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "git/runner.hpp"
#include "changes/status.hpp"

namespace git {
class Repository;
}

namespace git::worktrees {

// One worktree of the repository, as `git worktree list` reports it.
struct Worktree {
  std::string path;                   // absolute, as git printed it
  std::optional<std::string> branch;  // without refs/heads/; none when detached or bare
  std::string head;                   // empty for the bare entry
  bool is_main = false;               // the first record git listed
  bool is_locked = false;
  std::optional<std::string> lock_reason;
  bool is_bare = false;
  bool is_prunable = false;

  bool operator==(const Worktree&) const = default;
};

// Reads the raw output of `git worktree list --porcelain -z`. Never fails: malformed input
// only gives fewer or emptier records.
std::vector<Worktree> parse_worktree_list(std::string_view raw);

runtime::Task<Result<std::vector<Worktree>>> worktrees(const Repository& repo);

// Camel-case keys in field order; every key present.
void to_json(nlohmann::ordered_json& out, const Worktree& worktree);

// Local branch names no listed worktree has checked out, in git's order.
runtime::Task<Result<std::vector<std::string>>> branches_without_a_worktree(const Repository& repo);

}  // namespace git::worktrees
