#include "branches/prune_review.hpp"

#include <nlohmann/json.hpp>

#include "branches/details.hpp"
#include "branches/guard.hpp"
#include "branches/listing.hpp"
#include "branches/operations.hpp"
#include "branches/unpushed.hpp"
#include "forge/changes.hpp"

namespace git::prune {
namespace {

// The remote whose default branch stands in for a trunk nobody named, and the trunk the
// rules measure against when nothing was found.
constexpr const char* trunk_remote = "origin";
constexpr const char* assumed_trunk = "origin/main";
constexpr std::uint32_t finished_limit = 100;
constexpr std::int64_t day = 86'400;

}  // namespace

std::chrono::seconds age_threshold(std::optional<std::uint32_t> days) {
  if (!days) return std::chrono::seconds(90 * day);
  // 64 bits: the largest day count times a day's seconds fits.
  return std::chrono::seconds(static_cast<std::int64_t>(std::max<std::uint32_t>(*days, 1)) * day);
}

runtime::Task<Result<PruneReview>> prune_review(const Repository& repo, std::optional<std::string> trunk,
                                                std::optional<std::uint32_t> stale_after_days, forge::Forge forge) {
  if (trunk && !trunk->empty()) {
    if (auto refused = branches::refuse_option_like(*trunk, "The trunk"); !refused) {
      co_return std::unexpected(std::move(refused.error()));
    }
  }
  auto detected = co_await branches::default_remote_branch(repo, trunk_remote);
  if (!detected) co_return std::unexpected(std::move(detected.error()));
  // A trunk set by hand does not make the remote's default branch any less the trunk of
  // everybody else: it is kept as a trunk too.
  const std::string remote_default = detected->value_or("");
  std::optional<std::string> chosen;
  if (trunk && !trunk->empty()) chosen = std::move(*trunk);
  else chosen = std::move(*detected);
  const std::chrono::seconds threshold = age_threshold(stale_after_days);

  auto details = co_await branches::branch_details(repo, chosen);
  if (!details) co_return std::unexpected(std::move(details.error()));
  auto finished = co_await forge::changes::finished_changes(repo.path, forge, finished_limit);
  const auto stacked = co_await listing::stacked_branch_names(repo);
  const std::string rules_trunk = chosen.value_or(assumed_trunk);

  github::pruning::ChangeNumbers merged(finished.merged.begin(), finished.merged.end());
  github::pruning::ChangeNumbers closed(finished.closed.begin(), finished.closed.end());
  // Work that exists nowhere else keeps a branch, whatever git's ahead count or the forge say.
  auto counted = co_await branches::count_unpushed(repo, *details, rules_trunk, merged, finished.merged_heads);
  if (!counted) co_return std::unexpected(std::move(counted.error()));

  const auto now = std::chrono::system_clock::now();
  PruneReview review;
  review.candidates =
      github::pruning::prunable_branches(*details, rules_trunk, stacked, merged, closed, threshold, now);
  std::erase_if(review.candidates, [&](const github::pruning::PruneCandidate& candidate) {
    return branches::names_trunk(candidate.branch.name, remote_default);
  });
  for (const auto& branch : *details) {
    auto refusal = github::pruning::reason_to_keep(branch, rules_trunk, stacked);
    if (!refusal && branches::names_trunk(branch.name, remote_default)) {
      refusal = github::pruning::PruneRefusal{github::pruning::PruneRefusal::Kind::Trunk};
    }
    if (refusal) review.kept.push_back({branch.name, *refusal});
  }
  review.trunk = std::move(chosen);
  co_return review;
}

void to_json(nlohmann::ordered_json& out, const KeptBranch& kept) {
  out = nlohmann::ordered_json::object();
  out["name"] = kept.name;
  out["refusal"] = kept.refusal;
}

void to_json(nlohmann::ordered_json& out, const PruneReview& review) {
  out = nlohmann::ordered_json::object();
  out["candidates"] = review.candidates;
  out["kept"] = review.kept;
  out["trunk"] = review.trunk ? nlohmann::ordered_json(*review.trunk) : nullptr;
}

}  // namespace git::prune
