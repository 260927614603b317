#include "history/edit_guards.hpp"

#include "merge/operations.hpp"

namespace git::edits {

runtime::Task<Result<void>> refuse_over_conflicts(const Repository& repo) {
  auto conflicted = co_await operations::conflicted_paths(repo);
  if (!conflicted) co_return std::unexpected(conflicted.error());
  if (conflicted->empty()) co_return Result<void>{};
  const std::size_t count = conflicted->size();
  co_return std::unexpected(GitError::message(
      count == 1 ? conflicted->front() + " still has conflicts. Resolve them first."
                 : std::to_string(count) + " files still have conflicts. Resolve them first."));
}

runtime::Task<Result<void>> refuse_while_stopped(const Repository& repo) {
  if (const auto stopped = operations::stopped_operation(repo)) {
    co_return std::unexpected(GitError::message("A " + std::string(operations::git_command(*stopped)) +
                                                " is stopped here. Finish or abort it first."));
  }
  co_return co_await refuse_over_conflicts(repo);
}

}  // namespace git::edits
