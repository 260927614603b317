// Working with an operation git has stopped part-way (merge, rebase, cherry-pick, revert):
// running git lines that may stop for conflicts, continuing and aborting, bringing another
// branch in, and putting resolved files back into conflict. Nothing is kept between calls:
// every answer comes from git's markers and index as they are at that moment. The
// commands continue_stopped_operation, abort_stopped_operation, integrate_branch and
// reopen_conflicts register themselves from stopped.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merge/operations.hpp"
#include "git/repository.hpp"

namespace git::operations {

// What happened to a command that may legitimately stop for a person: a conflict is an
// outcome the merge tool exists to handle, so it is reported rather than thrown.
enum class OperationOutcome : std::uint8_t { Completed, Conflicted };

std::string_view wire_name(OperationOutcome outcome);

// How another branch's work is brought into this one.
enum class IntegrationMethod : std::uint8_t { Merge, Squash, Rebase };

std::optional<IntegrationMethod> integration_method_from_wire(std::string_view name);

// Runs `git <args>` in the root. Exit 0 is Completed; a non-zero exit is Conflicted while
// unmerged paths exist or a merge or rebase remains part-way, otherwise git's own failure
// (local changes in the way, a lock) is the error.
runtime::Task<Result<OperationOutcome>> run_stoppable(const Repository& repo, std::vector<std::string> args);

// Refuses the paths git cannot re-create a conflict for: neither unmerged nor carrying
// resolve-undo information in the index.
runtime::Task<Result<void>> refuse_unknown_conflicts(const Repository& repo, std::vector<std::string> paths);

// Puts the paths back to the conflicts git recorded for them (`git checkout --merge`).
// Refuses paths git cannot re-create a conflict for (neither unmerged nor carrying
// resolve-undo information), since checking those out would silently drop their edits.
runtime::Task<Result<void>> reopen_conflicts(const Repository& repo, std::vector<std::string> paths);

// Carries a stopped operation on without ever opening an editor.
runtime::Task<Result<OperationOutcome>> continue_stopped_operation(const Repository& repo);

// Aborts whatever is stopped; answers which operation that was, or none.
runtime::Task<Result<std::optional<StoppedOperation>>> abort_stopped_operation(const Repository& repo);

// Fetches quietly (its failure ignored), then merges, squashes or rebases onto `branch`.
// A branch name beginning with "-" is refused: git would read it as an option.
runtime::Task<Result<OperationOutcome>> integrate_branch(const Repository& repo, std::string branch,
                                                          IntegrationMethod method);

}  // namespace git::operations
