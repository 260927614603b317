/*
 * Puts back a stash commit that only the renaming ref still holds: reads the ref, looks for its
 * hash in the stash reflog, stores it if absent, then deletes the ref. The ref goes last, so a
 * failure before that leaves the commit reachable and a later call can finish the work.
 */
#include "git/held_stash.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace git::stash {

runtime::Task<Result<bool>> restore_held_stash_locked(const Repository& repo) {
  std::vector<std::string> parse{"rev-parse", "--verify", "--quiet", std::string(kRenamingRef)};
  auto held = co_await repo.git_allowing_failure(std::move(parse));
  if (!held) co_return std::unexpected(held.error());
  if (held->code != 0 || held->text().empty()) co_return false;
  const std::string hash = held->text();

  std::vector<std::string> walk{"log", "--walk-reflogs", "--no-show-signature", "--format=%H", "refs/stash", "--"};
  auto listed = co_await repo.git_allowing_failure(std::move(walk));
  if (!listed) co_return std::unexpected(listed.error());
  // A failed listing, as when no stash exists, counts as an empty list, so the held commit is lost
  // and goes back. If the hash is still listed, only the ref is deleted and the answer is false.
  const auto entries = listed->code == 0 ? listed->lines() : std::vector<std::string>{};
  const bool lost = std::find(entries.begin(), entries.end(), hash) == entries.end();
  if (lost) {
    std::vector<std::string> log{"log", "-1", "--no-show-signature", "--format=%s", hash, "--"};
    auto subject = co_await repo.git(std::move(log));
    if (!subject) co_return std::unexpected(subject.error());
    // What `git stash store` does, without the `stash` run that would wait for this lock.
    std::vector<std::string> store{"update-ref", "--create-reflog", "-m", subject->text(), "refs/stash", hash};
    if (auto stored = co_await repo.git(std::move(store)); !stored) co_return std::unexpected(stored.error());
  }
  std::vector<std::string> release{"update-ref", "-d", std::string(kRenamingRef)};
  if (auto released = co_await repo.git(std::move(release)); !released) co_return std::unexpected(released.error());
  co_return lost;
}

runtime::Task<Result<bool>> restore_held_stash(const Repository& repo) {
  // Nearly always nothing is held: asked first without the lock, so a listing never waits
  // behind a long index write for nothing.
  std::vector<std::string> parse{"rev-parse", "--verify", "--quiet", std::string(kRenamingRef)};
  auto held = co_await repo.git_allowing_failure(std::move(parse));
  if (!held) co_return std::unexpected(held.error());
  if (held->code != 0) co_return false;
  auto writer = runner::index_writer_for(repo.path);
  auto held_lock = co_await writer->lock();
  // The ref is read again under the lock, since a rename may have finished and removed it while
  // this call waited.
  co_return co_await restore_held_stash_locked(repo);
}

}  // namespace git::stash
