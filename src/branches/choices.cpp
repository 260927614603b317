/*
 * Turns git's ref listings into the plain names that the dialogs show. Each of the two
 * asynchronous functions runs one `for-each-ref` and hands its lines to a function that runs
 * nothing, parse_branch_list or usable_starting_points, so the naming rules stay apart from the
 * git calls. Both ask for full ref names and cut the prefix here, and both return the first git
 * error instead of a partial list.
 */
#include "branches/choices.hpp"

#include <algorithm>
#include <string_view>

#include "git/remotes.hpp"

namespace git::branches {

std::optional<Branch> parse_branch_list(const std::string& line) {
  const std::size_t first = line.find('\0');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = line.find('\0', first + 1);
  // Exactly two NULs are accepted. For "refs/heads/main\0*\0origin/main", first is 15 and second
  // is 17, so the mark is the one character at 16 and the upstream starts at 18.
  if (second == std::string::npos || line.find('\0', second + 1) != std::string::npos) return std::nullopt;
  // The full ref name: git's short form of a local branch named like a remote ("origin")
  // is "heads/origin", which is not the branch's name.
  std::string_view ref = std::string_view(line).substr(0, first);
  constexpr std::string_view heads = "refs/heads/";
  if (ref.starts_with(heads)) ref.remove_prefix(heads.size());
  if (ref.empty()) return std::nullopt;
  Branch branch{std::string(ref), line.substr(first + 1, second - first - 1) == "*", std::nullopt};
  // An empty last field means no upstream and leaves the optional unset, so an upstream that is
  // present is never an empty string.
  if (second + 1 < line.size()) branch.upstream = line.substr(second + 1);
  return branch;
}

runtime::Task<Result<std::vector<Branch>>> local_branches(const Repository& repo) {
  std::vector<std::string> args{"for-each-ref", "--format=%(refname)%00%(HEAD)%00%(upstream:short)", "refs/heads"};
  auto listed = co_await repo.git(std::move(args));
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  std::vector<Branch> branches;
  for (const std::string& line : listed->lines()) {
    if (auto branch = parse_branch_list(line)) branches.push_back(std::move(*branch));
  }
  co_return branches;
}

std::vector<std::string> usable_starting_points(const std::vector<std::string>& refs,
                                                const std::vector<std::string>& remote_names) {
  constexpr std::string_view heads = "refs/heads/";
  constexpr std::string_view remotes = "refs/remotes/";
  std::vector<std::string> usable;
  for (const std::string& ref : refs) {
    const std::string_view full = ref;
    if (full.starts_with(heads)) {
      // a local branch named like a remote is a branch all the same
      if (full.size() > heads.size()) usable.emplace_back(full.substr(heads.size()));
      continue;
    }
    if (!full.starts_with(remotes)) continue;
    const std::string_view name = full.substr(remotes.size());
    if (name.empty() || name.ends_with("/HEAD")) continue;
    // Tested for remote-tracking refs alone: with a remote "origin", "refs/remotes/origin" is
    // dropped while "refs/heads/origin" has already been kept as "origin".
    if (std::find(remote_names.begin(), remote_names.end(), name) != remote_names.end()) continue;
    usable.emplace_back(name);
  }
  return usable;
}

runtime::Task<Result<std::vector<std::string>>> starting_points(const Repository& repo) {
  std::vector<std::string> args{"for-each-ref", "--format=%(refname)", "refs/heads", "refs/remotes"};
  auto listed = co_await repo.git(std::move(args));
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  auto names = co_await git::remotes::remote_names(repo);
  if (!names) co_return std::unexpected(std::move(names.error()));
  co_return usable_starting_points(listed->lines(), *names);
}

}  // namespace git::branches
