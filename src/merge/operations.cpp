/*
 * Reads from the repository's state which operation is waiting to be finished, and asks git for
 * the paths still unmerged. The name tables are indexed by the operation's enum value.
 */
#include "merge/operations.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include "git/repository.hpp"

namespace git::operations {
namespace {

// A marker counts when its metadata can be read, links followed; any error is absence.
bool marker_exists(const std::filesystem::path& git_dir, const char* name) {
  std::error_code error;
  return std::filesystem::exists(git_dir / name, error) && !error;
}

}  // namespace

// The names must stay in the order of the enumerators, since the value is used as an index without
// a bounds check; the same holds for the command words below.
std::string_view wire_name(StoppedOperation operation) {
  static constexpr std::array<std::string_view, 4> names{"merge", "rebase", "cherryPick", "revert"};
  return names[static_cast<std::size_t>(operation)];
}

std::string_view git_command(StoppedOperation operation) {
  static constexpr std::array<std::string_view, 4> words{"merge", "rebase", "cherry-pick", "revert"};
  return words[static_cast<std::size_t>(operation)];
}

std::optional<StoppedOperation> stopped_operation(const Repository& repo) {
  // Rebase is asked first because a rebase stopped on a conflict can also leave CHERRY_PICK_HEAD,
  // and would otherwise be taken for a cherry-pick.
  if (repo.is_rebasing()) return StoppedOperation::Rebase;
  if (repo.is_merging()) return StoppedOperation::Merge;
  const std::filesystem::path git_dir = repo.git_dir();
  if (marker_exists(git_dir, "CHERRY_PICK_HEAD")) return StoppedOperation::CherryPick;
  if (marker_exists(git_dir, "REVERT_HEAD")) return StoppedOperation::Revert;
  return std::nullopt;
}

runtime::Task<Result<std::vector<std::string>>> conflicted_paths(const Repository& repo) {
  // -z: paths arrive unquoted, so names holding newlines or quotes survive.
  std::vector<std::string> args{"diff", "--name-only", "-z", "--diff-filter=U"};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  co_return output->nul_separated();
}

}  // namespace git::operations
