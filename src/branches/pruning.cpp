#include "branches/pruning.hpp"

#include <nlohmann/json.hpp>

namespace github::pruning {

std::optional<PruneRefusal> reason_to_keep(const BranchDetail& branch, std::string_view trunk,
                                           const std::unordered_set<std::string>& stacked) {
  using Kind = PruneRefusal::Kind;
  if (branch.is_current) return PruneRefusal{Kind::CurrentBranch};
  if (branch.name == trunk) return PruneRefusal{Kind::Trunk};
  // "origin/main" protects the local main; only the first '/' separates the remote.
  const std::size_t slash = trunk.find('/');
  if (slash != std::string_view::npos && branch.name == trunk.substr(slash + 1)) return PruneRefusal{Kind::Trunk};
  if (branch.has_worktree) return PruneRefusal{Kind::CheckedOutElsewhere};
  if (branch.unpushed_commits > 0) return PruneRefusal{Kind::UnpushedCommits, branch.unpushed_commits};
  if (stacked.contains(branch.name)) return PruneRefusal{Kind::PartOfStack};
  return std::nullopt;
}

void to_json(nlohmann::ordered_json& out, const BranchDetail& branch) {
  out = nlohmann::ordered_json::object();
  out["name"] = branch.name;
  out["isCurrent"] = branch.is_current;
  out["upstream"] = branch.upstream ? nlohmann::ordered_json(*branch.upstream) : nullptr;
  out["isUpstreamGone"] = branch.is_upstream_gone;
  out["unpushedCommits"] = branch.unpushed_commits;
  out["isMergedIntoTrunk"] = branch.is_merged_into_trunk;
  out["lastCommit"] = {{"secs_since_epoch", branch.last_commit}, {"nanos_since_epoch", 0}};
  out["hasWorktree"] = branch.has_worktree;
}

void to_json(nlohmann::ordered_json& out, const PruneRefusal& refusal) {
  using Kind = PruneRefusal::Kind;
  out = nlohmann::ordered_json::object();
  switch (refusal.kind) {
    case Kind::CurrentBranch: out["kind"] = "currentBranch"; break;
    case Kind::Trunk: out["kind"] = "trunk"; break;
    case Kind::UnpushedCommits:
      out["kind"] = "unpushedCommits";
      out["value"] = refusal.unpushed;
      break;
    case Kind::PartOfStack: out["kind"] = "partOfStack"; break;
    case Kind::CheckedOutElsewhere: out["kind"] = "checkedOutElsewhere"; break;
  }
}

}  // namespace github::pruning
