// The commands the command layer answers by itself: git's version and the application's,
// and the fixed defaults (hook paths, branch-name prefixes).
#pragma once

#include <expected>
#include <string>

#include "base/runtime.hpp"

namespace commands {

// The trimmed output of `git --version`, run in the process's current folder, or the
// error's display text. Also read by the support details.
runtime::Task<std::expected<std::string, std::string>> git_version();

class Registry;

// Adds the bodies of the commands above.
void register_commands(Registry& registry);

}  // namespace commands
