// Staging the window does on its own (files it finds changed), as against a tick of the
// user's: it never takes a path git holds in conflict. Its list comes from a status read
// earlier, and git run beside the window (a rebase or merge in a terminal) may have stopped
// on a conflict since; `git add` of such a path marks it resolved, markers and all.
#pragma once

#include <string>
#include <vector>

#include "git/repository.hpp"

namespace git::staging {

// Stages the paths that neither are nor hold (as a folder) a conflicted entry as the index
// stands just before the staging; the others stay as they are.
runtime::Task<Result<void>> stage_keeping_conflicts(const Repository& repo, std::vector<std::string> paths);

}  // namespace git::staging
