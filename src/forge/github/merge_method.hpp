// The ways a pull request can be merged, as a repository allows them, and the rule that
// picks one for a stack of dependent pull requests.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace github::merge_policy {

// Listed, and offered, in this order.
enum class MergeMethod { Merge, Squash, Rebase };

// "merge", "squash", "rebase".
std::string_view wire_name(MergeMethod method);
std::optional<MergeMethod> method_named(std::string_view wire);

void to_json(nlohmann::ordered_json& out, MergeMethod method);

// The method a stack of `layers` pull requests gets here: a single change squashes, a stack
// keeps the commits each layer above was checked against with a merge commit; rebase is never
// chosen. None when neither is allowed.
std::optional<MergeMethod> method_for_stack(std::uint32_t layers, const std::set<MergeMethod>& allowed);

}  // namespace github::merge_policy
