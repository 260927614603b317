// The open changes of a repository grouped into the chains they form, each with its merge
// readiness layer by layer and whether `gh stack` has it registered. Readiness is worked
// out here from the forge's own states; the interface shows it as it comes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/runtime.hpp"
#include "forge/remote.hpp"
#include "stacks/chains.hpp"

namespace stacks {

using github::client::PullRequest;

// The most open changes a listing or a chain merge reads.
inline constexpr std::uint32_t chain_change_limit = 100;

// The open changes in the forge's order, and which of them come from another repository
// (a fork), whose head names say nothing about this repository's branches. The forge's own
// listings, with the one field more that tells a fork's change apart.
struct OpenRequests {
  std::vector<PullRequest> requests;
  std::unordered_set<std::uint64_t> from_elsewhere;
};

// Every failure (no tool, no login, unreadable output, an unknown forge) lists nothing.
runtime::Task<OpenRequests> open_requests(std::filesystem::path root, forge::Forge forge, std::uint32_t limit);

// The open changes grouped into the chains they form.
struct ChainView {
  std::vector<PullRequest> pull_requests;  // bottom first
  std::optional<std::string> trunk;        // what the whole chain merges into: the bottom layer's base
  bool is_stack = false;                   // more than one layer
  bool can_merge_all = false;              // no layer blocks
  std::vector<std::optional<std::string>> blockers;  // per layer: why it cannot merge, or none
  std::vector<bool> mergeable_up_to;  // per layer: it and everything below it could merge now
  std::optional<std::string> blocked_summary;
  // `gh stack` has every head of this chain registered. The tool reports only the stack of
  // the checked-out branch, so a chain the user is not standing on reads as unregistered
  // even when it is registered; registration is what allows merging it all at once.
  bool is_registered = false;
  bool operator==(const ChainView&) const = default;
};

// Whether the layers from the bottom up to the first one numbered `number` are all
// unblocked; false when no layer has that number.
bool mergeable_up_to(const github::chains::Chain& chain, std::uint64_t number);

// Each chain as a view; `stacked` holds the branch names of the current stack (empty: none).
std::vector<ChainView> chain_views(std::vector<github::chains::Chain> chains,
                                   const std::unordered_set<std::string>& stacked);

// Lists the open changes (at most 100), reads the stack, assembles. Never fails.
runtime::Task<std::vector<ChainView>> change_chains(std::filesystem::path root, forge::Forge forge);

void to_json(nlohmann::ordered_json& out, const ChainView& view);

}  // namespace stacks
