/*
 * Answers the interface's requests about whole repositories: finding, cloning and creating them,
 * the git identity, fetching and pushing, the state of one root, and pending work and owners
 * across many roots. Each command reads its arguments from the call's JSON, awaits a git helper
 * and turns the result into JSON or an error text, and register_commands at the end ties the
 * handlers to their wire names. The state of a root takes one of two paths: from the repository's
 * own files where their layout can be read, otherwise from several git runs side by side. Parallel
 * reads leave their results in slots owned by the waiting coroutine, which opens them once all
 * reads have ended.
 */
#include "repo/commands.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "base/text.hpp"
#include "changes/commands.hpp"
#include "changes/status.hpp"
#include "changes/status_columns.hpp"
#include "commands/json_writer.hpp"
#include "commands/registry.hpp"
#include "git/held_stash.hpp"
#include "git/repository.hpp"
#include "repo/discovery.hpp"
#include "repo/identity.hpp"
#include "git/remotes.hpp"
#include "repo/snapshot.hpp"
#include "repo/transfer.hpp"
#include "worktrees/list.hpp"

namespace commands {
namespace {

// The search gives a plain list rather than a Result, so this command has no error answer of its
// own: an empty list goes out as [].
runtime::Task<Answer> repositories_in_command(Call call) {
  const auto roots = co_await git::discovery::work_trees_at(text(call.args, "folder"));
  Json out = Json::array();
  for (const auto& root : roots) out.push_back(text::path_text(root));
  co_return out;
}

// Shared by clone and create, so both answer alike: the new folder's path as one JSON string, or
// git's failure as the error text.
Answer path_answer(const git::Result<std::filesystem::path>& result) {
  if (!result) return std::unexpected(failed(result.error()));
  return Json(text::path_text(*result));
}

runtime::Task<Answer> clone_repository_command(Call call) {
  std::string url = text(call.args, "url");
  std::string parent = text(call.args, "parent");
  std::string name = text(call.args, "name");
  co_return path_answer(co_await git::discovery::clone_repository(std::move(url), parent, name));
}

runtime::Task<Answer> create_repository_command(Call call) {
  std::string parent = text(call.args, "parent");
  std::string name = text(call.args, "name");
  std::string branch = text(call.args, "initialBranch");
  co_return path_answer(co_await git::discovery::create_repository(parent, name, std::move(branch)));
}

// Answers directly instead of as a task: the folder name comes from the URL text, with nothing to
// await.
Answer folder_name_for_url_command(Call& call) {
  return Json(git::discovery::folder_name_for(text(call.args, "url")));
}

}  // namespace

}  // namespace commands

namespace commands {

// The identity commands may be called with no repository open, yet git still has to run in some
// folder. A root of nothing but blanks falls back to HOME, and a HOME that is unset or not UTF-8
// falls back to "/". For example, "  " with HOME=/home/me gives /home/me. The trim serves the test
// alone; a root that has text is returned as it came.
std::filesystem::path somewhere_to_run(const std::string& root) {
  if (!text::trim(root).empty()) return root;
  if (const char* home = std::getenv("HOME"); home && text::is_utf8(home)) return home;
  return "/";
}

namespace {

using git::identity::IdentityScope;

// A missing argument, a shape that is neither of the two spellings and an unknown name all end as
// nullopt, so callers give one refusal for the three.
std::optional<IdentityScope> scope_argument(const Call& call) {
  auto found = call.args.find("scope");
  if (found == call.args.end()) return std::nullopt;
  // The wire string, or its single-key object form ({"global": null}).
  const auto spelled = variant_spelling(*found);
  if (!spelled) return std::nullopt;
  return git::identity::scope_from_wire(*spelled);
}

std::string unknown_scope() { return "unknown variant for scope: expected `global` or `repository`"; }

// The scope is settled before any repository is set up, so a bad call is refused without running
// git.
runtime::Task<Answer> git_identity_command(Call call) {
  const auto scope = scope_argument(call);
  if (!scope) co_return std::unexpected(unknown_scope());
  const git::Repository repo(somewhere_to_run(text(call.args, "root")));
  co_return answer(co_await git::identity::identity_in(repo, *scope));
}

runtime::Task<Answer> set_git_identity_command(Call call) {
  const auto scope = scope_argument(call);
  if (!scope) co_return std::unexpected(unknown_scope());
  const git::Repository repo(somewhere_to_run(text(call.args, "root")));
  auto written = co_await git::identity::set_identity_in(repo, *scope, text(call.args, "name"),
                                                         text(call.args, "email"));
  if (!written) co_return std::unexpected(failed(written.error()));
  // Read back from git after the write rather than echoing the arguments, so the answer has the
  // same form as git_identity and shows what git now reports for that scope.
  co_return answer(co_await git::identity::identity_in(repo, *scope));
}

}  // namespace

}  // namespace commands

namespace commands {

// The upstream key is written as null when there is none instead of being left out, so a reader
// finds the same three keys either way.
void to_json(nlohmann::ordered_json& out, const SyncState& state) {
  out = nlohmann::ordered_json::object();
  out["upstream"] = state.upstream ? nlohmann::ordered_json(*state.upstream) : nlohmann::ordered_json(nullptr);
  out["ahead"] = state.ahead;
  out["behind"] = state.behind;
}

// Asks two separate questions: which upstream is configured, then how far the two sides are apart.
// An error from the first ends the call, while a non-zero exit from the second leaves the counts
// at the zeros set here.
runtime::Task<git::Result<SyncState>> sync_state(const git::Repository& repo) {
  auto upstream = co_await git::history::upstream(repo);
  if (!upstream) co_return std::unexpected(upstream.error());
  SyncState state{std::move(*upstream), 0, 0};
  // The counts always come from git's own @{upstream}; a configured upstream that git cannot
  // resolve (never fetched, pruned) keeps its name with zero counts.
  std::vector<std::string> args{"rev-list", "--left-right", "--count", "@{upstream}...HEAD"};
  auto out = co_await repo.git_allowing_failure(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  if (out->code == 0) {
    // The upstream stands on the left of the range, so git prints the commits found only there
    // first: "2", a tab and "5" mean 2 behind and 5 ahead. The parsed pair is used the other way
    // round, ahead first. Swapping the sides of the range without changing the parser would swap
    // the two numbers shown.
    auto counts = git::history::parse_ahead_behind(out->text());
    if (!counts) co_return std::unexpected(counts.error());
    state.ahead = counts->first;
    state.behind = counts->second;
  }
  co_return state;
}

namespace {

runtime::Task<Answer> sync_state_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  // Checked up front because sync_state takes a non-zero exit of rev-list as zero counts, which
  // reads the same as being level with the upstream.
  if (auto present = co_await repo.require(); !present) co_return std::unexpected(failed(present.error()));
  auto state = co_await sync_state(repo);
  if (!state) co_return std::unexpected(failed(state.error()));
  Json out = *state;
  co_return out;
}

runtime::Task<Answer> fetch_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::history::fetch(repo));
}

runtime::Task<Answer> fetch_quietly_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::history::fetch_reporting_changes(repo));
}

runtime::Task<Answer> pull_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::history::pull(repo));
}

runtime::Task<Answer> push_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  const bool force_with_lease = boolean(call.args, "forceWithLease");
  // A Result has to hold something from the start; both branches below assign it, so this first
  // value is not what gets answered.
  git::Result<git::history::PushOutcome> outcome = git::history::PushOutcome::pushed();
  if (force_with_lease) {
    outcome = co_await git::history::push_force_with_lease(repo);
  } else {
    outcome = co_await git::history::push_taking_in_remote_work(repo);
  }
  if (!outcome) co_return std::unexpected(failed(outcome.error()));
  Json out = *outcome;
  co_return out;
}

}  // namespace

}  // namespace commands

namespace commands {
namespace {

using git::GitError;
using git::Repository;
using git::Result;

// Each read keeps its own result: one failing never stops the others.
template <class T>
using Slot = std::optional<Result<T>>;

// The readers return nothing and write through a reference, so that reads with different result
// types fit in one vector for run_all. The slot and the repository belong to the caller and must
// outlive the task.
runtime::Task<void> read_branch(const Repository& repo, Slot<std::optional<std::string>>& slot) {
  slot = co_await repo.current_branch();
}

runtime::Task<void> read_statuses(const Repository& repo, Slot<std::vector<git::status::FileStatus>>& slot) {
  slot = co_await git::status::status(repo);
}

runtime::Task<void> read_stash_count(const Repository& repo, Slot<std::size_t>& slot) {
  // A refused `stash list` (a bare repository) counts no stashes.
  std::vector<std::string> args{"stash", "list", "--format=%gd"};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) {
    slot = std::unexpected(output.error());
  } else {
    // One line is printed per stash, so three entries count 3. The exit code is not looked at: a
    // refusal that prints nothing on stdout counts 0, and the error branch above is left for a run
    // that gave no output to judge.
    slot = output->lines().size();
  }
}

// Gives one line per matching ref: the full name, a tab, then the target if the ref is symbolic.
// "refs/heads/main" is followed by a bare tab, while "refs/remotes/origin/HEAD" carries
// "refs/remotes/origin/main" after its tab. The patterns are taken by value so that they live in
// the task itself, which may run after the caller's own copy is gone.
runtime::Task<void> read_refs(const Repository& repo, std::vector<std::string> patterns,
                              Slot<std::vector<std::string>>& slot) {
  // Full names tell a remote's symbolic HEAD from a local branch that merely starts with
  // the remote's name.
  std::vector<std::string> args{"for-each-ref", "--format=%(refname)%09%(symref)"};
  for (auto& pattern : patterns) args.push_back(std::move(pattern));
  auto output = co_await repo.git(std::move(args));
  if (!output) {
    slot = std::unexpected(output.error());
  } else {
    slot = output->lines();
  }
}

runtime::Task<void> read_branch_count(const Repository& repo, Slot<std::size_t>& slot) {
  Slot<std::vector<std::string>> lines;
  std::vector<std::string> patterns{"refs/heads", "refs/remotes"};
  co_await read_refs(repo, std::move(patterns), lines);
  // read_refs fills the slot on both of its branches, so it can be opened here without asking
  // first. One star opens the optional, the second the Result inside it.
  if (!*lines) {
    slot = std::unexpected(lines->error());
  } else {
    slot = git::snapshot::count_branches(**lines);
  }
}

runtime::Task<void> read_worktree_count(const Repository& repo, Slot<std::size_t>& slot) {
  auto listed = co_await git::worktrees::worktrees(repo);
  if (!listed) {
    slot = std::unexpected(listed.error());
    co_return;
  }
  std::size_t count = 0;
  // The main work tree is in git's list but is not counted: a repository with two linked work
  // trees lists 3 and answers 2.
  for (const auto& worktree : *listed) count += worktree.is_main ? 0 : 1;
  slot = count;
}

// Opens a slot after its read has ended. An empty slot means the read stored nothing, and it
// becomes an error here instead of an empty optional being dereferenced. The value is moved out,
// so each slot is to be taken once.
template <class T>
Result<T> take(Slot<T>& slot) {
  if (!slot) return std::unexpected(GitError::message("a repository read ended without an answer"));
  return std::move(*slot);
}

// Written straight as text: a root with a hundred thousand changed files answers as many
// statuses, and a JSON tree of them first would hold the answer twice. A reader that
// rebuilds the statuses itself asks for them as columns with `__columns` set.
runtime::Task<EncodedAnswer> repository_snapshot_command(Call call) {
  const bool columns = carried(call.args, "__columns");
  // Awaited before any staged paths are held, so a failed snapshot leaves nothing held for it.
  auto snapshot = co_await repository_snapshot(text(call.args, "root"));
  if (!snapshot) co_return std::unexpected(failed(snapshot.error()));
  // such a reader names the staged paths by number when it unstages them all
  const std::uint64_t held = columns ? git::status::hold_staged_paths(snapshot->root, snapshot->statuses) : 0;
  co_return EncodedJson{snapshot_json(*snapshot, columns, held)};
}

}  // namespace

// Builds the same keys in the same order as snapshot_json writes them by hand. A field added to
// one has to be added to the other, or the two forms of the answer drift apart.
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
  out["emptyPick"] = snapshot.empty_pick;
}

namespace {

// A rebase whose pick is still pending (git keeps CHERRY_PICK_HEAD for it) with nothing
// staged and nothing conflicted: the pick came out empty, by itself or by how its conflicts
// were resolved, and `git rebase --continue` drops that commit without a word.
bool stopped_on_empty_pick(const Repository& repo, const RepositorySnapshot& snapshot) {
  // Needs the stopped operation and the statuses already in the snapshot. With nothing stopped the
  // optional is empty, which also compares unequal to Rebase and ends here.
  if (snapshot.stopped != git::operations::StoppedOperation::Rebase) return false;
  std::error_code error;
  // The error_code form does not throw; a marker that cannot be looked at counts as absent, and
  // the pick is then not called empty.
  if (!std::filesystem::exists(repo.git_dir() / "CHERRY_PICK_HEAD", error)) return false;
  // Only a conflict or a real staged change rules out an empty pick. A file edited but not staged
  // has an index state of Unmodified and does not count, nor do untracked or ignored files, since
  // none of them would go into the commit. An empty list therefore answers true.
  return std::none_of(snapshot.statuses.begin(), snapshot.statuses.end(), [](const auto& status) {
    return status.conflict || (status.index_change != git::status::ChangeKind::Unmodified &&
                               status.index_change != git::status::ChangeKind::Untracked &&
                               status.index_change != git::status::ChangeKind::Ignored);
  });
}

// The statuses and the stopped operation into the snapshot. Without a work tree (a bare
// repository kept beside its checkouts) git status can only refuse; that is a state of the
// root, not an error to repeat on every refresh.
runtime::Task<Result<void>> settle_statuses(const Repository& repo, Slot<std::vector<git::status::FileStatus>>& slot,
                                            RepositorySnapshot& snapshot) {
  auto statuses = take(slot);
  if (statuses) {
    snapshot.statuses = std::move(*statuses);
  } else {
    // Asked only after status has failed, so an ordinary refresh does not pay for it. If there is
    // a work tree, the failure is a real one and is passed on; otherwise the statuses stay empty
    // and the root is marked bare.
    if (co_await git::discovery::has_work_tree(repo.path)) co_return std::unexpected(statuses.error());
    snapshot.is_bare = true;
  }
  snapshot.is_merging = repo.is_merging();
  snapshot.is_rebasing = repo.is_rebasing();
  snapshot.stopped = git::operations::stopped_operation(repo);
  // Comes last because it reads both the statuses and the stopped operation set above.
  snapshot.empty_pick = stopped_on_empty_pick(repo, snapshot);
  co_return Result<void>{};
}

// A count the files could not give, from git after all.
runtime::Task<Result<std::size_t>> counted_by_git(const Repository& repo,
                                                  runtime::Task<void> (*read)(const Repository&, Slot<std::size_t>&)) {
  Slot<std::size_t> counted;
  // The reader is passed in as a function pointer, so the stash and the work tree count share this
  // one route from a slot back to a plain Result.
  co_await read(repo, counted);
  co_return take(counted);
}

// Everything but the statuses from the repository's own files and one for-each-ref run
// beside git status; each count git answers after all where the files are not in a form
// read here.
runtime::Task<Result<RepositorySnapshot>> snapshot_from_files(const Repository& repo, std::string root,
                                                             const git::snapshot::Folders& folders) {
  // Read before the git runs start, because the ref patterns asked for below depend on it.
  const auto head = git::snapshot::head_of(folders);
  Slot<std::vector<git::status::FileStatus>> statuses;
  Slot<std::vector<std::string>> refs;
  std::vector<runtime::Task<void>> reads;
  reads.push_back(read_statuses(repo, statuses));
  reads.push_back(read_refs(repo, git::snapshot::ref_patterns(head), refs));
  // Both slots are locals of this coroutine, so it must wait here for both reads before it opens
  // either or returns.
  co_await runtime::run_all(std::move(reads));

  RepositorySnapshot snapshot;
  snapshot.root = std::move(root);
  if (auto settled = co_await settle_statuses(repo, statuses, snapshot); !settled) {
    co_return std::unexpected(settled.error());
  }
  auto ref_lines = take(refs);
  if (!ref_lines) co_return std::unexpected(ref_lines.error());

  // Three cases. A head read without a branch gives no branch name; a head whose short name is
  // plain is taken as it stands; a head that could not be read, or a name that is not plain, goes
  // to git below. The test for a missing branch must stay ahead of the call that dereferences it.
  if (head && (!head->branch || git::snapshot::short_name_is_plain(*head->branch, *ref_lines, folders))) {
    snapshot.branch = head->branch;
  } else {
    auto branch = co_await repo.current_branch();
    if (!branch) co_return std::unexpected(branch.error());
    snapshot.branch = std::move(*branch);
  }

  // Empty means that git has to count. That happens when the files give no number, and also after
  // a held entry has been put back, because the ref lines were read before that and no longer
  // match the list.
  std::optional<std::size_t> stashes;
  if (git::snapshot::lists_ref(*ref_lines, git::stash::kRenamingRef)) {
    // A rename cut short holds an entry outside the list: counted once it is back.
    if (auto restored = co_await git::stash::restore_held_stash(repo); !restored) {
      co_return std::unexpected(restored.error());
    }
  } else {
    stashes = git::snapshot::stash_count(*ref_lines, folders);
  }
  if (!stashes) {
    auto count = co_await counted_by_git(repo, read_stash_count);
    if (!count) co_return std::unexpected(count.error());
    stashes = *count;
  }
  snapshot.stash_count = *stashes;
  // Needs no fallback, unlike the counts around it: the lines already come from git's own
  // for-each-ref.
  snapshot.branch_count = git::snapshot::count_branches(*ref_lines);

  auto worktrees = git::snapshot::linked_worktree_count(folders);
  // An empty optional is different from a count of 0: zero linked work trees is an answer and does
  // not start another git run.
  if (!worktrees) {
    auto count = co_await counted_by_git(repo, read_worktree_count);
    if (!count) co_return std::unexpected(count.error());
    worktrees = *count;
  }
  snapshot.worktree_count = *worktrees;
  co_return snapshot;
}

}  // namespace

// Must produce the same keys as to_json above. The held number matters only for the column form;
// the object form ignores it.
std::string snapshot_json(const RepositorySnapshot& snapshot, bool status_columns, std::uint64_t held) {
  constexpr std::size_t per_status = 96;
  // A size estimate for the writer, not a limit: a 20-byte root and 1,000 statuses with 40-byte
  // paths and no original path give 256 + 20 + 1,000 × (96 + 40) = 136,276.
  std::size_t expected = 256 + snapshot.root.size();
  for (const auto& status : snapshot.statuses) {
    expected += per_status + status.path.size() + (status.original_path ? status.original_path->size() : 0);
  }
  JsonWriter out(expected);
  const auto text_or_null = [&](const std::optional<std::string>& value) {
    if (value) {
      out.string(*value);
    } else {
      out.raw("null");
    }
  };
  const auto boolean = [&](bool value) { out.raw(value ? "true" : "false"); };
  // Keys go out raw with their own quotes, colon and leading comma, so the writer does not keep
  // the punctuation right: a new field has to bring its comma along. Text that comes from the
  // repository goes through string() instead.
  out.raw("{\"root\":");
  out.string(snapshot.root);
  out.raw(",\"branch\":");
  text_or_null(snapshot.branch);
  out.raw(",\"statuses\":");
  if (status_columns) {
    write_status_columns(out, snapshot.statuses, held);
  } else {
    write_status_objects(out, snapshot.statuses);
  }
  out.raw(",\"isMerging\":");
  boolean(snapshot.is_merging);
  out.raw(",\"isRebasing\":");
  boolean(snapshot.is_rebasing);
  out.raw(",\"stopped\":");
  if (snapshot.stopped) {
    out.string(git::operations::wire_name(*snapshot.stopped));
  } else {
    out.raw("null");
  }
  out.raw(",\"stashCount\":");
  out.number(snapshot.stash_count);
  out.raw(",\"branchCount\":");
  out.number(snapshot.branch_count);
  out.raw(",\"worktreeCount\":");
  out.number(snapshot.worktree_count);
  out.raw(",\"isBare\":");
  boolean(snapshot.is_bare);
  out.raw(",\"emptyPick\":");
  boolean(snapshot.empty_pick);
  out.raw('}');
  return out.take();
}

// Chooses between the two ways to build a snapshot. Both settle the statuses first and fill the
// same fields, so the caller cannot tell which one ran.
runtime::Task<git::Result<RepositorySnapshot>> repository_snapshot(std::string root) {
  const Repository repo(root);
  if (const auto folders = git::snapshot::folders_of(repo.path, repo.git_dir())) {
    co_return co_await snapshot_from_files(repo, std::move(root), *folders);
  }
  // A bare repository, a root below the top of its work tree, an unusual git folder:
  // every part from git, in five runs at once, once a stash a rename held aside is back.
  if (auto restored = co_await git::stash::restore_held_stash(repo); !restored) {
    co_return std::unexpected(restored.error());
  }
  // Declared ahead of the task vector and kept in this frame, because the tasks hold references to
  // these slots until run_all is done.
  Slot<std::optional<std::string>> branch;
  Slot<std::vector<git::status::FileStatus>> statuses;
  Slot<std::size_t> stashes;
  Slot<std::size_t> branches;
  Slot<std::size_t> worktrees;
  std::vector<runtime::Task<void>> reads;
  // The status first: it takes longest, and each start of a child holds up the next one
  // on its thread until the child has begun running git.
  reads.push_back(read_statuses(repo, statuses));
  reads.push_back(read_branch(repo, branch));
  reads.push_back(read_stash_count(repo, stashes));
  reads.push_back(read_branch_count(repo, branches));
  reads.push_back(read_worktree_count(repo, worktrees));
  co_await runtime::run_all(std::move(reads));

  RepositorySnapshot snapshot;
  snapshot.root = std::move(root);
  // The slots are opened in a fixed order: statuses, branch, stashes, branches, work trees. When
  // several reads fail, the first in this order is the error answered, whichever of them ended
  // first.
  if (auto settled = co_await settle_statuses(repo, statuses, snapshot); !settled) {
    co_return std::unexpected(settled.error());
  }
  auto branch_result = take(branch);
  if (!branch_result) co_return std::unexpected(branch_result.error());
  snapshot.branch = std::move(*branch_result);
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

}  // namespace commands

namespace commands {
namespace {

namespace fs = std::filesystem;

// Has three kinds of answer: a missing root is reported as missing, a root with changes is
// reported with its count, and a clean or unreadable one gives nothing.
runtime::Task<std::optional<PendingWork>> pending_in(std::string root) {
  std::error_code error;
  // A path that is gone, is not a folder or cannot be looked at counts as missing. It still gets
  // an entry, so that the caller can tell it from a clean root, which gets none.
  if (!fs::is_directory(root, error) || error) {
    co_return PendingWork{std::move(root), false, 0, false, true};
  }
  const git::Repository repo(root);
  auto count = co_await git::status::count_uncommitted_changes(repo);
  // A folder that cannot be read (not a repository, git missing) is left out, as clean.
  if (!count || *count == 0) co_return std::nullopt;
  // Asked only once changes are known to exist, which spares clean roots this second question.
  auto conflicted = co_await repo.conflicted_paths();
  // If the conflicts cannot be read, the root is still reported with its changes, just without the
  // conflict mark.
  const bool conflicts = conflicted && !conflicted->empty();
  co_return PendingWork{std::move(root), true, *count, conflicts, false};
}

// Both ways out return a value, so each root gets an entry even though the type allows for none.
runtime::Task<std::optional<RepositoryOwner>> owner_of_root(std::string root) {
  const git::Repository repo(root);
  auto listed = co_await git::remotes::remote_list(repo);
  if (listed) {
    for (const auto& remote : *listed) {
      // Only the remote named "origin" decides, and by its fetch address. A root whose single
      // remote is called "upstream" falls through to the answer without an owner, as does one
      // whose remotes cannot be listed.
      if (remote.name == "origin") co_return owner_from_url(std::move(root), remote.fetch_url);
    }
  }
  co_return RepositoryOwner{std::move(root), std::nullopt, forge::Forge::Unknown};
}

runtime::Task<Answer> pending_work_command(Call call) {
  co_return Json(co_await pending_work(texts(call.args, "roots")));
}

runtime::Task<Answer> repository_owners_command(Call call) {
  co_return Json(co_await repository_owners(texts(call.args, "roots")));
}

}  // namespace

void to_json(Json& out, const PendingWork& work) {
  out = Json::object();
  out["root"] = work.root;
  out["hasChanges"] = work.has_changes;
  out["changedFiles"] = work.changed_files;
  out["hasConflicts"] = work.has_conflicts;
  out["isMissing"] = work.is_missing;
}

void to_json(Json& out, const RepositoryOwner& owner) {
  out = Json::object();
  out["root"] = owner.root;
  // An unknown owner is sent as null, while the forge is sent as a name in either case, Unknown
  // included.
  out["owner"] = owner.owner ? Json(*owner.owner) : nullptr;
  out["forge"] = std::string(forge::wire_name(owner.forge));
}

RepositoryOwner owner_from_url(std::string root, std::string_view url) {
  // Read from the address with its user information hidden: an owner or a host taken from
  // a malformed address could otherwise be a login and its token.
  const std::string masked = git::runner::mask_url_credentials(url);
  auto owner = forge::remote::owner_of(masked);
  // An address without a recognisable owner is labelled by its host instead, so there is still
  // something to show.
  if (!owner) owner = forge::remote::host_of(masked);
  // A last check on the text that was found: if it contains the mask's stars or an "@", it came
  // from the login part of the address and is dropped. The forge is still answered.
  if (owner && (owner->find("***") != std::string::npos || owner->find('@') != std::string::npos)) owner.reset();
  // The forge is read from the masked address too, so nothing in the answer derives from the raw
  // one.
  return RepositoryOwner{std::move(root), std::move(owner), forge::remote::forge_of(masked)};
}

// Clean roots are left out, so the answer can be shorter than the question: three roots with one
// of them clean give two entries. Each entry carries its own root, and callers must match on that,
// not on position.
runtime::Task<std::vector<PendingWork>> pending_work(std::vector<std::string> roots) {
  std::vector<runtime::Task<std::optional<PendingWork>>> reads;
  reads.reserve(roots.size());
  for (std::string& root : roots) reads.push_back(pending_in(std::move(root)));
  // Many roots can be asked about at once and each one runs git, so concurrent_roots is handed
  // over as the bound on how many are read side by side.
  auto answers = co_await runtime::all(std::move(reads), concurrent_roots);
  std::vector<PendingWork> out;
  for (auto& answer : answers) {
    if (answer) out.push_back(std::move(*answer));
  }
  co_return out;
}

// Has the same shape as pending_work, but owner_of_root returns a value on each path, so the
// filter below drops nothing.
runtime::Task<std::vector<RepositoryOwner>> repository_owners(std::vector<std::string> roots) {
  std::vector<runtime::Task<std::optional<RepositoryOwner>>> reads;
  reads.reserve(roots.size());
  for (std::string& root : roots) reads.push_back(owner_of_root(std::move(root)));
  auto answers = co_await runtime::all(std::move(reads), concurrent_roots);
  std::vector<RepositoryOwner> out;
  for (auto& answer : answers) {
    if (answer) out.push_back(std::move(*answer));
  }
  co_return out;
}

}  // namespace commands

namespace repo {

// The strings are the wire contract, and a caller using an old name no longer finds its command
// after a rename. The handlers sit in unnamed namespaces inside commands, so they can be
// registered only from this source file, and the using directive makes them visible here. Their
// shapes differ: most are tasks giving an Answer, folder_name_for_url answers directly, and
// repository_snapshot gives text that is already encoded.
void register_commands(commands::Registry& registry) {
  using namespace commands;
  registry.add("repositories_in", repositories_in_command);
  registry.add("clone_repository", clone_repository_command);
  registry.add("create_repository", create_repository_command);
  registry.add("folder_name_for_url", folder_name_for_url_command);
  registry.add("git_identity", git_identity_command);
  registry.add("set_git_identity", set_git_identity_command);
  registry.add("sync_state", sync_state_command);
  registry.add("fetch", fetch_command);
  registry.add("fetch_quietly", fetch_quietly_command);
  registry.add("pull", pull_command);
  registry.add("push", push_command);
  registry.add("repository_snapshot", repository_snapshot_command);
  registry.add("pending_work", pending_work_command);
  registry.add("repository_owners", repository_owners_command);
}

}  // namespace repo
