// Which forge serves a repository: what the interface already knows for the host, else
// what the origin's host names, else which installed tool answers for the repository.
// Asynchronous, stateless: every call reads the origin afresh and remembers nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime.hpp"
#include "forge/remote.hpp"
#include "git/runner.hpp"

namespace forge::detect {

// How the answer was decided.
enum class ForgeReason { Host, ToolAnswered, Remembered, Unclaimed };

std::string_view wire_name(ForgeReason reason);

struct Detection {
  Forge forge = Forge::Unknown;
  std::optional<std::string> host;  // the origin's host in lower case
  ForgeReason reason = ForgeReason::Unclaimed;
  bool needs_authentication = false;  // the forge's tool is installed and nobody is logged in
  bool operator==(const Detection&) const = default;
};

// Fails only when git cannot be run to read the origin, or a located tool cannot be started.
runtime::Task<git::Result<Detection>> detect(std::filesystem::path root, std::optional<Forge> known);

}  // namespace forge::detect
