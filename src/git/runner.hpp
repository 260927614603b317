// The one road by which the backend starts git, gh and glab: a fixed environment, both
// pipes read while waiting, index-writing runs serialised per folder, and a short retry
// while git's own index.lock is held. A GitRunner and an Output are plain values.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "base/runtime.hpp"

namespace git::runner {

// What one finished run produced. (`stdout`/`stderr` are macros in C, hence the underscores.)
struct Output {
  std::string stdout_;  // every byte exactly as written
  std::string stderr_;  // lossily decoded, Unicode white space trimmed
  std::int32_t code = 0;  // exit status, or -1 when killed by a signal
  bool stopped = false;   // ended early because RunOptions::enough said so

  std::string text() const;
  std::vector<std::string> lines() const;
  std::vector<std::string> nul_separated() const;
  std::vector<std::string> content_lines() const;
};

// A failed run, or a failure a caller reports in its place. display() is the only form
// in which it reaches the interface.
class GitError {
 public:
  struct Failed {
    std::vector<std::string> args;
    std::string stderr_;
    std::string stdout_;
    std::int32_t code = 0;
  };
  struct Spawn {
    std::string dir;
    std::error_code error;
  };
  struct Io {
    std::error_code error;
    std::string message;  // when set, shown instead of the system's text
  };
  struct UnexpectedOutput {
    std::string message;
  };
  struct Message {
    std::string message;
  };
  using Variant = std::variant<Failed, Spawn, Io, UnexpectedOutput, Message>;

  GitError(Variant value) : value(std::move(value)) {}

  static GitError io(std::error_code error) { return GitError(Io{error, {}}); }
  static GitError unexpected(std::string message) { return GitError(UnexpectedOutput{std::move(message)}); }
  static GitError message(std::string message) { return GitError(Message{std::move(message)}); }

  std::string display() const;

  Variant value;
};

template <class T>
using Result = std::expected<T, GitError>;

// The display text of GitError::Failed.
std::string describe_failure(const GitError::Failed& failure);
// A non-zero exit of a run made with run_allowing_failure, as the error `run` gives for it.
GitError failure_of(std::vector<std::string> args, const Output& out);

// Whether a run with these arguments writes the index (decided by the first argument only).
bool writes_index(const std::vector<std::string>& args);

// Everything about one launch beyond program and arguments.
struct RunOptions {
  // Variables set for this run only, after the fixed environment
  // (for example GIT_LITERAL_PATHSPECS=1 for literal interface paths).
  std::vector<std::pair<std::string, std::string>> env;
  // Written to the child's standard input; without it the child reads /dev/null.
  std::optional<std::string> input;
  // The longest the run may take; then it is ended with every process it started and
  // fails with "git <args> timed out after N s". A network run without one gets the
  // limit network_limits() names for it.
  std::optional<std::chrono::milliseconds> time_limit;
  // Asked with the standard output read so far; answering true ends the run there, and the
  // Output holds what was read, with `stopped` set (for reads that need only a first part).
  std::function<bool(std::string_view)> enough;
  // How long after the folder lock was obtained a run held up by git's own index.lock is
  // still tried again. Tests that count the attempts lengthen it, so that a loaded machine's
  // slow starts do not use it up.
  std::chrono::milliseconds lock_patience{std::chrono::seconds(3)};
};

// How long network runs may take: a server that accepts and then stays silent would
// otherwise hold a run (and its folder's index lock) for ever. Tests shorten them.
struct NetworkLimits {
  std::chrono::milliseconds transfer{std::chrono::minutes(10)};  // fetch, pull, push, ls-remote
  std::chrono::milliseconds clone{std::chrono::minutes(60)};
  std::chrono::milliseconds background{std::chrono::minutes(2)};  // a fetch nobody waits for
};
NetworkLimits network_limits();
void set_network_limits(NetworkLimits limits);

// Whether a run with these arguments talks to a remote (decided by the first argument).
bool is_network_run(const std::vector<std::string>& args);

class GitRunner {
 public:
  GitRunner() = default;
  explicit GitRunner(std::string program) : program(std::move(program)) {}

  // A non-zero exit is data; the only error is GitError::Spawn.
  runtime::Task<Result<Output>> run_allowing_failure(std::vector<std::string> args, std::filesystem::path dir,
                                                     RunOptions options) const;
  // A non-zero exit becomes GitError::Failed.
  runtime::Task<Result<Output>> run(std::vector<std::string> args, std::filesystem::path dir,
                                    RunOptions options) const;

  // Without options. Overloads, not `= {}` defaults: a default argument is made in the
  // caller's statement, and g++ 12 destroys the members of an aggregate made in a statement
  // that awaits twice (tests/base/coroutine_temporaries_test.cpp).
  runtime::Task<Result<Output>> run_allowing_failure(std::vector<std::string> args, std::filesystem::path dir) const {
    return run_allowing_failure(std::move(args), std::move(dir), RunOptions{});
  }
  runtime::Task<Result<Output>> run(std::vector<std::string> args, std::filesystem::path dir) const {
    return run(std::move(args), std::move(dir), RunOptions{});
  }

  std::string program = "git";
};

// The folder's index-writer lock, created on first use and kept for the process's life.
std::shared_ptr<runtime::FifoMutex> index_writer_for(const std::filesystem::path& dir);

// Whether the run fetches into the folder's remote-tracking refs (`fetch`, `pull`). Two such
// runs that both bring a branch's new tip race to move its ref, and the loser fails with
// "cannot lock ref": the user's Fetch failed so whenever the window's quiet fetch ran.
bool fetches(const std::vector<std::string>& args);

// The folder's fetch lock, taken before its index-writer lock by a run that needs both.
std::shared_ptr<runtime::FifoMutex> fetcher_for(const std::filesystem::path& dir);

// The text under which `dir` is kept in the lock table: compared by path components, so a
// trailing separator, doubled separators and `.` components in the middle do not matter.
std::string index_writer_key(const std::filesystem::path& dir);

// Whether an attempt failed because another git process held git's own index.lock.
bool is_index_lock_contention(const Output& output);

// The waits between attempts while git's index.lock is held elsewhere: 40 ms, doubling up
// to 400 ms, and none that would end `patience` (3 s) or more after `start` (when the folder
// lock was obtained).
class RetrySchedule {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RetrySchedule(Clock::time_point start, std::chrono::milliseconds patience = std::chrono::seconds(3));
  // The next wait, or none when it would end at or after the deadline; advances.
  std::optional<std::chrono::milliseconds> next(Clock::time_point now);

 private:
  Clock::time_point deadline_;
  std::chrono::milliseconds delay_{40};
};

// The environment every child gets: the application's own, the fixed variables, English
// messages, and none of the variables that would point git at another repository; then
// `extra` for this run.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra);

// Shows the user-info part of every URL in `text` as ***, so tokens never reach the
// interface or a log.
std::string mask_url_credentials(std::string_view text);

}  // namespace git::runner

namespace git {
using runner::failure_of;
using runner::GitError;
using runner::Output;
using runner::Result;
}  // namespace git
