// Merging a chain from its bottom layer up to a chosen pull request, on GitHub through gh.
// The method comes from what the repository permits (never rebase, which replaces the
// commits the layers above were checked against). A registered stack merges all at once
// with `gh stack merge`; otherwise one request at a time, bottom first, stopping at the first
// refusal. A merge that stops part-way is an outcome, not a failure: what landed has landed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/runtime.hpp"
#include "forge/remote.hpp"
#include "git/runner.hpp"

namespace stacks {

// How far a chain merge got and where it stopped.
struct ChainMergeOutcome {
  std::vector<std::uint64_t> merged;       // bottom first
  std::optional<std::uint64_t> stopped_at;  // the pull request that refused, if one did
  std::string message;                      // one line for the user
  bool operator==(const ChainMergeOutcome&) const = default;
};

// Merges the first chain holding `up_to`, from its bottom up to and including it. A failure
// is one sentence for the user and means nothing merged; once a layer has merged, every
// ending is an outcome.
runtime::Task<git::Result<ChainMergeOutcome>> merge_chain(std::filesystem::path root, std::uint64_t up_to,
                                                          forge::Forge forge);

void to_json(nlohmann::ordered_json& out, const ChainMergeOutcome& outcome);

}  // namespace stacks
