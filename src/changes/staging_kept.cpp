#include "changes/staging_kept.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/runtime.hpp"
#include "changes/staging.hpp"

namespace git::staging {

namespace {

// `path` names an entry of `conflicted` (sorted) itself, or a folder one lies in.
bool covers_any(std::string_view path, const std::vector<std::string>& conflicted) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return true;
  if (std::binary_search(conflicted.begin(), conflicted.end(), path, std::less<>{})) return true;
  const std::string folder = std::string(path) + '/';
  const auto next = std::lower_bound(conflicted.begin(), conflicted.end(), folder);
  return next != conflicted.end() && next->starts_with(folder);
}

}  // namespace

runtime::Task<Result<void>> stage_keeping_conflicts(const Repository& repo, std::vector<std::string> paths) {
  if (paths.empty()) co_return Result<void>{};
  // The whole list: a conflict anywhere inside a folder the window names keeps that folder out.
  std::vector<std::string> args{"ls-files", "--unmerged", "-z"};
  auto listed = co_await repo.git(std::move(args));
  if (!listed) co_return std::unexpected(listed.error());
  std::vector<std::string> conflicted;
  for (const std::string& record : listed->nul_separated()) {
    const std::size_t tab = record.find('\t');  // "<mode> <object> <stage>\t<path>"
    if (tab != std::string::npos) conflicted.push_back(record.substr(tab + 1));
  }
  if (!conflicted.empty()) {
    std::sort(conflicted.begin(), conflicted.end());
    std::erase_if(paths, [&](const std::string& path) { return covers_any(path, conflicted); });
    if (paths.empty()) co_return Result<void>{};
  }
  co_return co_await stage(repo, std::move(paths));
}

}  // namespace git::staging
