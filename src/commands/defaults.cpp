#include "commands/defaults.hpp"

#include "commands/registry.hpp"

namespace commands {

const std::vector<PrefixChoice>& branch_prefixes() {
  static const std::vector<PrefixChoice> prefixes{
      {"build", "Packaging and dependencies"},
      {"chore", "Housekeeping with no visible effect"},
      {"ci", "Build and automation"},
      {"docs", "Documentation only"},
      {"feat", "A new capability"},
      {"fix", "A defect repaired"},
      {"hotfix", "A defect repaired urgently, against a release"},
      {"nit", "A small tidy nobody needs to review closely"},
      {"perf", "Faster, with no change in behaviour"},
      {"refactor", "Restructuring, with no change in behaviour"},
      {"release", "Preparing a version"},
      {"revert", "Undoing an earlier change"},
      {"spike", "Finding something out; the code is not meant to survive"},
      {"style", "Formatting and whitespace, with no change in behaviour"},
      {"test", "Tests only"},
  };
  return prefixes;
}

void to_json(Json& json, const PrefixChoice& choice) {
  json = Json{{"name", choice.name}, {"explanation", choice.explanation}};
}

namespace {

// The hook-path commands read no argument: whatever the request holds, the answer is fixed.
Answer worktree_hook_path(Call&) { return Json(default_worktree_hook_path); }
Answer worktree_move_hook_path(Call&) { return Json(default_worktree_move_hook_path); }
Answer worktree_flatten_hook_path(Call&) { return Json(default_worktree_flatten_hook_path); }
Answer worktree_before_flatten_hook_path(Call&) { return Json(default_worktree_before_flatten_hook_path); }
Answer worktree_remove_hook_path(Call&) { return Json(default_worktree_remove_hook_path); }

Answer prefixes(Call&) {
  Json list = Json::array();
  for (const auto& choice : branch_prefixes()) list.push_back(choice);
  return list;
}

}  // namespace

VELMOR_COMMAND(default_worktree_hook_path, worktree_hook_path);
VELMOR_COMMAND(default_worktree_move_hook_path, worktree_move_hook_path);
VELMOR_COMMAND(default_worktree_flatten_hook_path, worktree_flatten_hook_path);
VELMOR_COMMAND(default_worktree_before_flatten_hook_path, worktree_before_flatten_hook_path);
VELMOR_COMMAND(default_worktree_remove_hook_path, worktree_remove_hook_path);
VELMOR_COMMAND(branch_prefixes, prefixes);

}  // namespace commands
