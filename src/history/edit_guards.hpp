// Checks that run before a history edit or a stash restore touches anything: a git line
// refused because of conflicts already in the working copy would otherwise read as a stop
// for new conflicts, and a rebase over a stopped operation only fails half-way.
#pragma once

#include "git/repository.hpp"
#include "git/runner.hpp"

namespace git::edits {

// Fails, naming how many, while any path is unmerged.
runtime::Task<Result<void>> refuse_over_conflicts(const Repository& repo);

// Fails while git has a merge, rebase, cherry-pick or revert stopped, or any path unmerged.
runtime::Task<Result<void>> refuse_while_stopped(const Repository& repo);

}  // namespace git::edits
