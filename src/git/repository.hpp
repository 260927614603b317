// The handle through which every module works on one repository folder: the root as the
// caller gave it and a runner for `git`. Built per call, caches nothing, never checks the
// folder. Module-specific operations live in their own modules as free functions taking
// a Repository.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "git/runner.hpp"

namespace git {

namespace identity {
enum class IdentityScope { Repository, Global };
}

class Repository {
 public:
  explicit Repository(std::filesystem::path root) : path(std::move(root)) {}

  // Runs git in the root (shorthands for runner.run / runner.run_allowing_failure).
  runtime::Task<Result<Output>> git(std::vector<std::string> args, runner::RunOptions options) const;
  runtime::Task<Result<Output>> git_allowing_failure(std::vector<std::string> args, runner::RunOptions options) const;
  // Without options: overloads rather than `= {}`, for the reason GitRunner's are.
  runtime::Task<Result<Output>> git(std::vector<std::string> args) const {
    return git(std::move(args), runner::RunOptions{});
  }
  runtime::Task<Result<Output>> git_allowing_failure(std::vector<std::string> args) const {
    return git_allowing_failure(std::move(args), runner::RunOptions{});
  }

  runtime::Task<Result<std::optional<std::string>>> current_branch() const;
  runtime::Task<Result<std::optional<std::string>>> merge_base(std::string a, std::string b) const;
  runtime::Task<Result<std::optional<std::string>>> config_value(std::vector<std::string> scope,
                                                                 std::string key) const;
  runtime::Task<Result<void>> write_config(identity::IdentityScope scope, std::string key, std::string value) const;

  // The paths the index holds in conflict (unmerged), each once, sorted. The index alone
  // answers: no working-tree file is looked at.
  runtime::Task<Result<std::set<std::string>>> conflicted_paths() const;

  // Fails unless the root is a folder of a git repository: "<root> does not exist",
  // "<root> is not a git repository". For commands whose git runs would otherwise read a
  // missing repository as an empty one and report success.
  runtime::Task<Result<void>> require() const;

  std::filesystem::path git_dir() const;
  bool is_merging() const;
  bool is_rebasing() const;

  std::filesystem::path path;
  runner::GitRunner runner{"git"};
};

}  // namespace git
