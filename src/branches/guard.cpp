/*
 * Returns an error for a value that git would read as an option; `what` opens the message, to say
 * which input was refused.
 */
#include "branches/guard.hpp"

#include <string>

#include "git/arguments.hpp"

namespace git::branches {

Result<void> refuse_option_like(std::string_view value, std::string_view what) {
  if (!arguments::looks_like_an_option(value)) return {};
  return std::unexpected(GitError::message(std::string(what) + " \"" + std::string(value) +
                                           "\" begins with \"-\", which git would read as an option"));
}

}  // namespace git::branches
