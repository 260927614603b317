// Encoding answers: text that is not valid UTF-8 is replaced, never refused, so that a
// file name or a commit message in another encoding cannot turn an answer into an error.
#pragma once

#include <string>

#include "commands/registry.hpp"

namespace commands {

std::string encode(const Json& value);

}  // namespace commands
