// The prune review: every local branch sorted into the ones that have outlived their purpose,
// each with its reason, and the ones being kept, each with its refusal. It only reads; the
// deleting is `delete_branches`'. Keeps nothing between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "branches/pruning.hpp"
#include "forge/remote.hpp"
#include "git/repository.hpp"

namespace git::prune {

// One branch the review keeps.
struct KeptBranch {
  std::string name;
  github::pruning::PruneRefusal refusal;

  bool operator==(const KeptBranch&) const = default;
};

// Both lists follow git's order of the local branches; `trunk` is what was measured against,
// none when neither the caller nor the remote named one.
struct PruneReview {
  std::vector<github::pruning::PruneCandidate> candidates;
  std::vector<KeptBranch> kept;
  std::optional<std::string> trunk;
};

// Days of no commits before a branch counts as stale: 90 when not given, never below 1.
std::chrono::seconds age_threshold(std::optional<std::uint32_t> days);

// The review against `trunk` (absent or empty: the default branch of "origin"), with the
// forge's finished changes and the stack's layers. Fails when git cannot list the branches;
// the forge and the stack only ever take reasons away.
runtime::Task<Result<PruneReview>> prune_review(const Repository& repo, std::optional<std::string> trunk,
                                                std::optional<std::uint32_t> stale_after_days, forge::Forge forge);

void to_json(nlohmann::ordered_json& out, const KeptBranch& kept);
void to_json(nlohmann::ordered_json& out, const PruneReview& review);

}  // namespace git::prune
