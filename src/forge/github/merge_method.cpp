/*
 * Translates merge methods to and from their wire names and picks the one for a stack from those
 * allowed.
 */
#include "forge/github/merge_method.hpp"

#include <nlohmann/json.hpp>

namespace github::merge_policy {

std::string_view wire_name(MergeMethod method) {
  switch (method) {
    case MergeMethod::Merge: return "merge";
    case MergeMethod::Squash: return "squash";
    case MergeMethod::Rebase: return "rebase";
  }
  return "merge";
}

std::optional<MergeMethod> method_named(std::string_view wire) {
  // Going through wire_name keeps both directions in agreement. The match is exact, so "Squash"
  // gives none.
  for (MergeMethod method : {MergeMethod::Merge, MergeMethod::Squash, MergeMethod::Rebase}) {
    if (wire == wire_name(method)) return method;
  }
  return std::nullopt;
}

void to_json(nlohmann::ordered_json& out, MergeMethod method) { out = wire_name(method); }

std::optional<MergeMethod> method_for_stack(std::uint32_t layers, const std::set<MergeMethod>& allowed) {
  const auto first_of = [&](MergeMethod a, MergeMethod b) -> std::optional<MergeMethod> {
    if (allowed.contains(a)) return a;
    if (allowed.contains(b)) return b;
    return std::nullopt;
  };
  // Zero or one layer prefers squash, two or more prefer a merge commit, and each falls back to
  // the other. With only Rebase allowed the result is none.
  return layers < 2 ? first_of(MergeMethod::Squash, MergeMethod::Merge)
                    : first_of(MergeMethod::Merge, MergeMethod::Squash);
}

}  // namespace github::merge_policy
