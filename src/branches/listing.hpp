// The branch list: every overview row joined with what the forge knows about its branch
// (open and finished changes, the stack) and the pruning rule's reason to keep it. The
// forge is asked only when the caller names one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "branches/overview.hpp"
#include "branches/pruning.hpp"
#include "forge/remote.hpp"
#include "git/repository.hpp"

namespace git::listing {

// One open change as far as the list reads it.
struct OpenChange {
  std::uint64_t number = 0;
  std::string head_branch;
  std::string check_state;  // "passing", "failing", "pending" or "none"
};

// What the forge knows about a repository's branches. Empty when it cannot be asked.
struct ForgeFacts {
  std::vector<OpenChange> open;                             // in the forge's order
  std::unordered_map<std::string, std::uint64_t> merged;    // head branch -> change number
  std::unordered_map<std::string, std::uint64_t> closed;
  std::unordered_set<std::string> stacked;                  // unmerged layers of the stack
  std::map<std::string, std::vector<std::string>> merged_heads;  // head commits of merged changes
};

// Reads the open and finished changes (at most 100 of each) and the stack's branch names.
// Never fails: trouble gives empty facts.
runtime::Task<ForgeFacts> forge_facts(const Repository& repo, forge::Forge forge);

// The names of the current stack's unmerged layers. Stacks sit above branches, so they hand
// their reader down at start-up; until then no branch is part of a stack.
using StackReader = runtime::Task<std::unordered_set<std::string>> (*)(const Repository& repo);
void install_stack_reader(StackReader reader);
runtime::Task<std::unordered_set<std::string>> stacked_branch_names(const Repository& repo);

// One branch with everything needed to decide whether to keep it.
struct BranchListing {
  git::overview::BranchOverviewRow branch;
  std::optional<std::uint64_t> pull_request;
  std::optional<std::string> check_state;  // present exactly with pull_request
  std::optional<std::uint64_t> finished_pull_request;
  bool was_merged = false;
  std::optional<github::pruning::PruneRefusal> keep_because;

  bool operator==(const BranchListing&) const = default;
};

// Joins each row, in order, with the first open change of its name, its finished change
// (a merged one before a closed one) and, for a local branch, the reason to keep it. The
// details' unpushed counts are taken as they are (see branches/unpushed.hpp).
std::vector<BranchListing> join(std::vector<git::overview::BranchOverviewRow> rows, const ForgeFacts& facts,
                                const std::vector<github::pruning::BranchDetail>& details, std::string_view trunk);

// The list against `trunk`, or the remote's detected trunk, or "origin/main"; the forge is
// asked only when one is given.
runtime::Task<Result<std::vector<BranchListing>>> branch_listing(const Repository& repo,
                                                                 std::optional<std::string> trunk,
                                                                 std::optional<forge::Forge> forge);

// The row's fields flattened in, then the forge's and the keep reason.
void to_json(nlohmann::ordered_json& out, const BranchListing& entry);

}  // namespace git::listing
