// Running a repository's worktree setup command (with sh, in the repository) or one of its
// hook scripts (with bash, in the worktree), handing every output line to the caller the
// moment it is read. The branch and path never become part of the shell's text: they
// reach the command as positional parameters, whatever characters they hold.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/runtime.hpp"
#include "git/runner.hpp"

namespace git::setup {

// One output line of a run.
struct SetupLine {
  std::string run;
  std::string text;
  bool is_error = false;  // read from standard error
  bool operator==(const SetupLine&) const = default;
};
void to_json(nlohmann::ordered_json& out, const SetupLine& line);

// How a run ended: status 0, or anything else (the exit code, -1 for a signal).
struct SetupOutcome {
  bool succeeded = true;
  std::int32_t status = 0;
  bool operator==(const SetupOutcome&) const = default;
};
void to_json(nlohmann::ordered_json& out, const SetupOutcome& outcome);

// What a hook is told beyond worktree, branch and repository.
struct HookFacts {
  std::optional<std::string> previous;
  std::optional<std::string> url;
  std::optional<std::string> home;
  std::optional<std::string> moved;
};
// Reads the facts argument (keys it does not name are ignored); none when a fact is
// neither text nor null.
std::optional<HookFacts> facts_from(const nlohmann::ordered_json& value);

// Called with each line as soon as it is read, never for two lines at once.
using LineSink = std::function<void(SetupLine line)>;

// The setup command's text with {branch} and {path} turned into "$1" and "$2".
std::string positional_command(std::string_view command);

// `command` run by sh in `root`, told the branch and the path.
runtime::Task<Result<SetupOutcome>> run(std::string root, std::string command, std::string branch, std::string path,
                                        std::string run_id, LineSink sink);

// `script` run by bash in `worktree`, told the moment's facts through VELMOR_ variables.
struct HookRun {
  std::string root;
  std::string worktree;
  std::string branch;
  std::string script;
  HookFacts facts;
  std::string run_id;
};
runtime::Task<Result<SetupOutcome>> run_hook(HookRun hook, LineSink sink);

// The environment of a hook: `base` with the VELMOR_ variables of this run put last, in
// their order, replacing any of the same names that `base` holds.
std::vector<std::string> hook_environment(std::vector<std::string> base, const HookRun& hook);

}  // namespace git::setup
