/*
 * Answers whether an edit may start, as a success or as an error whose message is ready to show.
 * The wider check looks for a stopped operation first and then hands over to the conflict check,
 * so a stopped merge with conflicts is reported as the merge.
 */
#include "history/edit_guards.hpp"

#include <set>

#include "merge/operations.hpp"

namespace git::edits {

runtime::Task<Result<void>> refuse_over_conflicts(const Repository& repo) {
  auto conflicted = co_await repo.conflicted_paths();
  if (!conflicted) co_return std::unexpected(conflicted.error());
  const std::set<std::string>& paths = *conflicted;
  if (paths.empty()) co_return Result<void>{};
  // One path is named, while several are counted, as in "3 files still have conflicts".
  co_return std::unexpected(GitError::message(
      paths.size() == 1 ? *paths.begin() + " still has conflicts. Resolve them first."
                        : std::to_string(paths.size()) + " files still have conflicts. Resolve them first."));
}

runtime::Task<Result<void>> refuse_while_stopped(const Repository& repo) {
  if (const auto stopped = operations::stopped_operation(repo)) {
    co_return std::unexpected(GitError::message("A " + std::string(operations::git_command(*stopped)) +
                                                " is stopped here. Finish or abort it first."));
  }
  co_return co_await refuse_over_conflicts(repo);
}

}  // namespace git::edits
