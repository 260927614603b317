// Fixed answers the interface asks for: where hooks are published when nobody says
// otherwise, and the branch-name prefixes offered when a branch is created.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace commands {

// Paths relative to a repository's top folder.
inline constexpr std::string_view default_worktree_hook_path = ".velmor/hooks/post-worktree-create";
inline constexpr std::string_view default_worktree_move_hook_path = ".velmor/hooks/post-worktrees-setup";
inline constexpr std::string_view default_worktree_flatten_hook_path = ".velmor/hooks/post-worktrees-flatten";
inline constexpr std::string_view default_worktree_before_flatten_hook_path = ".velmor/hooks/pre-worktrees-flatten";
inline constexpr std::string_view default_worktree_remove_hook_path = ".velmor/hooks/pre-worktree-remove";

// One branch-name prefix with its one-line explanation.
struct PrefixChoice {
  std::string_view name;
  std::string_view explanation;
};

// The fifteen prefixes, always all of them, in their fixed order.
const std::vector<PrefixChoice>& branch_prefixes();

void to_json(nlohmann::ordered_json& json, const PrefixChoice& choice);

}  // namespace commands
