// Refuses a value from the interface that git would read as an option. Every such value
// also reaches git after "--end-of-options" or as an option's own value; this check gives
// the user a clear sentence instead of git's confusion.
#pragma once

#include <string_view>

#include "git/runner.hpp"

namespace git::branches {

// An error naming `what` ("The branch name") when `value` begins with '-'.
Result<void> refuse_option_like(std::string_view value, std::string_view what);

}  // namespace git::branches
