// Ahead and behind counts of many branch tips against one trunk, from a single history walk
// (`git rev-list --parents` over the tips and the trunk) instead of one count per branch.
// Pure: takes the walk's text, answers numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace git::overview {

struct AheadBehind {
  std::uint32_t ahead = 0;   // commits the tip has that the trunk lacks
  std::uint32_t behind = 0;  // commits the trunk has that the tip lacks

  bool operator==(const AheadBehind&) const = default;
};

// For each tip (a full object name), its counts against `trunk` (a full object name); none
// for a tip the walk does not list, and none for every tip when it does not list the trunk.
// `walk` is the output of `git rev-list --parents`: one line per commit, its name and then
// its parents' names, separated by blanks.
std::vector<std::optional<AheadBehind>> count_from_walk(std::string_view walk, std::string_view trunk,
                                                        const std::vector<std::string_view>& tips);

// Whether `git version` output names a git with the for-each-ref atom %(ahead-behind:…),
// which arrived in 2.41.
bool has_ahead_behind_atom(std::string_view version);

}  // namespace git::overview
