// The toolbar's view of the current branch against its remote, and the JSON forms of the
// sync records. The fetch, pull and push commands register themselves in sync.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "git/history.hpp"
#include "git/repository.hpp"

namespace commands {

// The branch's state relative to its remote, for the toolbar.
struct SyncState {
  // None when the branch has never been pushed, which is different from being level with a
  // remote, and the toolbar says so.
  std::optional<std::string> upstream;
  std::size_t ahead = 0;
  std::size_t behind = 0;

  bool operator==(const SyncState&) const = default;
};

void to_json(nlohmann::ordered_json& out, const SyncState& state);

// The upstream's name (from git or the tracking configuration) and git's own counts against
// @{upstream}; zero counts whenever git cannot count.
runtime::Task<git::Result<SyncState>> sync_state(const git::Repository& repo);

}  // namespace commands

namespace git::history {

// {"kind": ...} with "value" for the variants that carry data.
void to_json(nlohmann::ordered_json& out, const PushOutcome& outcome);

}  // namespace git::history
