#include "changes/staging_kept.hpp"

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/runtime.hpp"
#include "changes/staging.hpp"

namespace git::staging {

namespace {

// `path` names an entry of `conflicted` itself, or a folder one lies in.
bool covers_any(std::string_view path, const std::set<std::string>& conflicted) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return true;
  if (conflicted.contains(std::string(path))) return true;
  const std::string folder = std::string(path) + '/';
  const auto next = conflicted.lower_bound(folder);
  return next != conflicted.end() && next->starts_with(folder);
}

}  // namespace

runtime::Task<Result<void>> stage_keeping_conflicts(const Repository& repo, std::vector<std::string> paths) {
  if (paths.empty()) co_return Result<void>{};
  // The whole list: a conflict anywhere inside a folder the window names keeps that folder out.
  auto conflicted = co_await repo.conflicted_paths();
  if (!conflicted) co_return std::unexpected(conflicted.error());
  if (!conflicted->empty()) {
    std::erase_if(paths, [&](const std::string& path) { return covers_any(path, *conflicted); });
    if (paths.empty()) co_return Result<void>{};
  }
  co_return co_await stage(repo, std::move(paths));
}

}  // namespace git::staging
