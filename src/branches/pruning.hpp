// What decides whether a local branch may be deleted: the facts git knows about it
// (`BranchDetail`, read by the branch details), the keep rule that says why it must stay and
// the prune rule that says why it may go. The branch list and the prune review share them,
// so both ask the question the same way. Pure: the caller reads the clock and git.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <nlohmann/json_fwd.hpp>

namespace github::pruning {

// What is known about one local branch, for deciding whether it can go.
struct BranchDetail {
  std::string name;
  bool is_current = false;              // checked out in the folder the read ran in
  std::optional<std::string> upstream;  // none when no upstream is configured
  bool is_upstream_gone = false;        // configured, but its ref no longer exists
  std::uint64_t unpushed_commits = 0;   // 0 without an upstream and when it is gone
  bool is_merged_into_trunk = false;    // by a merge or a fast-forward, never a squash
  std::uint64_t last_commit = 0;        // committer date, seconds since the epoch
  bool has_worktree = false;            // checked out in another worktree
  std::string tip;                      // the commit it points at; never sent

  bool operator==(const BranchDetail&) const = default;
};

// Why a branch must be kept.
struct PruneRefusal {
  enum class Kind { CurrentBranch, Trunk, UnpushedCommits, PartOfStack, CheckedOutElsewhere };
  Kind kind = Kind::CurrentBranch;
  std::uint64_t unpushed = 0;  // the count carried by UnpushedCommits

  bool operator==(const PruneRefusal&) const = default;
};

// Why a branch may be deleted.
struct PruneReason {
  enum class Kind { PullRequestMerged, PullRequestClosed, UpstreamGone, MergedIntoTrunk, Stale };
  Kind kind = Kind::UpstreamGone;
  std::uint64_t number = 0;  // the change number, or the days of a stale branch
  std::string trunk;         // the trunk's branch name carried by MergedIntoTrunk

  bool operator==(const PruneReason&) const = default;
};

// One branch offered for deletion.
struct PruneCandidate {
  BranchDetail branch;
  PruneReason reason;

  bool operator==(const PruneCandidate&) const = default;
};

// Finished changes by head branch name: the change number.
using ChangeNumbers = std::unordered_map<std::string, std::uint64_t>;

// The first rule that applies: current, the trunk (by its name, or by what follows its first
// '/'), checked out elsewhere, unpushed commits, part of the stack; none otherwise.
std::optional<PruneRefusal> reason_to_keep(const BranchDetail& branch, std::string_view trunk,
                                           const std::unordered_set<std::string>& stacked);

// Every branch with no reason to keep and a reason to go, in the order given: a merged
// change, a closed one, an upstream that is gone, merged into the trunk, then older than
// `threshold` at `now` (strictly; a commit dated in the future is never stale).
std::vector<PruneCandidate> prunable_branches(const std::vector<BranchDetail>& branches, std::string_view trunk,
                                              const std::unordered_set<std::string>& stacked,
                                              const ChangeNumbers& merged, const ChangeNumbers& closed,
                                              std::chrono::seconds threshold,
                                              std::chrono::system_clock::time_point now);

// `lastCommit` is written as {"secs_since_epoch", "nanos_since_epoch"}; a refusal as
// {"kind"} or {"kind", "value"}.
void to_json(nlohmann::ordered_json& out, const BranchDetail& branch);
void to_json(nlohmann::ordered_json& out, const PruneRefusal& refusal);
void to_json(nlohmann::ordered_json& out, const PruneReason& reason);
void to_json(nlohmann::ordered_json& out, const PruneCandidate& candidate);

}  // namespace github::pruning
