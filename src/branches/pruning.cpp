/*
 * Judges local branches in two stages and turns the verdicts into JSON. A branch first passes the
 * keep rule, and only one with no refusal is then searched for a reason to go; in both stages the
 * first match wins, so the order of the checks decides which reason is reported. The facts are
 * taken as given, so the unpushed counts must be final before either rule runs.
 */
#include "branches/pruning.hpp"

#include <nlohmann/json.hpp>

namespace github::pruning {

// The checks that ignore the unpushed count come before it on purpose: `held_anyway` in
// unpushed.cpp calls this with an empty stack and skips counting when the refusal is of another
// kind. With the count tested first, a current branch with unpushed commits would no longer be
// recognised there.
std::optional<PruneRefusal> reason_to_keep(const BranchDetail& branch, std::string_view trunk,
                                           const std::unordered_set<std::string>& stacked) {
  using Kind = PruneRefusal::Kind;
  if (branch.is_current) return PruneRefusal{Kind::CurrentBranch};
  if (branch.name == trunk) return PruneRefusal{Kind::Trunk};
  // "origin/main" protects the local main; only the first '/' separates the remote.
  const std::size_t slash = trunk.find('/');
  // For "origin/main" the slash is at 6, so the branch compared is "main"; "origin/feat/x"
  // protects "feat/x".
  if (slash != std::string_view::npos && branch.name == trunk.substr(slash + 1)) return PruneRefusal{Kind::Trunk};
  if (branch.has_worktree) return PruneRefusal{Kind::CheckedOutElsewhere};
  if (branch.unpushed_commits > 0) return PruneRefusal{Kind::UnpushedCommits, branch.unpushed_commits};
  if (stacked.contains(branch.name)) return PruneRefusal{Kind::PartOfStack};
  return std::nullopt;
}

namespace {

// The branch name of a trunk: everything after its first '/', or all of it.
std::string trunk_branch(std::string_view trunk) {
  const std::size_t slash = trunk.find('/');
  return std::string(slash == std::string_view::npos ? trunk : trunk.substr(slash + 1));
}

// Expects a branch the keep rule has already let through, since it checks neither the trunk nor
// unpushed work. A name in both maps is reported as merged.
std::optional<PruneReason> reason_to_go(const BranchDetail& branch, std::string_view trunk,
                                        const ChangeNumbers& merged, const ChangeNumbers& closed,
                                        std::chrono::seconds threshold,
                                        std::chrono::system_clock::time_point now) {
  using Kind = PruneReason::Kind;
  // A merged change is the only signal a squash merge leaves, so it comes first.
  if (const auto found = merged.find(branch.name); found != merged.end()) {
    return PruneReason{Kind::PullRequestMerged, found->second, {}};
  }
  if (const auto found = closed.find(branch.name); found != closed.end()) {
    return PruneReason{Kind::PullRequestClosed, found->second, {}};
  }
  if (branch.is_upstream_gone) return PruneReason{Kind::UpstreamGone, 0, {}};
  if (branch.is_merged_into_trunk) return PruneReason{Kind::MergedIntoTrunk, 0, trunk_branch(trunk)};
  // Whole seconds first: a far-future date or a threshold of billions of days would overflow
  // a count of nanoseconds.
  using std::chrono::duration_cast;
  const auto since_epoch = duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  const auto now_seconds = duration_cast<std::chrono::seconds>(since_epoch);
  // Rejecting a clock before the epoch keeps the cast to unsigned from wrapping into a huge
  // number. Once a later commit date is rejected too, the date fits a signed 64-bit value and the
  // subtraction below cannot go negative.
  if (since_epoch.count() < 0 || branch.last_commit > static_cast<std::uint64_t>(now_seconds.count())) {
    return std::nullopt;
  }
  const std::int64_t elapsed = now_seconds.count() - static_cast<std::int64_t>(branch.last_commit);
  const bool past_the_second = since_epoch > now_seconds;  // some nanoseconds beyond whole seconds
  // With a threshold of 7,776,000 seconds (90 days), an elapsed time of exactly that is not stale,
  // but one nanosecond more is.
  if (elapsed < threshold.count() || (elapsed == threshold.count() && !past_the_second)) return std::nullopt;
  // Rounds down to whole days: 7,900,000 seconds is reported as 91.
  const auto days = elapsed / 86'400;
  return PruneReason{Kind::Stale, static_cast<std::uint64_t>(days), {}};
}

}  // namespace

std::vector<PruneCandidate> prunable_branches(const std::vector<BranchDetail>& branches, std::string_view trunk,
                                              const std::unordered_set<std::string>& stacked,
                                              const ChangeNumbers& merged, const ChangeNumbers& closed,
                                        std::chrono::seconds threshold,
                                              std::chrono::system_clock::time_point now) {
  std::vector<PruneCandidate> candidates;
  for (const BranchDetail& branch : branches) {
    if (reason_to_keep(branch, trunk, stacked)) continue;
    auto reason = reason_to_go(branch, trunk, merged, closed, threshold, now);
    if (!reason) continue;
    // The branch is copied, so the caller's list stays intact and can still be walked for the kept
    // branches.
    candidates.push_back({branch, std::move(*reason)});
  }
  return candidates;
}

// `tip` is deliberately left out of the object.
void to_json(nlohmann::ordered_json& out, const BranchDetail& branch) {
  out = nlohmann::ordered_json::object();
  out["name"] = branch.name;
  out["isCurrent"] = branch.is_current;
  // A missing upstream is written as null, so the key is present either way.
  out["upstream"] = branch.upstream ? nlohmann::ordered_json(*branch.upstream) : nullptr;
  out["isUpstreamGone"] = branch.is_upstream_gone;
  out["unpushedCommits"] = branch.unpushed_commits;
  out["isMergedIntoTrunk"] = branch.is_merged_into_trunk;
  // Git's dates have whole seconds only, hence the constant zero.
  out["lastCommit"] = {{"secs_since_epoch", branch.last_commit}, {"nanos_since_epoch", 0}};
  out["hasWorktree"] = branch.has_worktree;
}

// Only the unpushed refusal carries a "value"; readers must look at "kind" before expecting one.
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

namespace github::pruning {

// The type of "value" depends on "kind": a number for the change kinds and for stale, a string for
// the trunk, and no key at all for a gone upstream.
void to_json(nlohmann::ordered_json& out, const PruneReason& reason) {
  using Kind = PruneReason::Kind;
  out = nlohmann::ordered_json::object();
  switch (reason.kind) {
    case Kind::PullRequestMerged:
      out["kind"] = "pullRequestMerged";
      out["value"] = reason.number;
      break;
    case Kind::PullRequestClosed:
      out["kind"] = "pullRequestClosed";
      out["value"] = reason.number;
      break;
    case Kind::UpstreamGone: out["kind"] = "upstreamGone"; break;
    case Kind::MergedIntoTrunk:
      out["kind"] = "mergedIntoTrunk";
      out["value"] = reason.trunk;
      break;
    case Kind::Stale:
      out["kind"] = "stale";
      out["value"] = reason.number;
      break;
  }
}

void to_json(nlohmann::ordered_json& out, const PruneCandidate& candidate) {
  out = nlohmann::ordered_json::object();
  // Both assignments go through the `to_json` overloads above, so a change to either shape shows
  // up here as well.
  out["branch"] = candidate.branch;
  out["reason"] = candidate.reason;
}

}  // namespace github::pruning
