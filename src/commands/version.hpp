// The versions the application reports: git's, asked of the installed git, and its own.
#pragma once

#include <expected>
#include <string>

#include "runtime.hpp"

namespace commands {

// The trimmed output of `git --version`, run in the process's current folder, or the
// error's display text. Also read by the support details.
runtime::Task<std::expected<std::string, std::string>> git_version();

}  // namespace commands
