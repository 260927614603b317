// Which files changed: in one commit, between two revisions, and since a revision up to the
// working tree. Repository reads of `git diff --name-status` and `git diff-tree`, parsed
// into FileStatus records; nothing is kept between calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "git/repository.hpp"
#include "git/runner.hpp"
#include "changes/status.hpp"

namespace git::history {

// Revisions go to git after --end-of-options; one that begins with '-' is refused first
// (arguments::refuse_option_like).

// The files `hash` changed against its parents (a root commit lists none), in git's order.
// A hash that names no commit answers git's error.
runtime::Task<Result<std::vector<status::FileStatus>>> changed_files_in_commit(const Repository& repo,
                                                                               std::string hash);

// The files that differ between two revisions, `from` to `to`, in git's order.
runtime::Task<Result<std::vector<status::FileStatus>>> changed_files_between(const Repository& repo,
                                                                             std::string from,
                                                                             std::string to);

// The files the index changed against HEAD (what a commit would record).
runtime::Task<Result<std::vector<status::FileStatus>>> changed_files_staged(const Repository& repo);

// The tracked files whose working-tree content differs from `base` (commits since it and
// uncommitted changes together; untracked files do not appear).
runtime::Task<Result<std::vector<status::FileStatus>>> changed_files_since(const Repository& repo,
                                                                           std::string base);

}  // namespace git::history
