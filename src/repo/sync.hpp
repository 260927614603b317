// The toolbar's view of the current branch against its remote, and the JSON forms of the
// sync records. The fetch, pull and push commands register themselves in sync.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "repo/transfer.hpp"
#include "git/repository.hpp"

namespace git::history {

// {"kind": ...} with "value" for the variants that carry data.
void to_json(nlohmann::ordered_json& out, const PushOutcome& outcome);

}  // namespace git::history
