// Chains of open pull (or merge) requests worked out from their branch names alone: each
// layer's base is the head of the layer below, the bottom one's base is the chain's trunk.
// People build such runs by hand far more often than they register them, so every listing
// assembles them afresh. Pure computation over the records the forge listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "forge/github/pull_request.hpp"

namespace github::chains {

using client::PullRequest;

// The most chains the walk produces. Two requests with the same head under every layer
// double the paths at each step; past this, what no path reached comes out as chains of one.
inline constexpr std::size_t max_walked_chains = 500;

struct Chain {
  std::vector<PullRequest> pull_requests;  // bottom first; never empty

  // The layers that cannot merge now, bottom first.
  std::vector<const PullRequest*> blocked() const;

  // Why the chain cannot merge, in one line: the lowest blocked layer's head and phrase when
  // it is the only one, else "<n> layers not ready"; none when nothing blocks.
  std::optional<std::string> merge_blocked_summary() const;
};

// A draft, a conflicting or blocked merge state, or failing or running checks.
bool blocks(const PullRequest& request);

// The short reason the request cannot merge ("draft", "conflicts", "checks running", ...);
// present exactly when it blocks.
std::optional<std::string_view> blocker_phrase(const PullRequest& request);

// Chains by root (ascending number), each root's in depth-first order with children by
// ascending number; a fork repeats the layers below it in every chain through it. Requests
// no root leads to (rings of bases and heads, and what sits on them) come last as chains of
// one. A request whose head is in another repository (`from_elsewhere`, by number) gives no
// children, since its head's name says nothing about this repository's branches. One whose
// head is its own base is no root, so unless a walk reaches it, it is one of those last
// chains of one, and so is every request based on its branch.
std::vector<Chain> assemble_chains(const std::vector<PullRequest>& requests,
                                   const std::unordered_set<std::uint64_t>& from_elsewhere = {});

}  // namespace github::chains
