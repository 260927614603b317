// A rebase cut short (the program running it killed) in a state git itself can neither
// continue nor abort: its folder holds only part of what git writes before it starts, or
// the branch is already checked out again while the folder remains. Told apart from the
// files alone; cleared by putting the changes git set aside (its autostash) back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "git/repository.hpp"

namespace git::operations {

// What such a rebase left behind.
struct CutShortRebase {
  std::filesystem::path folder;         // <git dir>/rebase-merge or rebase-apply
  std::optional<std::string> autostash;  // the commit holding the uncommitted changes git set aside
};

// The rebase folder, when it is one git cannot continue or abort: git reads the branch, the
// commit it rebases onto and the one it started from out of it, and while a rebase is under
// way HEAD is detached; a folder that lacks one of those files, or beside a HEAD that names
// a branch again, is what a killed start or finish leaves. `git am`'s folder is not one.
std::optional<CutShortRebase> cut_short_rebase(const Repository& repo);

// The refusal of a command that would answer success with such a rebase still there.
std::optional<GitError> refuse_while_cut_short(const Repository& repo);

// Puts the autostash back and removes the folder. The changes are applied (staged ones
// staged again) when the working tree is clean at the commit they were set aside from;
// otherwise they go to the stash list, and the answer is the sentence that says so.
runtime::Task<Result<std::optional<std::string>>> clear_cut_short(const Repository& repo, CutShortRebase rebase);

// A rebase killed in a pick can have written a file of the commit it picked to the working
// tree but not yet to the index; git's abort then refuses to reset over that "untracked"
// file. Removes each such file whose bytes are, or begin, the bytes of that path in one of
// the commits being rebased (so nothing in it is lost: the abort writes the branch's
// version back), and leaves every other file. Answers whether it removed one.
runtime::Task<Result<bool>> clear_interrupted_pick(const Repository& repo);

}  // namespace git::operations
