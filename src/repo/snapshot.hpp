// The repository snapshot: everything the main window needs in one call (branch, file
// statuses, stopped operation, stash, branch and worktree counts). Git status and one
// for-each-ref run side by side; HEAD, the stash's log and the worktree list are read from
// the repository's own files, since every further git run started beside status slows it
// down. Files in a form not known here are left to git.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "merge/operations.hpp"
#include "git/runner.hpp"
#include "changes/status.hpp"

namespace git::snapshot {

// The branch a ref stands for, from its full name and, for a symbolic ref, its target:
// refs/heads/x is x, refs/remotes/origin/x is x, refs/remotes/<remote>/x keeps its
// remote's prefix, and a remote's symbolic HEAD is no branch at all.
std::optional<std::string> branch_name_of(std::string_view refname, std::string_view symref);

// The number of distinct branch names among `for-each-ref` lines of the form
// "<refname>\t<symref>" (the symref empty for an ordinary ref; ref names hold no tab).
std::size_t count_branches(const std::vector<std::string>& lines);

// A work tree's git folder (HEAD, the stopped operations) and the common folder its
// worktrees share (refs, logs, the worktree list). Nullopt unless the root holds a .git
// folder or a .git file naming one, and the common folder keeps loose refs in folders.
struct Folders {
  std::filesystem::path git_dir;
  std::filesystem::path common_dir;
};
std::optional<Folders> folders_of(const std::filesystem::path& root, const std::filesystem::path& git_dir);

// HEAD read from its file: on a branch ("ref: refs/heads/x" gives x) or detached (an object
// id gives nullopt inside). Nullopt for any other form (another target, a name git would
// refuse, a file it cannot read): git answers then.
struct Head {
  std::optional<std::string> branch;
};
std::optional<Head> head_of(const Folders& folders);

// Whether `branch` is also what `git symbolic-ref --short HEAD` prints, given the
// `for-each-ref` lines that were asked for refs/tags/<branch> and refs/<branch> as well:
// git shortens to "heads/<branch>" when <branch>, refs/<branch> or refs/tags/<branch> is a
// ref too, and follows a branch that is itself a symbolic ref.
bool short_name_is_plain(const std::string& branch, const std::vector<std::string>& lines, const Folders& folders);

// The patterns of the snapshot's for-each-ref: branches, remote branches, the stash, the
// ref a stash rename holds its entry in, and the refs that would make the current branch's short name ambiguous.
std::vector<std::string> ref_patterns(const std::optional<Head>& head);

// Whether the for-each-ref lines list `refname`.
bool lists_ref(const std::vector<std::string>& lines, std::string_view refname);

// The stash's entries as `git stash list` lists them: none when the lines do not list
// refs/stash, else one per entry of its reflog. Nullopt when the files leave it open (a
// symbolic refs/stash, a loose one for-each-ref did not list, a log that cannot be read):
// git answers then.
std::optional<std::size_t> stash_count(const std::vector<std::string>& lines, const Folders& folders);

// Linked worktrees as `git worktree list` finds them: the entries of <common>/worktrees
// whose gitdir file holds something. Nullopt when the folder exists but cannot be read.
std::optional<std::size_t> linked_worktree_count(const Folders& folders);

}  // namespace git::snapshot
