// How gh and glab are run: through the git runner (same fixed environment, no standard
// input, no time limit), allowing failure, with the variables that keep either tool from
// prompting, checking for updates or colouring output that is parsed. Also the text of a
// failed tool run when the tool said nothing on standard error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime.hpp"
#include "git/runner.hpp"

namespace forge::tool {

// The variables every forge tool run gets on top of the runner's fixed environment.
const std::vector<std::pair<std::string, std::string>>& environment();

// Runs `tool` (a runner whose program is the located tool) with `args` in `dir`; a
// non-zero exit is data, only a failure to start is an error.
runtime::Task<git::Result<git::Output>> run(const git::runner::GitRunner& tool, std::vector<std::string> args,
                                            std::filesystem::path dir);

// What a failed run said: its trimmed standard error, else its trimmed standard output,
// else "<name> <arguments> exited <code>"; URL user information masked throughout.
std::string failure_text(std::string_view name, const std::vector<std::string>& args, const git::Output& output);

}  // namespace forge::tool
