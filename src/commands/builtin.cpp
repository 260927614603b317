/*
 * Implements the commands that need only git's version, the host's version or a built-in default,
 * and binds each to its name in a registry. Only the git version is a coroutine, since it waits
 * for a process; the rest answer directly. Failures travel as error text in the `std::expected`,
 * and successes are wrapped as JSON.
 */
#include "commands/builtin.hpp"

#include <filesystem>
#include <system_error>

#include "commands/defaults.hpp"
#include "commands/host.hpp"
#include "commands/registry.hpp"
#include "git/runner.hpp"

namespace commands {

runtime::Task<std::expected<std::string, std::string>> git_version() {
  // With an `error_code`, `current_path` reports a deleted or unreadable folder instead of
  // throwing, so the caller gets it as text like a failed git run.
  std::error_code error;
  auto here = std::filesystem::current_path(error);
  if (error) co_return std::unexpected(failed(error));
  std::vector<std::string> args{"--version"};
  auto output = co_await git::runner::GitRunner("git").run(std::move(args), here);
  if (!output) co_return std::unexpected(failed(output.error()));
  co_return output->text();
}

namespace {

// `Call` is taken by value because a coroutine's frame keeps its own copy across the `co_await`; a
// reference could outlive its target.
runtime::Task<Answer> git_version_command(Call call) {
  auto version = co_await git_version();
  if (!version) co_return std::unexpected(version.error());
  co_return Json(*version);
}

Answer app_version_command(Call& call) {
  // `call.host` is dereferenced unchecked, so the call must carry a host.
  return Json(call.host->app_version());
}

// The hook-path commands read no argument: whatever the request holds, the answer is fixed.
Answer worktree_hook_path(Call&) { return Json(default_worktree_hook_path); }
Answer worktree_move_hook_path(Call&) { return Json(default_worktree_move_hook_path); }
Answer worktree_flatten_hook_path(Call&) { return Json(default_worktree_flatten_hook_path); }
Answer worktree_before_flatten_hook_path(Call&) { return Json(default_worktree_before_flatten_hook_path); }
Answer worktree_remove_hook_path(Call&) { return Json(default_worktree_remove_hook_path); }

Answer prefixes(Call&) {
  // Started as an array so that no prefixes gives `[]`; a default `Json` would give `null`.
  Json list = Json::array();
  for (const auto& choice : branch_prefixes()) list.push_back(choice);
  return list;
}

}  // namespace

void register_commands(Registry& registry) {
  registry.add("git_version", git_version_command);
  registry.add("app_version", app_version_command);
  registry.add("default_worktree_hook_path", worktree_hook_path);
  registry.add("default_worktree_move_hook_path", worktree_move_hook_path);
  registry.add("default_worktree_flatten_hook_path", worktree_flatten_hook_path);
  registry.add("default_worktree_before_flatten_hook_path", worktree_before_flatten_hook_path);
  registry.add("default_worktree_remove_hook_path", worktree_remove_hook_path);
  registry.add("branch_prefixes", prefixes);
}

}  // namespace commands
