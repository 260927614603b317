// Moving changes between the working tree and the index, whole files or selected lines,
// and throwing working-tree changes away. Every path an interface hands in is taken
// literally (never as a glob). Free functions over a Repository built per call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "changes/patch.hpp"
#include "git/repository.hpp"

namespace git::staging {

// `git add` of the paths.
runtime::Task<Result<void>> stage(const Repository& repo, std::vector<std::string> paths);

// Puts the paths' index entries back to HEAD (out of the index when there is no commit).
runtime::Task<Result<void>> unstage(const Repository& repo, std::vector<std::string> paths);

// Puts tracked paths back to HEAD in index and working tree (both paths of a staged
// rename) and deletes untracked ones; refuses a folder that holds a repository of its own.
runtime::Task<Result<void>> discard(const Repository& repo, std::vector<std::string> paths);

// Line selections: positions into the old and new versions the file's diff compares.
runtime::Task<Result<void>> stage_lines(const Repository& repo, std::string path, patch::Selection old_lines,
                                        patch::Selection new_lines);
runtime::Task<Result<void>> unstage_lines(const Repository& repo, std::string path, patch::Selection old_lines,
                                          patch::Selection new_lines);
runtime::Task<Result<void>> discard_lines(const Repository& repo, std::string path, patch::Selection old_lines,
                                          patch::Selection new_lines);

// Fails when a patch of the file's lines would write the wrong form: git converts it with
// something these lines cannot reproduce (a content filter, ident, an encoding), or, for a
// patch applied to the working tree (`discarding`), git's rewrite of the whole file on the
// way out would change line ends the user did not select.
runtime::Task<Result<void>> refuse_converted(const Repository& repo, std::string path,
                                             const patch::WorkingCopy& working, bool discarding);

}  // namespace git::staging
