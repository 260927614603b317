#include "git/runner.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <cstdlib>
#include <mutex>

#include "base/guarded.hpp"
#include "base/files.hpp"
#include "base/process.hpp"
#include "base/excerpt.hpp"
#include "base/text.hpp"
#include "git/local_limit.hpp"

extern char** environ;

namespace git::runner {
namespace {

using namespace std::chrono_literals;

// Splits decoded text at `separator`, keeping empty pieces.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string trimmed(std::string_view bytes) { return std::string(text::trim(text::lossy(bytes))); }

std::string shown_argument(const std::string& arg) {
  // A long argument (a message, a file's text) is shown by its start.
  std::string masked = text::excerpt(mask_url_credentials(arg), text::kArgumentExcerptLength);
  if (text::has_white_space(masked)) return "\"" + masked + "\"";
  return masked;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Output readers

std::string Output::text() const { return trimmed(stdout_); }

std::vector<std::string> Output::lines() const {
  const std::string decoded = text::lossy(stdout_);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < decoded.size()) {
    const std::size_t end = decoded.find('\n', start);
    std::string line;
    if (end == std::string::npos) {
      line = decoded.substr(start);  // a last line without a line feed keeps its CR
      start = decoded.size();
    } else {
      line = decoded.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start = end + 1;
    }
    if (!line.empty()) out.push_back(std::move(line));
  }
  return out;
}

std::vector<std::string> Output::nul_separated() const {
  std::vector<std::string> out;
  for (auto& piece : split(text::lossy(stdout_), '\0')) {
    if (!piece.empty()) out.push_back(std::move(piece));
  }
  return out;
}

std::vector<std::string> Output::content_lines() const {
  const std::string decoded = text::lossy(stdout_);
  if (decoded.empty()) return {};
  auto pieces = split(decoded, '\n');
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

// ---------------------------------------------------------------------------------------
// Errors

namespace {

bool ends_word(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' || c == '>';
}

// How many leading characters of `word` are user information to hide (0 for none).
std::size_t user_info_length(std::string_view word) {
  std::size_t base = 0;
  const bool has_scheme = [&] {
    const std::size_t scheme_end = word.find("://");
    if (scheme_end == std::string_view::npos) return false;
    base = scheme_end + 3;
    return true;
  }();
  const std::string_view rest = word.substr(base);
  if (has_scheme) {
    // scheme://user[:password]@host/...: whatever precedes the authority's last '@'.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) return base + at;
  }
  // Malformed addresses (al/ice:token@host) and scp-like ones (user:token@host:path): a
  // password-like "name:secret" before an '@'. A plain "git@host:path" holds no secret.
  const std::size_t at = rest.rfind('@');
  if (at == std::string_view::npos || rest.substr(0, at).find(':') == std::string_view::npos) return 0;
  return base + at;
}

}  // namespace

std::string mask_url_credentials(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  std::size_t start = 0;
  while (start < input.size()) {
    if (ends_word(input[start])) {
      out += input[start++];
      continue;
    }
    std::size_t end = start;
    while (end < input.size() && !ends_word(input[end])) ++end;
    const std::string_view word = input.substr(start, end - start);
    const std::size_t hidden = word.find('@') == std::string_view::npos ? 0 : user_info_length(word);
    if (hidden == 0) {
      out.append(word);
    } else {
      const std::size_t scheme_end = word.find("://");
      const std::size_t from = scheme_end == std::string_view::npos || scheme_end + 3 > hidden ? 0 : scheme_end + 3;
      out.append(word.substr(0, from));
      out.append("***");
      out.append(word.substr(hidden));
    }
    start = end;
  }
  return out;
}

GitError failure_of(std::vector<std::string> args, const Output& out) {
  return GitError(GitError::Failed{std::move(args), out.stderr_, out.text(), out.code});
}

std::string describe_failure(const GitError::Failed& failure) {
  std::string args;
  for (std::size_t i = 0; i < failure.args.size(); ++i) {
    if (i) args += ' ';
    args += shown_argument(failure.args[i]);
  }
  const std::string err(text::trim(failure.stderr_));
  if (!err.empty()) return mask_url_credentials(err) + "\n\ngit " + args;
  const std::string out(text::trim(failure.stdout_));
  if (!out.empty()) return mask_url_credentials(out) + "\n\ngit " + args;
  return "git " + args + " exited " + std::to_string(failure.code);
}

std::string GitError::display() const {
  struct Visitor {
    std::string operator()(const Failed& e) const { return describe_failure(e); }
    std::string operator()(const Spawn& e) const { return "could not run git in " + e.dir + ": " + files::error_text(e.error); }
    std::string operator()(const Io& e) const { return e.message.empty() ? files::error_text(e.error) : e.message; }
    std::string operator()(const UnexpectedOutput& e) const { return "unexpected output from git: " + e.message; }
    std::string operator()(const Message& e) const { return e.message; }
  };
  return std::visit(Visitor{}, value);
}

// ---------------------------------------------------------------------------------------
// Index writers

bool writes_index(const std::vector<std::string>& args) {
  static constexpr std::array<std::string_view, 19> writers{
      "am",     "mv",     "rm",     "add",    "pull",    "apply",    "clean",     "merge",       "reset",       "stash",
      "commit", "rebase", "revert", "switch", "restore", "checkout", "read-tree", "cherry-pick", "update-index"};
  if (args.empty()) return false;
  return std::find(writers.begin(), writers.end(), args.front()) != writers.end();
}

std::string index_writer_key(const std::filesystem::path& dir) {
  const std::string& path = dir.native();
  std::string key;
  if (!path.empty() && path.front() == '/') key = "/";
  bool first = true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view component(path.data() + start, end - start);
    // A leading "." of a relative path is a component of its own; any other is not.
    const bool keep = !component.empty() && (component != "." || (first && key.empty()));
    if (keep) {
      if (!key.empty() && key.back() != '/') key += '/';
      key += component;
    }
    if (!component.empty()) first = false;
    start = end + 1;
  }
  return key;
}

namespace {

using LockTable = std::map<std::string, std::shared_ptr<runtime::FifoMutex>>;

std::shared_ptr<runtime::FifoMutex> folder_lock_in(LockTable& table, const std::filesystem::path& dir) {
  // Never destroyed: a run may still hold a lock while the process exits.
  static auto* table_mutex = new std::mutex;
  const std::string key = index_writer_key(dir);
  std::lock_guard lock(*table_mutex);
  auto& slot = table[key];
  if (!slot) slot = std::make_shared<runtime::FifoMutex>();
  return slot;
}

}  // namespace

std::shared_ptr<runtime::FifoMutex> index_writer_for(const std::filesystem::path& dir) {
  static auto* table = new LockTable;
  return folder_lock_in(*table, dir);
}

bool fetches(const std::vector<std::string>& args) {
  return !args.empty() && (args.front() == "fetch" || args.front() == "pull");
}

std::shared_ptr<runtime::FifoMutex> fetcher_for(const std::filesystem::path& dir) {
  static auto* table = new LockTable;
  return folder_lock_in(*table, dir);
}

bool is_index_lock_contention(const Output& output) {
  return output.code != 0 && output.stderr_.find("index.lock") != std::string::npos &&
         output.stderr_.find("Another git process") != std::string::npos;
}

RetrySchedule::RetrySchedule(Clock::time_point start, std::chrono::milliseconds patience)
    : deadline_(start + patience) {}

std::optional<std::chrono::milliseconds> RetrySchedule::next(Clock::time_point now) {
  if (!(now + delay_ < deadline_)) return std::nullopt;
  const auto wait = delay_;
  delay_ = std::min(delay_ * 2, std::chrono::milliseconds(400));
  return wait;
}

// ---------------------------------------------------------------------------------------
// Network runs

namespace {
base::Guarded<NetworkLimits> limits_in_force;
}  // namespace

NetworkLimits network_limits() { return limits_in_force.get(); }

namespace {
base::Guarded<std::chrono::milliseconds> local_limit_in_force;  // zero until a test sets one
}  // namespace

std::chrono::milliseconds local_limit() {
  const auto set = local_limit_in_force.get();
  return set.count() > 0 ? set : kLocalLimit;
}

void set_local_limit(std::chrono::milliseconds limit) { local_limit_in_force.set(limit); }

void set_network_limits(NetworkLimits limits) { limits_in_force.set(limits); }

bool is_network_run(const std::vector<std::string>& args) {
  static constexpr std::array<std::string_view, 5> talkers{"fetch", "pull", "push", "clone", "ls-remote"};
  return !args.empty() && std::find(talkers.begin(), talkers.end(), args.front()) != talkers.end();
}

namespace {

// ssh gives up on a host that does not answer, and on a connection that stops answering,
// instead of waiting for the kernel's own timeouts (hours).
constexpr std::string_view kBoundedSsh = "ssh -o ConnectTimeout=30 -o ServerAliveInterval=15 -o ServerAliveCountMax=4";

bool in_environment(std::string_view name) { return std::getenv(std::string(name).c_str()) != nullptr; }

// A failed run is shown by the program's own name (git, gh, glab), never its install folder.
std::string shown_program(const std::string& program) {
  return text::path_text(std::filesystem::path(program).filename());
}

std::string timed_out_text(const std::string& program, const std::vector<std::string>& args,
                           std::chrono::milliseconds limit) {
  std::string shown = shown_program(program);
  for (const auto& arg : args) shown += " " + shown_argument(arg);
  const auto seconds = (limit.count() + 999) / 1000;
  return shown + " timed out after " + std::to_string(seconds) + " s";
}

// Error output is a message for a person: a child that floods it is stopped rather than held.
constexpr std::size_t kLargestErrorOutput = std::size_t{64} << 20;

std::string printed_too_much_text(const std::string& program, const std::vector<std::string>& args) {
  std::string shown = shown_program(program);
  for (const auto& arg : args) shown += " " + shown_argument(arg);
  return shown + " printed more than " + std::to_string(kLargestErrorOutput >> 20) + " MiB";
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Environment

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  // What `git rev-parse --local-env-vars` lists: inherited from a hook or a shell, these
  // would send every run to another repository. The editor variables would override the
  // editors that some runs pass with -c.
  static constexpr std::array<std::string_view, 18> removed{
      "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG",         "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
      "GIT_OBJECT_DIRECTORY",             "GIT_DIR",            "GIT_WORK_TREE",         "GIT_IMPLICIT_WORK_TREE",
      "GIT_GRAFT_FILE",                   "GIT_INDEX_FILE",     "GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE",
      "GIT_PREFIX",                       "GIT_INTERNAL_SUPER_PREFIX", "GIT_SHALLOW_FILE", "GIT_COMMON_DIR",
      "GIT_EDITOR",                       "GIT_SEQUENCE_EDITOR"};
  const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };

  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (std::find(removed.begin(), removed.end(), name_of(text)) != removed.end()) continue;
    env.emplace_back(text);
  }
  const auto set = [&](std::string_view name, std::string_view value) {
    std::string entry = std::string(name) + "=" + std::string(value);
    for (auto& existing : env) {
      if (name_of(existing) == name) {
        existing = std::move(entry);
        return;
      }
    }
    env.push_back(std::move(entry));
  };
  set("GIT_TERMINAL_PROMPT", "0");
  set("GIT_HTTP_LOW_SPEED_LIMIT", "1000");
  set("GIT_HTTP_LOW_SPEED_TIME", "30");
  set("GIT_OPTIONAL_LOCKS", "0");
  // Other code matches git's English messages ("index.lock", push rejections).
  set("LC_ALL", "C.UTF-8");
  // git frees zlib's buffers after every object it writes, and the C library hands the top of
  // the heap back each time; each new object then faults its pages in again. Staging 12 000 new
  // files took 33 s so, and 1.4 s with freed memory kept up to 32 MB. A threshold of the
  // user's own stands.
  std::string tunables;
  for (const auto& entry : env) {
    if (name_of(entry) == "GLIBC_TUNABLES") tunables = entry.substr(entry.find('=') + 1);
  }
  if (tunables.find("glibc.malloc.trim_threshold=") == std::string::npos) {
    set("GLIBC_TUNABLES", (tunables.empty() ? "" : tunables + ":") + "glibc.malloc.trim_threshold=33554432");
  }
  for (const auto& [name, value] : extra) set(name, value);
  return env;
}

// ---------------------------------------------------------------------------------------
// Running

namespace {

runtime::Task<Result<Output>> run_program(std::string program, std::vector<std::string> args,
                                          std::filesystem::path dir, RunOptions options) {
  // The guard lives in this frame: a caller that stops waiting releases the folder at once.
  std::shared_ptr<runtime::FifoMutex> fetch_lock;
  runtime::FifoMutex::Guard fetch_guard;
  if (program == "git" && fetches(args)) {
    fetch_lock = fetcher_for(dir);
    fetch_guard = co_await fetch_lock->lock();
  }
  std::shared_ptr<runtime::FifoMutex> folder_lock;
  runtime::FifoMutex::Guard guard;
  if (writes_index(args)) {
    folder_lock = index_writer_for(dir);
    guard = co_await folder_lock->lock();
  }
  RetrySchedule schedule(RetrySchedule::Clock::now(), options.lock_patience);

  process::LaunchOptions launch;
  launch.time_limit = options.time_limit;
  if (program == "git" && is_network_run(args)) {
    if (!launch.time_limit) {
      const NetworkLimits limits = network_limits();
      launch.time_limit = args.front() == "clone" ? limits.clone : limits.transfer;
    }
    // The user's own ssh command, wherever it is set, is kept as it is.
    if (!in_environment("GIT_SSH_COMMAND") && !in_environment("GIT_SSH")) {
      std::vector<std::string> query{"config", "--get", "core.sshCommand"};
      process::LaunchOptions probe;
      probe.program = program;
      probe.args = std::move(query);
      probe.dir = dir;
      probe.env = child_environment(options.env);
      probe.time_limit = std::chrono::seconds(10);
      auto configured = co_await process::run(std::move(probe));
      if (configured && configured->code == 1) options.env.emplace_back("GIT_SSH_COMMAND", kBoundedSsh);
    }
  }
  if (!launch.time_limit) launch.time_limit = local_limit();
  // Kept for the time-out text only; a plain copy (a conditional here miscompiles in a coroutine).
  std::vector<std::string> shown_args;
  if (launch.time_limit) shown_args = args;
  launch.program = std::move(program);
  launch.args = std::move(args);
  launch.dir = dir;
  launch.enough = std::move(options.enough);
  // A run read whole once it ends gains nothing from git writing each record as it goes: into a
  // pipe, log and rev-list otherwise make a call per record, and a read of 60 000 commits took
  // twice as long so, half of it in the kernel. A run read as it comes (`enough`) keeps it, and
  // a caller's own value comes after this one.
  if (!launch.enough) options.env.insert(options.env.begin(), {"GIT_FLUSH", "0"});
  launch.env = child_environment(options.env);
  launch.input = std::move(options.input);
  launch.error_limit = kLargestErrorOutput;
  for (;;) {
    auto exit = co_await process::run(launch);
    if (!exit) co_return std::unexpected(GitError(GitError::Spawn{text::path_text(dir), exit.error()}));
    if (exit->timed_out) co_return std::unexpected(GitError::message(timed_out_text(launch.program, shown_args, *launch.time_limit)));
    if (exit->overflowed) co_return std::unexpected(GitError::message(printed_too_much_text(launch.program, launch.args)));
    Output output{std::move(exit->out), trimmed(exit->err), exit->code, exit->stopped};
    if (is_index_lock_contention(output)) {
      if (auto wait = schedule.next(RetrySchedule::Clock::now())) {
        co_await runtime::sleep_for(*wait);
        continue;
      }
    }
    co_return output;
  }
}

runtime::Task<Result<Output>> run_failing(std::string program, std::vector<std::string> args,
                                          std::filesystem::path dir, RunOptions options) {
  auto result = co_await run_program(std::move(program), args, std::move(dir), std::move(options));
  if (!result) co_return result;
  if (result->code == 0) co_return result;
  GitError::Failed failure{std::move(args), std::move(result->stderr_), trimmed(result->stdout_), result->code};
  co_return std::unexpected(GitError(std::move(failure)));
}

}  // namespace

// Both copy the runner's program before returning, so the task never refers to the
// runner object that made it.
runtime::Task<Result<Output>> GitRunner::run_allowing_failure(std::vector<std::string> args,
                                                              std::filesystem::path dir,
                                                              RunOptions options) const {
  return run_program(program, std::move(args), std::move(dir), std::move(options));
}

runtime::Task<Result<Output>> GitRunner::run(std::vector<std::string> args, std::filesystem::path dir,
                                             RunOptions options) const {
  return run_failing(program, std::move(args), std::move(dir), std::move(options));
}

}  // namespace git::runner
