// How gh and glab are run: through the git runner (same fixed environment, no standard
// input), allowing failure, with the variables that keep either tool from prompting,
// checking for updates or colouring output that is parsed, and with limits on time and
// output, so a tool that hangs or prints without end cannot hold a command or the
// application's memory. Also the text of a failed tool run when the tool said nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime.hpp"
#include "git/runner.hpp"

namespace forge::tool {

// The variables every forge tool run gets on top of the runner's fixed environment.
const std::vector<std::pair<std::string, std::string>>& environment();

// How long a tool run may take (unless its caller names a shorter limit, as the poll does)
// and how much of its standard output is held. Tests shorten them.
struct Limits {
  std::chrono::milliseconds time{std::chrono::minutes(10)};
  std::size_t output = std::size_t{64} << 20;
};
Limits limits();
void set_limits(Limits limits);

// Runs `tool` (a runner whose program is the located tool) with `args` in `dir`; a
// non-zero exit is data. A failure to start is an error, and so is a run that outlasts its
// time limit (`time_limit`, else the tools' own) or prints more than the output limit: it
// ends with every process it started.
runtime::Task<git::Result<git::Output>> run(const git::runner::GitRunner& tool, std::vector<std::string> args,
                                            std::filesystem::path dir,
                                            std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// What a failed run said: its trimmed standard error, else its trimmed standard output,
// else "<name> <arguments> exited <code>"; URL user information masked throughout.
std::string failure_text(std::string_view name, const std::vector<std::string>& args, const git::Output& output);

}  // namespace forge::tool
