// What the new-branch, switch and pull-in dialogs choose from: the local branches and the
// refs a new branch may start from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "git/repository.hpp"

namespace git::branches {

// One local branch.
struct Branch {
  std::string name;
  bool is_current = false;
  std::optional<std::string> upstream;

  bool operator==(const Branch&) const = default;
};

// One line of `for-each-ref --format=%(refname)%00%(HEAD)%00%(upstream:short) refs/heads`
// as a Branch; nothing for a line of another shape. Runs nothing.
std::optional<Branch> parse_branch_list(const std::string& line);

// The local branches in git's ref-name order.
runtime::Task<Result<std::vector<Branch>>> local_branches(const Repository& repo);

// Full ref names (refs/heads/…, refs/remotes/…) as the names offered as starting points: a
// local branch without "refs/heads/", a remote-tracking one as `git branch -r` names it
// ("origin/main"), leaving out a remote's symbolic HEAD ("…/HEAD") and a remote-tracking ref
// named exactly like a remote. Git's short form is not used: it names a branch that shares its
// name with a tag "heads/x", which no branch is called.
std::vector<std::string> usable_starting_points(const std::vector<std::string>& refs,
                                                const std::vector<std::string>& remote_names);

// Local branches, then remote-tracking refs, each in ref-name order.
runtime::Task<Result<std::vector<std::string>>> starting_points(const Repository& repo);

}  // namespace git::branches
