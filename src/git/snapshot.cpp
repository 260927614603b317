/*
 * Gathers the state of one repository root into a single record and writes it as JSON. Five
 * coroutines each fill a slot of their own and are awaited together; the slots are then unpacked
 * one by one, and the first error met there ends the call. The status slot comes first because its
 * failure may only mean that the root has no work tree, in which case the remaining slots still
 * count. The slots and the Repository are locals of the awaiting coroutine that the reads hold by
 * reference, so they have to outlive the joint await.
 */
#include "git/snapshot.hpp"

#include <set>
#include <utility>

#include "commands/registry.hpp"
#include "git/discovery.hpp"
#include "git/repository.hpp"
#include "git/worktrees.hpp"

namespace git::snapshot {

// Dropping the origin/ prefix is what makes a local branch and its copy on origin share one name:
// refs/heads/main and refs/remotes/origin/main both give main, while refs/remotes/fork/main gives
// fork/main. A prefix with nothing after it gives no name. The symref is consulted for remote refs
// alone, so a local symbolic ref still counts as a branch.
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
  // Catches a remote's HEAD that arrives with an empty symref, which the test above lets through.
  if (refname == "HEAD" || refname.ends_with("/HEAD")) return std::nullopt;
  if (refname.starts_with(origin)) {
    refname.remove_prefix(origin.size());
    if (refname.empty()) return std::nullopt;
  }
  if (refname.empty()) return std::nullopt;
  return std::string(refname);
}

// Counts names rather than refs, with the set absorbing duplicates. Lines for refs/heads/main,
// refs/heads/dev, refs/remotes/origin/main and refs/remotes/fork/main give main, dev and
// fork/main, so the answer is 3.
std::size_t count_branches(const std::vector<std::string>& lines) {
  std::set<std::string> names;
  for (const std::string& line : lines) {
    const std::size_t tab = line.find('\t');
    // Without a tab the length is npos, which substr clamps, so the whole line is taken as the ref
    // name.
    const std::string_view refname = std::string_view(line).substr(0, tab);
    const std::string_view symref =
        tab == std::string::npos ? std::string_view() : std::string_view(line).substr(tab + 1);
    if (auto name = branch_name_of(refname, symref)) names.insert(std::move(*name));
  }
  return names.size();
}

}  // namespace git::snapshot

namespace commands {
namespace {

using git::GitError;
using git::Repository;
using git::Result;

// Each read keeps its own result: one failing never stops the others.
template <class T>
using Slot = std::optional<Result<T>>;

runtime::Task<void> read_branch(const Repository& repo, Slot<std::optional<std::string>>& slot) {
  slot = co_await repo.current_branch();
}

runtime::Task<void> read_statuses(const Repository& repo, Slot<std::vector<git::status::FileStatus>>& slot) {
  slot = co_await git::status::status(repo);
}

// An error reaches the slot when the run itself yields no output object; a nonzero exit still goes
// through the line count.
runtime::Task<void> read_stash_count(const Repository& repo, Slot<std::size_t>& slot) {
  // A refused `stash list` (a bare repository) counts no stashes.
  std::vector<std::string> args{"stash", "list", "--format=%gd"};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) {
    slot = std::unexpected(output.error());
  } else {
    // The format prints one line per stash entry, so the number of lines is the number of stashes.
    slot = output->lines().size();
  }
}

runtime::Task<void> read_branch_count(const Repository& repo, Slot<std::size_t>& slot) {
  // Full names tell a remote's symbolic HEAD from a local branch that merely starts with
  // the remote's name.
  std::vector<std::string> args{"for-each-ref", "--format=%(refname)%09%(symref)", "refs/heads", "refs/remotes"};
  auto output = co_await repo.git(std::move(args));
  if (!output) {
    slot = std::unexpected(output.error());
  } else {
    slot = git::snapshot::count_branches(output->lines());
  }
}

runtime::Task<void> read_worktree_count(const Repository& repo, Slot<std::size_t>& slot) {
  auto listed = co_await git::worktrees::worktrees(repo);
  if (!listed) {
    slot = std::unexpected(listed.error());
    co_return;
  }
  std::size_t count = 0;
  // The main worktree is in the list too and adds 0, so a repository with no linked worktrees
  // counts 0.
  for (const auto& worktree : *listed) count += worktree.is_main ? 0 : 1;
  slot = count;
}

// Turns a slot that was never filled into an error, so that unpacking never dereferences an empty
// optional. The value is moved out while the slot stays engaged, so a second take of the same slot
// would see a moved-from result: take each slot once.
template <class T>
Result<T> take(Slot<T>& slot) {
  if (!slot) return std::unexpected(GitError::message("a repository read ended without an answer"));
  return std::move(*slot);
}

runtime::Task<Answer> repository_snapshot_command(Call call) {
  co_return answer(co_await repository_snapshot(text(call.args, "root")));
}

}  // namespace

// An absent branch or stopped operation is written as null instead of being left out, so the
// object has the same ten keys for every snapshot.
void to_json(Json& out, const RepositorySnapshot& snapshot) {
  out = Json::object();
  out["root"] = snapshot.root;
  out["branch"] = snapshot.branch ? Json(*snapshot.branch) : nullptr;
  out["statuses"] = snapshot.statuses;
  out["isMerging"] = snapshot.is_merging;
  out["isRebasing"] = snapshot.is_rebasing;
  out["stopped"] = snapshot.stopped ? Json(std::string(git::operations::wire_name(*snapshot.stopped))) : nullptr;
  out["stashCount"] = snapshot.stash_count;
  out["branchCount"] = snapshot.branch_count;
  out["worktreeCount"] = snapshot.worktree_count;
  out["isBare"] = snapshot.is_bare;
}

runtime::Task<git::Result<RepositorySnapshot>> repository_snapshot(std::string root) {
  const Repository repo(root);
  Slot<std::optional<std::string>> branch;
  Slot<std::vector<git::status::FileStatus>> statuses;
  Slot<std::size_t> stashes;
  Slot<std::size_t> branches;
  Slot<std::size_t> worktrees;
  std::vector<runtime::Task<void>> reads;
  // Each task keeps references to repo and to its slot. The slot types differ, which is why the
  // results travel through these locals and the tasks themselves return void.
  reads.push_back(read_branch(repo, branch));
  reads.push_back(read_statuses(repo, statuses));
  reads.push_back(read_stash_count(repo, stashes));
  reads.push_back(read_branch_count(repo, branches));
  reads.push_back(read_worktree_count(repo, worktrees));
  // No slot may be read before this await ends, since until then a read may still have to fill it.
  co_await runtime::run_all(std::move(reads));

  RepositorySnapshot snapshot;
  // The string is moved from here on, so later steps that need the location use repo.path.
  snapshot.root = std::move(root);
  auto status_result = take(statuses);
  if (status_result) {
    snapshot.statuses = std::move(*status_result);
  } else {
    // Without a work tree (a bare repository kept beside its checkouts) git status can
    // only refuse; that is a state of the root, not an error to repeat on every refresh.
    if (co_await git::discovery::has_work_tree(repo.path)) co_return std::unexpected(status_result.error());
    snapshot.is_bare = true;
  }
  auto branch_result = take(branch);
  if (!branch_result) co_return std::unexpected(branch_result.error());
  snapshot.branch = std::move(*branch_result);
  // The merge, rebase and stopped states have no slot: they are asked of the repository directly,
  // after the concurrent reads have finished.
  snapshot.is_merging = repo.is_merging();
  snapshot.is_rebasing = repo.is_rebasing();
  snapshot.stopped = git::operations::stopped_operation(repo);
  auto stash_result = take(stashes);
  if (!stash_result) co_return std::unexpected(stash_result.error());
  snapshot.stash_count = *stash_result;
  auto branch_count = take(branches);
  if (!branch_count) co_return std::unexpected(branch_count.error());
  snapshot.branch_count = *branch_count;
  auto worktree_count = take(worktrees);
  if (!worktree_count) co_return std::unexpected(worktree_count.error());
  snapshot.worktree_count = *worktree_count;
  co_return snapshot;
}

VELMOR_COMMAND(repository_snapshot, repository_snapshot_command);

}  // namespace commands
