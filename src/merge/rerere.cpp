#include "merge/rerere.hpp"

#include <algorithm>
#include <filesystem>

#include "git/arguments.hpp"
#include "merge/merge.hpp"
#include "merge/operations.hpp"
#include "merge/stopped.hpp"

namespace git::rerere {

runtime::Task<Result<bool>> is_enabled(const Repository& repo) {
  // --type=bool reads "True", "yes", "on", "1" as git itself does and prints true/false.
  std::vector<std::string> args{"config", "--type=bool", "--get", "rerere.enabled"};
  auto value = co_await repo.git_allowing_failure(std::move(args));
  if (!value) co_return std::unexpected(value.error());
  if (value->code == 0) co_return value->text() == "true";
  // Exit 1 is an unset key; any other failure (a value git cannot read as a boolean)
  // counts as off.
  if (value->code != 1) co_return false;
  std::vector<std::string> path_args{"rev-parse", "--git-path", "rr-cache"};
  auto cache = co_await repo.git_allowing_failure(std::move(path_args));
  if (!cache) co_return std::unexpected(cache.error());
  if (cache->code != 0) co_return false;
  std::filesystem::path folder = cache->text();
  if (folder.is_relative()) folder = repo.path / folder;
  std::error_code error;
  co_return std::filesystem::is_directory(folder, error);
}

runtime::Task<Result<RerereState>> rerere_state(const Repository& repo) {
  RerereState state;
  auto enabled = co_await is_enabled(repo);
  if (!enabled) co_return std::unexpected(enabled.error());
  if (!*enabled) co_return state;
  state.is_enabled = true;

  std::vector<std::string> args{"rerere", "remaining"};
  auto remaining = co_await repo.git_allowing_failure(std::move(args));
  if (!remaining) co_return std::unexpected(remaining.error());
  auto conflicted = co_await operations::conflicted_paths(repo);
  if (!conflicted) co_return std::unexpected(conflicted.error());
  if (remaining->code != 0) {
    // Without git's answer nothing can be said to be settled: every conflict still waits.
    state.remaining = std::move(*conflicted);
    co_return state;
  }
  state.remaining = remaining->lines();
  for (std::string& path : *conflicted) {
    if (std::find(state.remaining.begin(), state.remaining.end(), path) == state.remaining.end()) {
      state.replayed.push_back(std::move(path));
    }
  }
  co_return state;
}

runtime::Task<Result<void>> forget_resolution(const Repository& repo, std::string path) {
  if (auto refusal = arguments::path_refusal(path)) co_return std::unexpected(GitError::message(*refusal));
  // Checked before forgetting: once forgotten, a refused reopen could not bring it back.
  std::vector<std::string> asked{path};
  auto known = co_await operations::refuse_unknown_conflicts(repo, std::move(asked));
  if (!known) co_return std::unexpected(known.error());

  std::vector<std::string> forget{"rerere", "forget", "--", path};
  auto forgotten = co_await repo.git(std::move(forget), arguments::literal_paths());
  if (!forgotten) co_return std::unexpected(forgotten.error());
  std::vector<std::string> paths{std::move(path)};
  co_return co_await operations::reopen_conflicts(repo, std::move(paths));
}

}  // namespace git::rerere
