// The steps conversion and flattening share to carry one checkout to another folder: its
// staged work kept as a binary patch in the temporary folder, its top-level entries renamed
// across one by one, the staged work applied again, and emptied folders tidied away. Each
// step either completes or stops with its error; none undoes an earlier one.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "base/runtime.hpp"
#include "git/runner.hpp"
#include "worktrees/journal.hpp"

namespace git {
class Repository;
}

namespace git::layout {

// Keeps the staged work of `repo` before anything moves: its staged changes as a binary
// patch in a new file of this user's only, "velmor-staged-<pid>-<nanoseconds>.patch" in the
// system temporary folder (none when nothing is staged), and its unresolved entries, which
// a patch cannot carry.
runtime::Task<Result<StagedWork>> keep_staged_work(const Repository& repo);

// Rebuilds the index of `repo` from its HEAD and puts the staged work back: the patch
// applied, then the unresolved entries in place of their paths. When git refuses, the
// error names the patch file, which is the only copy of the staged work. Run again, it
// gives the same index.
runtime::Task<Result<void>> restage(const Repository& repo, const StagedWork& staged);

// Deletes the patch file once the staged work is back; errors are ignored.
void forget_staged_work(const StagedWork& staged);

// Renames every entry of `from` to the same name in `to`, in the order the disk lists
// them, except the names in `leave`. With `replace_ds_store`, a .DS_Store already in `to`
// is deleted first. The first failure stops it and names the entry.
Result<void> move_entries(const std::filesystem::path& from, const std::filesystem::path& to,
                          const std::set<std::string>& leave, bool replace_ds_store);

// Removes .DS_Store files and empty folders below `folder`, and `folder` itself when it
// ends up empty. Symbolic links are never followed (a link is an entry like any file, so
// the folder holding it stays). Never fails.
void remove_empty_folders_under(const std::filesystem::path& folder);

}  // namespace git::layout
