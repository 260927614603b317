/*
 * Changes branches by running git commands and turning their outcome into a Result. The functions
 * that change one branch share a shape: names that look like options are refused before any
 * command runs, then git is called and its error handed back. Where the exit code or the output
 * decides the next step, or a failure may be ignored, the call goes through git_allowing_failure
 * instead of git. remove_landed_branches builds on the others, asking protected_branches what to
 * leave alone and then deleting each remaining name in both places. No deletion here calls
 * refuse_deleting_remote_default, so a caller that wants that check must await it first.
 */
#include "branches/operations.hpp"

#include "branches/details.hpp"
#include "branches/guard.hpp"

namespace git::branches {
namespace {

constexpr std::string_view branch_name = "The branch name";

// A refspec that names exactly this branch on both sides: a bare name beginning with '+'
// would force the push, and one holding ':' would choose another destination.
std::string same_branch_refspec(const std::string& branch) {
  // For "+fix" this gives "refs/heads/+fix:refs/heads/+fix", where the plus is no longer the first
  // character and so forces nothing.
  return "refs/heads/" + branch + ":refs/heads/" + branch;
}

}  // namespace

runtime::Task<Result<void>> create_branch(const Repository& repo, std::string name, std::string start_point) {
  if (auto refused = refuse_option_like(name, branch_name); !refused) co_return refused;
  if (auto refused = refuse_option_like(start_point, "The starting point"); !refused) co_return refused;
  // Brings the remote-tracking refs up to date, so that a starting point such as "origin/main"
  // means the remote's newest commit when it can be reached.
  std::vector<std::string> fetch{"fetch", "--quiet"};
  (void)co_await repo.git_allowing_failure(std::move(fetch));
  // The name is the value of --create and so stands before --end-of-options, which covers the
  // starting point. Without --no-track, git's default would make a starting point like
  // "origin/main" the new branch's upstream.
  std::vector<std::string> create{"switch", "--create", std::move(name), "--no-track", "--end-of-options", std::move(start_point)};
  auto switched = co_await repo.git(std::move(create));
  if (!switched) co_return std::unexpected(std::move(switched.error()));
  co_return Result<void>{};
}

runtime::Task<Result<void>> rename_branch(const Repository& repo, std::string from, std::string to) {
  if (auto refused = refuse_option_like(from, branch_name); !refused) co_return refused;
  if (auto refused = refuse_option_like(to, "The new branch name"); !refused) co_return refused;
  // -m, unlike -M, fails when another branch already has the new name, so no branch is
  // overwritten.
  std::vector<std::string> args{"branch", "-m", "--end-of-options", std::move(from), std::move(to)};
  auto renamed = co_await repo.git(std::move(args));
  if (!renamed) co_return std::unexpected(std::move(renamed.error()));
  co_return Result<void>{};
}

runtime::Task<Result<void>> publish_branch(const Repository& repo, std::string branch, std::string remote) {
  if (auto refused = refuse_option_like(branch, branch_name); !refused) co_return refused;
  if (auto refused = refuse_option_like(remote, "The remote name"); !refused) co_return refused;
  std::vector<std::string> push{"push", "--set-upstream", "--end-of-options", std::move(remote),
                                same_branch_refspec(branch)};
  auto pushed = co_await repo.git(std::move(push));
  if (!pushed) co_return std::unexpected(std::move(pushed.error()));
  co_return Result<void>{};
}

runtime::Task<Result<void>> switch_branch(const Repository& repo, std::string name) {
  // This check must stay ahead of the checkout: the name is passed before "--", where a leading
  // '-' would be read as an option.
  if (auto refused = refuse_option_like(name, branch_name); !refused) co_return refused;
  // Without "--", a name that is no branch but a path would silently restore that path from
  // the index, throwing its changes away.
  std::vector<std::string> args{"checkout", std::move(name), "--"};
  auto switched = co_await repo.git(std::move(args));
  if (!switched) co_return std::unexpected(std::move(switched.error()));
  co_return Result<void>{};
}

runtime::Task<Result<void>> delete_branch(const Repository& repo, std::string name, bool force) {
  if (auto refused = refuse_option_like(name, branch_name); !refused) co_return refused;
  // -d refuses a branch whose commits are not merged into its upstream, or into HEAD when it has
  // none; -D drops it regardless.
  std::vector<std::string> args{"branch", force ? "-D" : "-d", "--end-of-options", std::move(name)};
  auto deleted = co_await repo.git(std::move(args));
  if (!deleted) co_return std::unexpected(std::move(deleted.error()));
  co_return Result<void>{};
}

runtime::Task<Result<void>> delete_remote_branch(const Repository& repo, std::string remote, std::string branch) {
  if (auto refused = refuse_option_like(remote, "The remote name"); !refused) co_return refused;
  if (auto refused = refuse_option_like(branch, branch_name); !refused) co_return refused;
  // The full ref name keeps a tag of the same name from being matched. The remote is copied, not
  // moved, because the tracking ref's name below needs it again.
  std::vector<std::string> args{"push", "--delete", "--end-of-options", remote, "refs/heads/" + branch};
  auto pushed = co_await repo.git_allowing_failure(args);
  // An error here means git gave no exit code at all; a push that ran and failed is sorted out
  // below.
  if (!pushed) co_return std::unexpected(std::move(pushed.error()));
  if (pushed->code == 0) co_return Result<void>{};
  // The exit code does not tell a missing ref from other failures, so git's message decides. Any
  // other failure is reported with the arguments, which is why args was passed as a copy above.
  const bool already_gone = pushed->stderr_.find("remote ref does not exist") != std::string::npos ||
                            pushed->stderr_.find("remote ref no longer exists") != std::string::npos;
  if (!already_gone) {
    co_return std::unexpected(failure_of(std::move(args), *pushed));
  }
  // The ref may be gone already; only a failure to start git matters.
  std::vector<std::string> drop_tracking{"update-ref", "-d", "refs/remotes/" + remote + "/" + branch};
  auto dropped = co_await repo.git_allowing_failure(std::move(drop_tracking));
  if (!dropped) co_return std::unexpected(std::move(dropped.error()));
  co_return Result<void>{};
}

runtime::Task<Result<void>> refuse_deleting_remote_default(const Repository& repo, std::string remote,
                                                           std::string branch) {
  // Only the remote is checked, because the branch is never passed to git here, just compared and
  // put into the message.
  if (auto refused = refuse_option_like(remote, "The remote name"); !refused) co_return refused;
  std::optional<std::string> head;
  // The remote's own answer: the tracking ref is only as fresh as the last fetch, and a
  // clone made without it has none.
  std::vector<std::string> ask{"ls-remote", "--symref", "--end-of-options", remote, "HEAD"};
  auto asked = co_await repo.git_allowing_failure(std::move(ask));
  if (!asked) co_return std::unexpected(std::move(asked.error()));
  constexpr std::string_view symref = "ref: refs/heads/";
  for (const std::string& line : asked->code == 0 ? asked->lines() : std::vector<std::string>{}) {
    const std::size_t tab = line.find('\t');
    if (!line.starts_with(symref) || tab == std::string::npos || line.substr(tab + 1) != "HEAD") continue;
    // For "ref: refs/heads/main", a tab and "HEAD", the prefix is 16 characters and the tab is at
    // 20, so 4 characters, "main", are taken. The line holding HEAD's commit id lacks the prefix
    // and is skipped.
    head = line.substr(symref.size(), tab - symref.size());
  }
  // Reached when the remote failed to answer and also when its answer named no branch for HEAD.
  if (!head) {
    std::vector<std::string> recorded{"symbolic-ref", "--quiet", "refs/remotes/" + remote + "/HEAD"};
    auto known = co_await repo.git_allowing_failure(std::move(recorded));
    if (!known) co_return std::unexpected(std::move(known.error()));
    const std::string prefix = "refs/remotes/" + remote + "/";
    // Cutting the whole prefix, not just up to the last '/', keeps names with slashes:
    // "refs/remotes/origin/release/2" gives "release/2".
    if (known->code == 0 && known->text().starts_with(prefix)) head = known->text().substr(prefix.size());
  }
  // When neither source names a default branch, the deletion is allowed.
  if (!head || *head != branch) co_return Result<void>{};
  co_return std::unexpected(GitError::message(
      branch + " is the default branch of " + remote + ", so it was not deleted there, and nothing else was "
      "either: everyone who clones or opens the repository starts from it. Make another branch the default on the "
      "server first, or delete " + branch + " only locally."));
}

bool names_trunk(std::string_view name, std::string_view trunk) {
  // Without this, an empty name would match an empty trunk.
  if (trunk.empty()) return false;
  if (name == trunk) return true;
  const std::size_t slash = trunk.find('/');
  // Only the first '/' splits: "origin/release/2" stands for "release/2", not for "2". A local
  // trunk "feat/x" likewise matches "x" as well.
  return slash != std::string_view::npos && name == trunk.substr(slash + 1);
}

runtime::Task<std::unordered_set<std::string>> protected_branches(const Repository& repo, std::string remote,
                                                                  std::vector<std::string> trunks) {
  auto detected = co_await default_remote_branch(repo, remote);
  // A failed detection is passed over, and the caller's trunks are still protected. A detected
  // name joins the list before the loop, so it is split like the others.
  if (detected && *detected) trunks.push_back(std::move(**detected));
  std::unordered_set<std::string> names;
  for (const std::string& trunk : trunks) {
    if (trunk.empty()) continue;
    names.insert(trunk);
    // Both forms go in, so "origin/main" protects "origin/main" and "main". This is the rule of
    // names_trunk written as a set, so the two must change together.
    if (const std::size_t slash = trunk.find('/'); slash != std::string::npos) names.insert(trunk.substr(slash + 1));
  }
  co_return names;
}

runtime::Task<std::vector<std::string>> remove_landed_branches(const Repository& repo, std::string remote,
                                                               std::vector<std::string> branches,
                                                               std::vector<std::string> trunks) {
  auto current = co_await repo.current_branch();
  const std::optional<std::string> checked_out = current ? *current : std::nullopt;
  // Worked out once before the loop, since finding the default branch is a lookup in the
  // repository.
  const auto kept = co_await protected_branches(repo, remote, std::move(trunks));
  std::vector<std::string> removed;
  for (std::string& name : branches) {
    if (checked_out && name == *checked_out) continue;
    if (kept.contains(name)) continue;
    // Both deletions are tried whatever the first one gives, so a branch that was never pushed
    // still goes locally. A ref already gone from the remote counts as success, so such a name is
    // reported even when the local deletion fails.
    const bool on_remote = (co_await delete_remote_branch(repo, remote, name)).has_value();
    // Forced, because after a squash or rebase merge the branch's own commits are not in the trunk
    // and -d could refuse it.
    const bool locally = (co_await delete_branch(repo, name, true)).has_value();
    if (on_remote || locally) removed.push_back(std::move(name));
  }
  // One prune after the loop clears the remaining stale remote-tracking refs for all the names;
  // its failure does not change the answer.
  std::vector<std::string> args{"fetch", "--prune", "--quiet"};
  (void)co_await repo.git_allowing_failure(std::move(args));
  co_return removed;
}

}  // namespace git::branches
