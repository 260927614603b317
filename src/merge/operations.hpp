// Operations that git can leave part-way, waiting on a person: which one is stopped in a
// repository (read from git's marker files) and which paths are conflicted. Everything is
// read afresh on each call; nothing here keeps state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/runner.hpp"

namespace git {
class Repository;
}

namespace git::operations {

// An operation git is part-way through and waiting on a person to finish, told apart by
// the file git leaves behind (that is what git itself reads to decide which --continue
// is valid).
enum class StoppedOperation : unsigned char { Merge, Rebase, CherryPick, Revert };

// "merge", "rebase", "cherryPick", "revert".
std::string_view wire_name(StoppedOperation operation);

// The git command word: "merge", "rebase", "cherry-pick", "revert".
std::string_view git_command(StoppedOperation operation);

// The first marker found in the git directory, in the order rebase, merge, cherry-pick,
// revert; none when nothing is stopped. Reads the file system only; never fails.
std::optional<StoppedOperation> stopped_operation(const Repository& repo);

// The conflicted paths, relative to the root, in git's order (lossily decoded). Only a
// failure to run git is an error; git's exit code is not looked at.
runtime::Task<Result<std::vector<std::string>>> conflicted_paths(const Repository& repo);

}  // namespace git::operations
