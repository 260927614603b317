// Where the current branch stands against its remote, and moving commits to and from it:
// the upstream lookup, the ahead/behind parser, fetch and the fetch poll, and the push that
// takes in remote work when the remote moved on. Free functions over a Repository built per
// call; nothing is kept between calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "git/repository.hpp"
#include "git/runner.hpp"

namespace git::history {

// What a push had to do to succeed. None of these is a failure; a failure is the error.
struct PushOutcome {
  enum class Kind { Pushed, TookInRemoteWorkFirst, NeedsResolving };

  Kind kind = Kind::Pushed;
  std::size_t count = 0;           // TookInRemoteWorkFirst: commits that came in
  std::vector<std::string> paths;  // NeedsResolving: the paths that clashed, in git's order

  static PushOutcome pushed() { return {}; }
  static PushOutcome took_in_remote_work_first(std::size_t count) { return {Kind::TookInRemoteWorkFirst, count, {}}; }
  static PushOutcome needs_resolving(std::vector<std::string> paths) {
    return {Kind::NeedsResolving, 0, std::move(paths)};
  }
  bool operator==(const PushOutcome&) const = default;
};

// The wire name of a variant ("pushed", "tookInRemoteWorkFirst", "needsResolving").
std::string_view wire_name(PushOutcome::Kind kind);

// Ahead and behind from `git rev-list --left-right --count @{upstream}...HEAD`: the two
// unsigned words of the text (others skipped), behind first. Answers (ahead, behind).
Result<std::pair<std::size_t, std::size_t>> parse_ahead_behind(std::string_view text);

// Whether git refused a push because the remote branch has commits the local one lacks.
bool is_rejected_as_behind(const GitError& error);

// A count git printed: digits with an optional leading "+"; anything else is none.
std::optional<std::size_t> parse_count(std::string_view word);

// The current branch's upstream as a short name (origin/main): git's @{upstream}, else the
// branch's tracking configuration. None without either, or on a detached HEAD.
runtime::Task<Result<std::optional<std::string>>> upstream(const Repository& repo);

// The upstream named by branch.<name>.remote and branch.<name>.merge, when both are set.
runtime::Task<Result<std::optional<std::string>>> tracked_branch(const Repository& repo);

// `git fetch --prune`. Without options: an overload rather than `= {}`, for the reason
// GitRunner's are.
runtime::Task<Result<void>> fetch(const Repository& repo, runner::RunOptions options);
inline runtime::Task<Result<void>> fetch(const Repository& repo) { return fetch(repo, runner::RunOptions{}); }

// The listing of the remote-tracking refs (object name, blank, ref name per line); only
// ever compared.
runtime::Task<Result<std::string>> remote_reference_fingerprint(const Repository& repo);

// Fetches; true when a remote-tracking ref appeared, disappeared or moved.
runtime::Task<Result<bool>> fetch_reporting_changes(const Repository& repo);

// `git pull --ff-only`.
runtime::Task<Result<void>> pull(const Repository& repo);

// A plain push; a branch without upstream is pushed to "origin" (or the first remote) with
// --set-upstream so that it tracks what the push created.
runtime::Task<Result<void>> push(const Repository& repo);

// A push with --force-with-lease; a rejection is an error, never a rebase.
runtime::Task<Result<PushOutcome>> push_force_with_lease(const Repository& repo);

// A push that, when the remote moved on, rebases the local commits onto the remote's and
// pushes again, or reports the clashing paths with the repository as it was.
runtime::Task<Result<PushOutcome>> push_taking_in_remote_work(const Repository& repo);

// After a quiet fetch, the number of commits the upstream has and HEAD lacks (0 without
// an upstream or when git cannot count).
runtime::Task<Result<std::size_t>> commits_only_on_the_remote(const Repository& repo);

// {"kind": ...} with "value" for the variants that carry data.
void to_json(nlohmann::ordered_json& out, const PushOutcome& outcome);

}  // namespace git::history
