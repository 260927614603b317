/*
 * Runs the git commands that move the current branch's commits to and from its remote, and turns
 * their output into typed values or errors. The pushes build on one another: push looks up the
 * upstream to choose its arguments, and push_taking_in_remote_work wraps it with a counting fetch,
 * a rebasing pull and a second push when the first was rejected as behind. The only state shared
 * between calls is a mutex-guarded set of the folders being polled, which keeps two polls of one
 * folder from overlapping.
 */
#include "repo/transfer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>
#include <mutex>
#include <set>

#include "merge/cut_short.hpp"
#include "merge/operations.hpp"
#include "base/text.hpp"
#include "git/remotes.hpp"

namespace git::history {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which bytes above 0x7F become where char is signed.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string_view wire_name(PushOutcome::Kind kind) {
  switch (kind) {
    case PushOutcome::Kind::Pushed:
      return "pushed";
    case PushOutcome::Kind::TookInRemoteWorkFirst:
      return "tookInRemoteWorkFirst";
    case PushOutcome::Kind::NeedsResolving:
      return "needsResolving";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new kind is left out.
  return "pushed";
}

// "+12" gives 12, while "", "+", "++1" and "-3" give none, as only one leading plus is taken off.
std::optional<std::size_t> parse_count(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::size_t digit = static_cast<std::size_t>(c - '0');
    // Tests before multiplying, since an unsigned overflow would wrap silently. With a 64-bit
    // size_t and value 1844674407370955161, digit 5 passes and gives exactly the maximum, while
    // digit 6 lowers the bound to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Splits at whitespace and keeps the words that are counts, so "3\t5" collects 3 and 5 and answers
// (5, 3): five ahead, three behind.
Result<std::pair<std::size_t, std::size_t>> parse_ahead_behind(std::string_view text) {
  std::vector<std::size_t> numbers;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // After trailing blanks no word is left and i equals start; without this test an empty word
    // would go to parse_count.
    if (i > start) {
      if (auto number = parse_count(text.substr(start, i - start))) numbers.push_back(*number);
    }
  }
  if (numbers.size() != 2) {
    return std::unexpected(GitError::unexpected("rev-list --count returned '" + std::string(text) + "'"));
  }
  // The left side of `@{upstream}...HEAD` is the upstream's own commits: behind.
  return std::pair{numbers[1], numbers[0]};
}

// Only the Failed variant carries git's stderr, so any other error answers false. The match relies
// on git's English wording, in any letter case.
bool is_rejected_as_behind(const GitError& error) {
  const auto* failure = std::get_if<GitError::Failed>(&error.value);
  if (failure == nullptr) return false;
  const std::string text = lower(failure->stderr_);
  if (text.find("non-fast-forward") != std::string::npos) return true;
  if (text.find("fetch first") != std::string::npos) return true;
  // "[rejected]" alone is not enough: git also prints it for other refusals, such as the stale
  // info of a lease, which taking in remote work is not meant to answer.
  return text.find("[rejected]") != std::string::npos && text.find("behind") != std::string::npos;
}

// A non-zero exit is an ordinary answer here and leads to the configuration lookup; only an error
// from the call itself ends the search.
runtime::Task<Result<std::optional<std::string>>> upstream(const Repository& repo) {
  std::vector<std::string> args{"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"};
  auto out = co_await repo.git_allowing_failure(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  if (out->code == 0) {
    std::string name = out->text();
    if (!name.empty()) co_return std::optional<std::string>(std::move(name));
  }
  // Git also refuses @{upstream} when the branch is configured but its remote-tracking ref does
  // not exist, a case in which the configuration still has the name.
  co_return co_await tracked_branch(repo);
}

// The result has two layers: the outer one is a failed lookup, the inner one says whether there is
// an upstream. Remote "origin" with merge "refs/heads/main" gives "origin/main".
runtime::Task<Result<std::optional<std::string>>> tracked_branch(const Repository& repo) {
  auto branch = co_await repo.current_branch();
  if (!branch) co_return std::unexpected(branch.error());
  if (!*branch) co_return std::optional<std::string>{};
  auto remote = co_await repo.config_value({}, "branch." + **branch + ".remote");
  if (!remote) co_return std::unexpected(remote.error());
  auto merge = co_await repo.config_value({}, "branch." + **branch + ".merge");
  if (!merge) co_return std::unexpected(merge.error());
  if (!*remote || !*merge) co_return std::optional<std::string>{};
  std::string_view merged = **merge;
  constexpr std::string_view heads = "refs/heads/";
  // A merge target outside refs/heads/ keeps its full name behind the remote's.
  if (merged.starts_with(heads)) merged.remove_prefix(heads.size());
  co_return std::optional<std::string>(**remote + "/" + std::string(merged));
}

// With --prune the remote-tracking refs of branches deleted on the remote go away, which is how
// fetch_reporting_changes can notice a deletion.
runtime::Task<Result<void>> fetch(const Repository& repo, runner::RunOptions options) {
  std::vector<std::string> args{"fetch", "--prune"};
  auto out = co_await repo.git(std::move(args), std::move(options));
  if (!out) co_return std::unexpected(out.error());
  co_return Result<void>{};
}

namespace {

// The folders with a quiet fetch under way. The interface asks for one every few seconds;
// against a slow server they would pile up, each holding a connection and a child.
std::mutex quiet_fetches_mutex;
// Touched only while quiet_fetches_mutex is held; an entry lives as long as the QuietFetch that
// inserted it.
std::set<std::string> quiet_fetches;

// Marks a folder's quiet fetch as under way for as long as it lives.
class QuietFetch {
 public:
  explicit QuietFetch(const Repository& repo) : key_(runner::index_writer_key(repo.path)) {
    std::lock_guard lock(quiet_fetches_mutex);
    // The insert both tests and claims under one lock, so of two simultaneous polls exactly one
    // sees true.
    started_ = quiet_fetches.insert(key_).second;
  }
  ~QuietFetch() {
    // An object that lost the claim must leave the entry alone, or it would free the folder while
    // the winner is still fetching.
    if (!started_) return;
    std::lock_guard lock(quiet_fetches_mutex);
    quiet_fetches.erase(key_);
  }
  // A copy would carry started_ as well and erase the key while the other object still stands for
  // the running fetch.
  QuietFetch(const QuietFetch&) = delete;
  QuietFetch& operator=(const QuietFetch&) = delete;
  // False when another quiet fetch of the folder was already under way.
  bool started() const { return started_; }

 private:
  std::string key_;
  bool started_ = false;
};

}  // namespace

// for-each-ref sorts by ref name unless told otherwise, so unchanged refs give the same text and a
// plain string comparison is enough.
runtime::Task<Result<std::string>> remote_reference_fingerprint(const Repository& repo) {
  std::vector<std::string> args{"for-each-ref", "--format=%(objectname) %(refname)", "refs/remotes"};
  auto out = co_await repo.git_allowing_failure(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  co_return text::lossy(out->stdout_);
}

// The marker lives in the coroutine frame across each await, so the folder is released on every
// way out, errors included.
runtime::Task<Result<bool>> fetch_reporting_changes(const Repository& repo) {
  const QuietFetch running(repo);
  // The fetch under way reports what it brings; this call has nothing new to say.
  if (!running.started()) co_return false;
  auto before = co_await remote_reference_fingerprint(repo);
  if (!before) co_return std::unexpected(before.error());
  runner::RunOptions bounded;
  // The time limit also bounds how long the folder stays marked; a stalled server would otherwise
  // keep later polls answering false.
  bounded.time_limit = runner::network_limits().background;
  auto fetched = co_await fetch(repo, std::move(bounded));
  if (!fetched) co_return std::unexpected(fetched.error());
  auto after = co_await remote_reference_fingerprint(repo);
  if (!after) co_return std::unexpected(after.error());
  co_return *before != *after;
}

// A branch that has diverged from its upstream makes --ff-only fail, so this never creates a merge
// commit or leaves conflicts behind.
runtime::Task<Result<void>> pull(const Repository& repo) {
  if (auto refused = operations::refuse_while_cut_short(repo)) co_return std::unexpected(*refused);
  std::vector<std::string> args{"pull", "--ff-only"};
  auto out = co_await repo.git(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  co_return Result<void>{};
}

runtime::Task<Result<void>> push(const Repository& repo) {
  // Pushed would read as done while the user's uncommitted changes sit set aside.
  if (auto refused = operations::refuse_while_cut_short(repo)) co_return std::unexpected(*refused);
  auto tracked = co_await upstream(repo);
  if (!tracked) co_return std::unexpected(tracked.error());
  // With an upstream known, no remote or branch is named and git's own push configuration picks
  // the target.
  if (*tracked) {
    std::vector<std::string> args{"push"};
    auto out = co_await repo.git(std::move(args));
    if (!out) co_return std::unexpected(out.error());
    co_return Result<void>{};
  }
  auto branch = co_await repo.current_branch();
  if (!branch) co_return std::unexpected(branch.error());
  if (!*branch) co_return std::unexpected(GitError::unexpected("cannot push a detached HEAD"));
  auto names = co_await git::remotes::remote_names(repo);
  if (!names) co_return std::unexpected(names.error());
  if (names->empty()) co_return std::unexpected(GitError::unexpected("no remote is configured"));
  // The empty list was turned away above, so front() is valid when no remote is called origin.
  const bool has_origin = std::find(names->begin(), names->end(), "origin") != names->end();
  std::string remote = has_origin ? std::string("origin") : names->front();
  // The remote's name comes from configuration; it must never be read as an option.
  std::vector<std::string> args{"push", "--set-upstream", "--end-of-options", std::move(remote), **branch};
  auto out = co_await repo.git(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  co_return Result<void>{};
}

// Without a value, --force-with-lease compares the remote branch with the local remote-tracking
// ref and refuses if they differ. A branch without an upstream goes through push, which sets one
// and forces nothing.
runtime::Task<Result<PushOutcome>> push_force_with_lease(const Repository& repo) {
  if (auto refused = operations::refuse_while_cut_short(repo)) co_return std::unexpected(*refused);
  auto tracked = co_await upstream(repo);
  if (!tracked) co_return std::unexpected(tracked.error());
  if (*tracked) {
    std::vector<std::string> args{"push", "--force-with-lease"};
    auto out = co_await repo.git(std::move(args));
    if (!out) co_return std::unexpected(out.error());
    co_return PushOutcome::pushed();
  }
  auto pushed = co_await push(repo);
  if (!pushed) co_return std::unexpected(pushed.error());
  co_return PushOutcome::pushed();
}

runtime::Task<Result<std::size_t>> commits_only_on_the_remote(const Repository& repo) {
  auto tracked = co_await upstream(repo);
  if (!tracked) co_return std::unexpected(tracked.error());
  if (!*tracked) co_return std::size_t{0};
  // The fetch's result is dropped on purpose: when the remote cannot be reached, the count comes
  // from the refs already here.
  std::vector<std::string> fetch_args{"fetch", "--quiet"};
  (void)co_await repo.git_allowing_failure(std::move(fetch_args));
  // HEAD..origin/main selects commits reachable from origin/main but not from HEAD, so two new
  // remote commits count as 2 however many local ones there are.
  std::vector<std::string> count_args{"rev-list", "--count", "HEAD.." + **tracked};
  auto out = co_await repo.git_allowing_failure(std::move(count_args));
  if (!out) co_return std::unexpected(out.error());
  co_return parse_count(out->text()).value_or(0);
}

runtime::Task<Result<PushOutcome>> push_taking_in_remote_work(const Repository& repo) {
  auto first = co_await push(repo);
  if (first) co_return PushOutcome::pushed();
  // Only a rejection for being behind is worth a rebase; other failures, such as a refused login,
  // go back unchanged.
  if (!is_rejected_as_behind(first.error())) co_return std::unexpected(first.error());

  // Counted before the pull, because afterwards HEAD contains the remote's commits and the count
  // would be 0.
  auto count = co_await commits_only_on_the_remote(repo);
  if (!count) co_return std::unexpected(count.error());

  // A rebase that was already stopped before the pull is someone else's: never report its
  // conflicts as ours, never abort it.
  const bool rebasing_before = repo.is_rebasing();
  // --autostash sets uncommitted changes aside for the rebase, which would otherwise refuse to
  // start. The arguments are passed on as a copy, since the error built further down names them
  // again.
  std::vector<std::string> pull_args{"pull", "--rebase", "--autostash"};
  auto pulled = co_await repo.git_allowing_failure(pull_args);
  if (!pulled) co_return std::unexpected(pulled.error());
  if (pulled->code == 0) {
    // There is no second round: if the remote moved again meanwhile, this push's error is returned
    // and the rebased commits stay in place.
    auto again = co_await push(repo);
    if (!again) co_return std::unexpected(again.error());
    co_return PushOutcome::took_in_remote_work_first(*count);
  }

  GitError pull_error = failure_of(std::move(pull_args), *pulled);
  // Without a rebase now, the pull failed before or outside one and there is nothing to abort.
  if (rebasing_before || !repo.is_rebasing()) co_return std::unexpected(std::move(pull_error));

  // The pull stopped in a rebase of its own: read what clashed, then put the branch back.
  auto clashing = co_await operations::conflicted_paths(repo);
  // The paths must be read before the abort, which clears the conflicted entries. A failed read
  // counts as no paths.
  std::vector<std::string> paths = clashing ? std::move(*clashing) : std::vector<std::string>{};
  std::vector<std::string> abort_args{"rebase", "--abort"};
  (void)co_await repo.git_allowing_failure(std::move(abort_args));
  // NeedsResolving is never returned without paths; the pull's own error says more in that case.
  if (paths.empty()) co_return std::unexpected(std::move(pull_error));
  co_return PushOutcome::needs_resolving(std::move(paths));
}

void to_json(nlohmann::ordered_json& out, const PushOutcome& outcome) {
  out = nlohmann::ordered_json::object();
  out["kind"] = std::string(wire_name(outcome.kind));
  switch (outcome.kind) {
    case PushOutcome::Kind::Pushed:
      break;
    case PushOutcome::Kind::TookInRemoteWorkFirst:
      out["value"] = outcome.count;
      break;
    case PushOutcome::Kind::NeedsResolving:
      out["value"] = outcome.paths;
      break;
  }
}


}  // namespace git::history
