#include "repo/snapshot.hpp"

#include <set>
#include <utility>

#include "repo/discovery.hpp"
#include "git/repository.hpp"
#include "worktrees/list.hpp"

namespace git::snapshot {

std::optional<std::string> branch_name_of(std::string_view refname, std::string_view symref) {
  constexpr std::string_view heads = "refs/heads/";
  constexpr std::string_view remotes = "refs/remotes/";
  constexpr std::string_view origin = "origin/";
  if (refname.starts_with(heads)) {
    refname.remove_prefix(heads.size());
    if (refname.empty()) return std::nullopt;
    return std::string(refname);
  }
  if (!refname.starts_with(remotes)) return std::nullopt;
  // A remote's HEAD only points at one of its branches, which is listed in its own right.
  if (!symref.empty()) return std::nullopt;
  refname.remove_prefix(remotes.size());
  if (refname == "HEAD" || refname.ends_with("/HEAD")) return std::nullopt;
  if (refname.starts_with(origin)) {
    refname.remove_prefix(origin.size());
    if (refname.empty()) return std::nullopt;
  }
  if (refname.empty()) return std::nullopt;
  return std::string(refname);
}

std::size_t count_branches(const std::vector<std::string>& lines) {
  std::set<std::string> names;
  for (const std::string& line : lines) {
    const std::size_t tab = line.find('\t');
    const std::string_view refname = std::string_view(line).substr(0, tab);
    const std::string_view symref =
        tab == std::string::npos ? std::string_view() : std::string_view(line).substr(tab + 1);
    if (auto name = branch_name_of(refname, symref)) names.insert(std::move(*name));
  }
  return names.size();
}

}  // namespace git::snapshot
