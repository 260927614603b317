// Converting a plain clone into the worktree layout and flattening the layout back into one
// clone. Each plans afresh, refuses before its first change, then runs its steps in order
// and stops at the first failure without undoing anything: what moved stays moved.
#pragma once

#include <filesystem>
#include <string>

#include "base/runtime.hpp"
#include "git/runner.hpp"
#include "worktrees/layout.hpp"

namespace git {
class Repository;
}

namespace git::layout {

// Makes the repository bare (or not), keeping `core.bare` in the per-worktree configuration
// of `dir` when the repository uses one. `dir` is a folder whose git directory is the
// repository's; `git_dir` its common git directory.
runtime::Task<Result<void>> set_bare(const std::filesystem::path& dir, const std::filesystem::path& git_dir, bool bare);

// Whether the repository of `git_dir` sets extensions.worktreeConfig. Never fails.
runtime::Task<bool> uses_worktree_config(const std::filesystem::path& git_dir);

// The repository's own checkout moves to <home>/<name>, linked worktrees outside the home
// follow it, the repository becomes bare and local addresses move with their checkouts.
runtime::Task<Result<LayoutConversion>> convert_worktree_layout(const Repository& repo, std::string trunk);

// The kept checkout moves up into the container, the others are removed (branches kept),
// the repository stops being bare and is left on the kept checkout's branch.
runtime::Task<Result<Flattening>> flatten_worktree_layout(const Repository& repo, std::string trunk);

}  // namespace git::layout
