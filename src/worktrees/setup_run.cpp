/*
 * Prepares a shell launch for a worktree setup command or a hook script and passes its output on
 * line by line. Both entry points fill in the launch options, then hand them to one shared
 * coroutine that installs the output callback, awaits the process and turns its exit into an
 * outcome. A script that ends with a non-zero status is still a normal result, marked as failed;
 * an error comes back when the process could not be run. The JSON functions write lines and
 * outcomes and read a hook's facts.
 */
#include "worktrees/setup_run.hpp"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "worktrees/output_lines.hpp"

extern char** environ;

namespace git::setup {
namespace {

using Json = nlohmann::ordered_json;

// A script longer than this goes to bash through a descriptor: one argument of a command
// line may hold at most 128 KiB.
constexpr std::size_t kLongestArgument = 64 * 1024;

// Copies the process's environment as NAME=value entries, so a launch can change its own list
// without touching `environ`. A null `environ` gives an empty list.
std::vector<std::string> own_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) out.emplace_back(*entry);
  return out;
}

SetupOutcome outcome_of(const process::Exit& exit) {
  // A default SetupOutcome already means success with status 0.
  if (exit.code == 0) return {};
  return SetupOutcome{false, exit.code};
}

// Starts the shell, hands out its lines as they come, and waits for its end.
runtime::Task<Result<SetupOutcome>> stream(process::LaunchOptions options, std::string run_id, LineSink sink) {
  // The callback holds its own run id and sink. The id is copied into every line because one call
  // may deliver several, while each line's text is moved.
  options.on_output = [run_id, sink = std::move(sink)](std::string& pending, bool is_error, bool ended) {
    for (std::string& line : take_lines(pending, ended)) sink(SetupLine{run_id, std::move(line), is_error});
  };
  // Built before `options` is moved into the launch, since the program and folder are needed for
  // the error text afterwards.
  const std::string where = options.program + " in " + text::path_text(options.dir);
  auto exit = co_await process::run(std::move(options));
  if (!exit) co_return std::unexpected(GitError::message("could not run " + where + ": " + files::error_text(exit.error())));
  co_return outcome_of(*exit);
}

}  // namespace

void to_json(Json& out, const SetupLine& line) {
  out = Json::object();
  out["run"] = line.run;
  out["text"] = line.text;
  out["isError"] = line.is_error;
}

void to_json(Json& out, const SetupOutcome& outcome) {
  out = Json::object();
  if (outcome.succeeded) {
    out["kind"] = "succeeded";
  } else {
    out["kind"] = "failed";
    // The status is written for a failure only: exit code 3 gives {"kind":"failed","status":3},
    // and success gives just the kind.
    out["status"] = outcome.status;
  }
}

std::optional<HookFacts> facts_from(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  HookFacts facts;
  for (const auto& [key, item] : value.items()) {
    std::optional<std::string>* slot = key == "previous" ? &facts.previous
                                       : key == "url"    ? &facts.url
                                       : key == "home"   ? &facts.home
                                       : key == "moved"  ? &facts.moved
                                                         : nullptr;
    // An unknown key is skipped before its type is looked at, so {"url":null,"extra":5} gives
    // facts with nothing set, whereas {"url":5} rejects the whole object.
    if (!slot || item.is_null()) continue;
    if (!item.is_string()) return std::nullopt;
    *slot = item.get<std::string>();
  }
  return facts;
}

// Scans once from left to right, so `git switch {branch}` becomes `git switch "$1"`. The quotes
// are part of the output and keep a value with spaces as one word. Other text, including an
// unknown name in braces, is copied byte by byte.
std::string positional_command(std::string_view command) {
  std::string out;
  out.reserve(command.size());
  while (!command.empty()) {
    if (command.starts_with("{branch}")) {
      out += "\"$1\"";
      // 8 is the length of "{branch}", as 6 below is that of "{path}"; these must change together
      // with the placeholders.
      command.remove_prefix(8);
    } else if (command.starts_with("{path}")) {
      out += "\"$2\"";
      command.remove_prefix(6);
    } else {
      out += command.front();
      command.remove_prefix(1);
    }
  }
  return out;
}

runtime::Task<Result<SetupOutcome>> run(std::string root, std::string command, std::string branch, std::string path,
                                        std::string run_id, LineSink sink) {
  process::LaunchOptions options;
  options.program = "sh";
  // "sh" fills $0, so the branch is $1 and the path $2.
  options.args = {"-c", positional_command(command), "sh", std::move(branch), std::move(path)};
  options.dir = root;
  options.env = own_environment();
  co_return co_await stream(std::move(options), std::move(run_id), std::move(sink));
}

std::vector<std::string> hook_environment(std::vector<std::string> base, const HookRun& hook) {
  std::vector<std::pair<std::string, std::string>> added = {
      {"VELMOR_WORKTREE", hook.worktree}, {"VELMOR_BRANCH", hook.branch}, {"VELMOR_REPOSITORY", hook.root}};
  const auto fact = [&](const char* name, const std::optional<std::string>& value) {
    // An empty fact counts as an absent one, so a script sees the variable unset rather than set
    // to nothing.
    if (value && !value->empty()) added.emplace_back(name, *value);
  };
  fact("VELMOR_PREVIOUS", hook.facts.previous);
  fact("VELMOR_URL", hook.facts.url);
  fact("VELMOR_HOME", hook.facts.home);
  fact("VELMOR_MOVED", hook.facts.moved);
  // A variable of the application's own with one of these names (a hook started from a
  // hook) must not leak into a run whose moment has no such fact.
  static constexpr std::string_view kNames[] = {"VELMOR_WORKTREE=", "VELMOR_BRANCH=", "VELMOR_REPOSITORY=",
                                                "VELMOR_PREVIOUS=", "VELMOR_URL=",    "VELMOR_HOME=",
                                                "VELMOR_MOVED="};
  // The names end in "=" so that only whole names match: VELMOR_URL=x is dropped, but
  // VELMOR_URLS=x stays. This has to come before the new entries are appended, or they would be
  // erased too.
  std::erase_if(base, [](const std::string& entry) {
    return std::ranges::any_of(kNames, [&](std::string_view name) { return entry.starts_with(name); });
  });
  for (auto& [name, value] : added) base.push_back(name + "=" + value);
  return base;
}

runtime::Task<Result<SetupOutcome>> run_hook(HookRun hook, LineSink sink) {
  process::LaunchOptions options;
  options.program = "bash";
  options.dir = hook.worktree;
  options.env = hook_environment(own_environment(), hook);
  // A script of exactly 65536 bytes still goes on the command line; one byte more and bash reads
  // it as a file from descriptor 3.
  if (hook.script.size() <= kLongestArgument) {
    options.args = {"-c", std::move(hook.script)};
  } else {
    options.descriptor3 = std::move(hook.script);
    options.args = {"/dev/fd/3"};
  }
  co_return co_await stream(std::move(options), std::move(hook.run_id), std::move(sink));
}

}  // namespace git::setup
