#include "branches/guard.hpp"

#include <string>

namespace git::branches {

Result<void> refuse_option_like(std::string_view value, std::string_view what) {
  if (!value.starts_with('-')) return {};
  return std::unexpected(GitError::message(std::string(what) + " \"" + std::string(value) +
                                           "\" begins with \"-\", which git would read as an option"));
}

}  // namespace git::branches
