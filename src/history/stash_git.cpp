// The git runs of the stash commands. Entries are named by "stash@{N}", built here from a
// number, so nothing the interface sends can reach git as an option; messages go as the
// value of --message=.
#include <algorithm>
#include <limits>

#include "changes/changed_files.hpp"
#include "history/edit_guards.hpp"
#include "history/stash.hpp"

namespace git::stash {
namespace {

Result<void> done(Result<Output> output) {
  if (!output) return std::unexpected(output.error());
  return {};
}

// The stash commits of the list, newest first; empty when there is no stash at all.
runtime::Task<Result<std::vector<std::string>>> stash_commits(const Repository& repo) {
  std::vector<std::string> args{"log", "--walk-reflogs", "--no-show-signature", "--format=%H", "refs/stash", "--"};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0) co_return std::vector<std::string>{};
  co_return output->lines();
}

// The commit stash@{N} names now, or none when there is no such entry.
runtime::Task<Result<std::optional<std::string>>> entry_commit(const Repository& repo, std::uint32_t index) {
  std::vector<std::string> args{"rev-parse", "--verify", "--quiet", selector(index)};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0) co_return std::optional<std::string>();
  co_return std::optional<std::string>(output->text());
}

// What `git stash drop` does, run while the caller holds the folder's index-writer lock
// (a `stash` run would wait for that same lock): the entry leaves the reflog, and the ref
// goes when no entry is left.
runtime::Task<Result<void>> drop_entry_locked(const Repository& repo, std::uint32_t index) {
  std::vector<std::string> drop{"reflog", "delete", "--updateref", "--rewrite", "refs/" + selector(index)};
  if (auto dropped = co_await repo.git(std::move(drop)); !dropped) co_return std::unexpected(dropped.error());
  // stash@{0} of an emptied reflog still names the ref's commit: count the entries instead.
  auto left = co_await stash_commits(repo);
  if (!left) co_return std::unexpected(left.error());
  if (!left->empty()) co_return Result<void>{};
  std::vector<std::string> clear{"update-ref", "-d", "refs/stash"};
  co_return done(co_await repo.git(std::move(clear)));
}

}  // namespace

runtime::Task<Result<std::vector<Stash>>> stashes(const Repository& repo) {
  // A rename cut short holds its entry outside the list: the list shows it again.
  if (auto restored = co_await restore_held_stash(repo); !restored) co_return std::unexpected(restored.error());
  std::vector<std::string> args{"stash", "list", "--no-show-signature", stash_list_format()};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0) co_return std::vector<Stash>{};
  co_return parse_stash_list(output->lines());
}

runtime::Task<Result<bool>> create_stash(const Repository& repo, std::optional<std::string> message,
                                         bool include_untracked) {
  auto before = co_await stash_commits(repo);
  if (!before) co_return std::unexpected(before.error());
  std::vector<std::string> args{"stash", "push"};
  if (include_untracked) args.emplace_back("--include-untracked");
  if (message && !message->empty()) args.push_back("--message=" + *message);
  if (auto pushed = co_await repo.git(std::move(args)); !pushed) co_return std::unexpected(pushed.error());
  // git says "No local changes to save" and exits 0 when it made nothing: a new entry on top
  // of the list is the only sign that one was made.
  auto after = co_await stash_commits(repo);
  if (!after) co_return std::unexpected(after.error());
  co_return *after != *before;
}

runtime::Task<Result<operations::OperationOutcome>> apply_stash(const Repository& repo, std::uint32_t index,
                                                                bool keep) {
  if (auto refused = co_await edits::refuse_over_conflicts(repo); !refused) co_return std::unexpected(refused.error());
  std::vector<std::string> args{"stash", keep ? "apply" : "pop", selector(index)};
  co_return co_await operations::run_stoppable(repo, std::move(args));
}

runtime::Task<Result<void>> drop_stash(const Repository& repo, std::uint32_t index) {
  std::vector<std::string> args{"stash", "drop", selector(index)};
  co_return done(co_await repo.git(std::move(args)));
}

runtime::Task<Result<void>> rename_stash(const Repository& repo, std::uint32_t index, std::string message,
                                         std::function<void()> before_drop) {
  {
    auto writer = runner::index_writer_for(repo.path);
    auto held_lock = co_await writer->lock();
    auto restored = co_await restore_held_stash_locked(repo);
    if (!restored) co_return std::unexpected(restored.error());
    // The entry put back went on top: the one the caller saw at `index` is one further down.
    if (*restored && index == std::numeric_limits<std::uint32_t>::max()) {
      co_return std::unexpected(GitError::message("There is no stash " + selector(index) + "."));
    }
    if (*restored) ++index;
  }
  std::vector<std::string> parse{"rev-parse", selector(index)};
  auto parsed = co_await repo.git(std::move(parse));
  if (!parsed) co_return std::unexpected(parsed.error());
  const std::string hash = parsed->text();

  std::vector<std::string> log{"log", "-1", "--no-show-signature", "--format=%s", hash, "--"};
  auto subject = co_await repo.git(std::move(log));
  if (!subject) co_return std::unexpected(subject.error());
  const std::string stored_message = renamed_message(subject->text(), message);

  if (before_drop) before_drop();
  {
    // Stashes made through this program wait for this lock, so none can slip in between the
    // check and the drop; one made from a terminal in that instant is caught by the check.
    // A listing waits for it too, so it never finds the entry held aside by a rename under way.
    auto writer = runner::index_writer_for(repo.path);
    auto held_lock = co_await writer->lock();
    // Keeps the commit reachable while it is out of the list.
    std::vector<std::string> hold{"update-ref", std::string(kRenamingRef), hash};
    if (auto held = co_await repo.git(std::move(hold)); !held) co_return std::unexpected(held.error());
    auto now = co_await entry_commit(repo, index);
    if (!now) co_return std::unexpected(now.error());
    if (*now != hash) {
      std::vector<std::string> release{"update-ref", "-d", std::string(kRenamingRef)};
      (void)co_await repo.git(std::move(release));
      co_return std::unexpected(GitError::message(
          "The stash list changed while the stash was being renamed, so nothing was renamed. Try again."));
    }
    if (auto dropped = co_await drop_entry_locked(repo, index); !dropped) co_return dropped;
    // Stored under the same lock: a listing in between would put the held entry back
    // itself, and the store would then list it twice. What `git stash store` does, without
    // the `stash` run that would wait for this lock.
    std::vector<std::string> store{"update-ref", "--create-reflog", "-m", stored_message, "refs/stash", hash};
    auto stored = co_await repo.git(std::move(store));
    if (!stored) {
      co_return std::unexpected(GitError::unexpected("the stash could not be renamed, and is being held at " +
                                                     std::string(kRenamingRef) + " — `git stash store " + hash +
                                                     "` to put it back: " + stored.error().display()));
    }
    std::vector<std::string> release{"update-ref", "-d", std::string(kRenamingRef)};
    co_return done(co_await repo.git(std::move(release)));
  }
}

runtime::Task<Result<StashContents>> stash_contents(const Repository& repo, std::uint32_t index) {
  StashContents contents;
  std::vector<std::string> head{"rev-parse", selector(index)};
  auto head_parsed = co_await repo.git(std::move(head));
  if (!head_parsed) co_return std::unexpected(head_parsed.error());
  contents.head = head_parsed->text();

  std::vector<std::string> base{"rev-parse", selector(index) + "^1"};
  auto base_parsed = co_await repo.git(std::move(base));
  if (!base_parsed) co_return std::unexpected(base_parsed.error());
  contents.base = base_parsed->text();

  auto files = co_await history::changed_files_between(repo, contents.base, contents.head);
  if (!files) co_return std::unexpected(files.error());
  contents.files = std::move(*files);

  // Untracked files sit in a third parent of their own, present only with --include-untracked.
  std::vector<std::string> third{"rev-parse", "--verify", "--quiet", selector(index) + "^3"};
  auto untracked = co_await repo.git_allowing_failure(std::move(third));
  if (!untracked) co_return std::unexpected(untracked.error());
  if (untracked->code != 0) co_return contents;
  std::vector<std::string> tree{"ls-tree", "-r", "--name-only", "-z", untracked->text()};
  auto listed = co_await repo.git(std::move(tree));
  if (!listed) co_return std::unexpected(listed.error());
  contents.untracked = listed->nul_separated().size();
  co_return contents;
}

}  // namespace git::stash
