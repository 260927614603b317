// What decides whether a local branch may be deleted: the facts git knows about it
// (`BranchDetail`, read by the branch details) and the keep rule that says why it must stay.
// The branch list and the prune review share them, so both ask the question the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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

  bool operator==(const BranchDetail&) const = default;
};

// Why a branch must be kept.
struct PruneRefusal {
  enum class Kind { CurrentBranch, Trunk, UnpushedCommits, PartOfStack, CheckedOutElsewhere };
  Kind kind = Kind::CurrentBranch;
  std::uint64_t unpushed = 0;  // the count carried by UnpushedCommits

  bool operator==(const PruneRefusal&) const = default;
};

// The first rule that applies: current, the trunk (by its name, or by what follows its first
// '/'), checked out elsewhere, unpushed commits, part of the stack; none otherwise.
std::optional<PruneRefusal> reason_to_keep(const BranchDetail& branch, std::string_view trunk,
                                           const std::unordered_set<std::string>& stacked);

// `lastCommit` is written as {"secs_since_epoch", "nanos_since_epoch"}; a refusal as
// {"kind"} or {"kind", "value"}.
void to_json(nlohmann::ordered_json& out, const BranchDetail& branch);
void to_json(nlohmann::ordered_json& out, const PruneRefusal& refusal);

}  // namespace github::pruning
