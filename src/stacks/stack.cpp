/*
 * Reads the stack tool's JSON into a Stack, joins its branches with the open pull requests, and
 * writes the result as JSON. parse_stack comes first and keeps "no stack" apart from unreadable
 * output; StackStatus::joining then pairs each branch with a request by head name, keeping the
 * tool's order. The joined status holds copies, so it outlives both inputs.
 */
#include "stacks/stack.hpp"

#include <array>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "forge/json_fields.hpp"

namespace github::stack {
namespace {

using forge::json::count_at;
using forge::json::is_true;
using forge::json::Json;
using forge::json::member;
using forge::json::text_at;
using forge::json::text_or_empty;

// Versions of the tool have put the layer's number under different keys, bare or as an
// object with a "number"; the first key that holds one wins.
constexpr std::array<std::string_view, 5> number_keys{"pr", "prNumber", "pullRequest", "pullRequestNumber", "number"};

// Each key is tried bare and then as an object before the next key is looked at. {"pr": {"number":
// 12}} gives 12, and {"prNumber": 12, "number": 7} gives 12 as well, because "number" comes last.
std::optional<std::uint64_t> layer_number(const Json& element) {
  for (std::string_view key : number_keys) {
    if (auto number = count_at(element, key)) return number;
    if (const Json* inner = member(element, key)) {
      if (auto number = count_at(*inner, "number")) return number;
    }
  }
  return std::nullopt;
}

// Only the name is required, as it is what joining matches on. parse_stack skips a layer without
// one and keeps the rest.
std::optional<StackBranch> read_layer(const Json& element) {
  const std::string* name = text_at(element, "name");
  if (!name) return std::nullopt;
  StackBranch branch;
  branch.name = *name;
  branch.base_commit = text_or_empty(element, "base");
  branch.is_current = is_true(element, "isCurrent");
  branch.is_merged = is_true(element, "isMerged");
  branch.is_queued = is_true(element, "isQueued");
  branch.needs_rebase = is_true(element, "needsRebase");
  branch.pull_request_number = layer_number(element);
  return branch;
}

}  // namespace

// There are three endings: empty output is success with no stack, unreadable JSON or a missing
// branches array is an error, and anything else is a stack, which may have no layers if the array
// is empty.
git::Result<std::optional<Stack>> parse_stack(std::string_view output) {
  if (output.empty()) return std::nullopt;
  auto document = forge::json::read(output);
  if (!document) return std::unexpected(git::GitError::unexpected("expected a stack: " + document.error()));
  const Json* branches = member(*document, "branches");
  if (!branches || !branches->is_array()) return std::unexpected(git::GitError::unexpected("stack has no branches"));
  Stack stack;
  for (const Json& element : *branches) {
    if (auto layer = read_layer(element)) stack.branches.push_back(std::move(*layer));
  }
  stack.trunk = text_or_empty(*document, "trunk");
  stack.current_branch = text_or_empty(*document, "currentBranch");
  return stack;
}

// For two open requests 9 and 4 from head "api", the layer "api" gets 4, whichever was listed
// first. The map holds views and pointers into open_pull_requests and is gone before the function
// returns.
StackStatus StackStatus::joining(const Stack& stack, const std::vector<PullRequest>& open_pull_requests) {
  // Lowest number per head; between equal numbers the earlier one.
  std::unordered_map<std::string_view, const PullRequest*> by_head;
  for (const PullRequest& request : open_pull_requests) {
    auto [slot, inserted] = by_head.try_emplace(request.head_ref_name, &request);
    // The strict comparison is what lets the earlier of two equal numbers stay.
    if (!inserted && request.number < slot->second->number) slot->second = &request;
  }
  StackStatus status{stack.trunk, stack.current_branch, {}};
  status.layers.reserve(stack.branches.size());
  for (const StackBranch& branch : stack.branches) {
    StackLayer layer{branch, std::nullopt};
    // A branch with no open request keeps its layer with pull_request empty, though
    // branch.pull_request_number may still hold the number the tool reported.
    if (const auto found = by_head.find(branch.name); found != by_head.end()) layer.pull_request = *found->second;
    status.layers.push_back(std::move(layer));
  }
  return status;
}

// The pointers refer into layers, so they must not be used after the status is changed or
// destroyed.
std::vector<const StackLayer*> StackStatus::unmerged_layers() const {
  std::vector<const StackLayer*> out;
  for (const StackLayer& layer : layers) {
    if (!layer.branch.is_merged) out.push_back(&layer);
  }
  return out;
}

void to_json(nlohmann::ordered_json& out, const StackBranch& branch) {
  out = nlohmann::ordered_json::object();
  out["name"] = branch.name;
  out["baseCommit"] = branch.base_commit;
  out["isCurrent"] = branch.is_current;
  out["isMerged"] = branch.is_merged;
  out["isQueued"] = branch.is_queued;
  out["needsRebase"] = branch.needs_rebase;
  // An absent number is written as null, so the key is present for every branch.
  out["pullRequestNumber"] =
      branch.pull_request_number ? nlohmann::ordered_json(*branch.pull_request_number) : nlohmann::ordered_json(nullptr);
}

// The nested branch and request are converted by their own to_json functions.
void to_json(nlohmann::ordered_json& out, const StackLayer& layer) {
  out = nlohmann::ordered_json::object();
  out["branch"] = layer.branch;
  out["pullRequest"] = layer.pull_request ? nlohmann::ordered_json(*layer.pull_request) : nlohmann::ordered_json(nullptr);
}

void to_json(nlohmann::ordered_json& out, const StackStatus& status) {
  out = nlohmann::ordered_json::object();
  out["trunk"] = status.trunk;
  out["currentBranch"] = status.current_branch;
  out["layers"] = status.layers;
}

}  // namespace github::stack
