// How each layer of a stack stands towards merging: the single most severe reason it
// cannot merge yet, decided here where it is tested and carried to the interface as data,
// so the interface never works out what "ready" means itself. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "stacks/stack.hpp"

namespace github::stack {

// Why a layer cannot take part in a stacked merge. One per layer: the fix is always the
// most severe one, and a row has room for a phrase, not an inventory.
enum class Blocker {
  NotSubmitted,
  NeedsRebase,
  Draft,
  Conflicts,
  ChecksFailing,
  ChecksPending,
  NeedsApproval,     // a review is required and has not arrived
  ChangesRequested,  // somebody asked for changes, which no number of approvals clears
  // GitHub says merging is blocked and the reviews are not the reason: a required check that
  // has never reported, or a workflow waiting for somebody to approve it running at all.
  // Neither is in the check roll-up, which is why the checks read green underneath it.
  ProtectionUnsatisfied,
};

std::string_view wire_name(Blocker blocker);
// The phrase a row shows: "not submitted", "checks running", "required checks not done", ...
std::string_view phrase(Blocker blocker);
void to_json(nlohmann::ordered_json& out, Blocker blocker);

// The blocker of one layer, or none when nothing stops it (a merged layer never has one).
std::optional<Blocker> blocker_of(const StackLayer& layer);

// One layer of a stack, flattened for display.
struct StackLayerView {
  std::string branch;
  bool is_current = false;
  bool is_merged = false;
  bool needs_rebase = false;
  std::optional<std::uint64_t> pull_request_number;  // the open request's, else the tool's
  std::optional<std::string> title;
  std::optional<std::string> url;
  bool is_draft = false;
  client::CheckState check_state = client::CheckState::None;
  std::optional<Blocker> blocker;
  std::optional<std::string> blocker_summary;  // present exactly with blocker
  bool operator==(const StackLayerView&) const = default;
};

struct StackView {
  std::string trunk;
  std::string current_branch;
  std::vector<StackLayerView> layers;  // bottom first, the order they merge in
  // Branch protection applies to every layer, so the tip being green is not enough: true
  // only when no unmerged layer has a blocker.
  bool is_ready_to_merge = true;
  bool operator==(const StackView&) const = default;
};

// The view of a status; none when it has layers and every one of them has merged.
std::optional<StackView> view_of(const StackStatus& status);

void to_json(nlohmann::ordered_json& out, const StackLayerView& layer);
void to_json(nlohmann::ordered_json& out, const StackView& view);

}  // namespace github::stack
