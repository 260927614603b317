// The branch changes: create, rename, publish, switch and delete, locally and on a remote,
// and the removal of branches that have landed. Each runs its git lines one after another
// and undoes nothing on failure.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "git/repository.hpp"

namespace git::branches {

// `git fetch --quiet` (its outcome ignored, so an offline machine still branches), then
// `git switch --create <name> --no-track <start_point>`: checked out, with no upstream.
runtime::Task<Result<void>> create_branch(const Repository& repo, std::string name, std::string start_point);

// `git branch -m`: the upstream setting follows; the remote branch keeps its old name.
runtime::Task<Result<void>> rename_branch(const Repository& repo, std::string from, std::string to);

// Pushes the branch under its own name and makes that its upstream.
runtime::Task<Result<void>> publish_branch(const Repository& repo, std::string branch, std::string remote);

// `git checkout <name> --`: the name is only ever a branch, never a path to restore; a name
// that exists only on "origin" gets a local tracking branch by git's own rule.
runtime::Task<Result<void>> switch_branch(const Repository& repo, std::string name);

// `git branch -d` (or -D with `force`).
runtime::Task<Result<void>> delete_branch(const Repository& repo, std::string name, bool force);

// Deletes the branch on the remote; one the remote says is already gone counts as deleted,
// and its stale remote-tracking ref is dropped.
runtime::Task<Result<void>> delete_remote_branch(const Repository& repo, std::string remote, std::string branch);

// Fails, with a sentence saying why, when `branch` is the remote's default branch (the one
// its HEAD names, asked of the remote itself, or as the last fetch recorded it when the
// remote cannot be reached): everyone who clones or opens the repository starts from it,
// and only some servers refuse to delete it.
runtime::Task<Result<void>> refuse_deleting_remote_default(const Repository& repo, std::string remote,
                                                           std::string branch);

// Whether `name` is the branch `trunk` stands for: the trunk itself, or, for a trunk with a
// '/' ("origin/main"), the part after its first '/'.
bool names_trunk(std::string_view name, std::string_view trunk);

// The branch names nothing may delete on its own account: each of `trunks` (as `names_trunk`
// reads them) and the remote's default branch. A stack or a merged pull request can list
// the trunk as a layer or a head; deleting it there would take the trunk off the remote too.
runtime::Task<std::unordered_set<std::string>> protected_branches(const Repository& repo, std::string remote,
                                                                  std::vector<std::string> trunks);

// After a stack or chain merged: each name except the checked-out branch and the protected
// ones (`protected_branches` of `trunks`) is deleted on the remote and then locally with
// force; answers the names for which either deletion worked. Never fails.
runtime::Task<std::vector<std::string>> remove_landed_branches(const Repository& repo, std::string remote,
                                                               std::vector<std::string> branches,
                                                               std::vector<std::string> trunks);

}  // namespace git::branches
