#include "history/edit_guards.hpp"

#include <set>

#include "merge/operations.hpp"

namespace git::edits {

runtime::Task<Result<void>> refuse_over_conflicts(const Repository& repo) {
  // The index alone says which paths are unmerged: no working-tree file needs a look.
  std::vector<std::string> args{"ls-files", "--unmerged", "-z"};
  auto listed = co_await repo.git_allowing_failure(std::move(args));
  if (!listed) co_return std::unexpected(listed.error());
  std::set<std::string> paths;
  for (const std::string& record : listed->nul_separated()) {
    const std::size_t tab = record.find('\t');  // "<mode> <object> <stage>\t<path>"
    if (tab != std::string::npos) paths.insert(record.substr(tab + 1));
  }
  if (paths.empty()) co_return Result<void>{};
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
