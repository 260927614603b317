// The stack `gh stack` has registered for the checked-out branch: its layers as the tool's
// `view --json` document reports them, joined with the open pull requests. Pure: the tool's
// bytes in, records out; every question about a stack reads the tool again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "forge/github/pull_request.hpp"
#include "git/runner.hpp"

namespace github::stack {

using client::PullRequest;

// One layer as `gh stack` reports it, bottom-most first.
struct StackBranch {
  std::string name;
  std::string base_commit;  // the tip of the layer below, or the trunk
  bool is_current = false;
  bool is_merged = false;
  bool is_queued = false;     // in GitHub's merge queue
  bool needs_rebase = false;  // the layer below moved, so this one is out of date until rebased
  std::optional<std::uint64_t> pull_request_number;  // none until the stack has been submitted
  bool operator==(const StackBranch&) const = default;
};

// The document as read; it never leaves the backend.
struct Stack {
  std::vector<StackBranch> branches;  // bottom first; unusable elements left out
  std::string trunk;
  std::string current_branch;
  bool operator==(const Stack&) const = default;
};

// One layer together with the pull request it was submitted as.
struct StackLayer {
  StackBranch branch;
  // None for a layer not submitted, or whose pull request has merged and so is no longer open.
  std::optional<PullRequest> pull_request;
  bool operator==(const StackLayer&) const = default;
};

// A stack joined with its pull requests. Branch protection applies to every layer, so each
// layer is carried with its own request rather than only the tip's.
struct StackStatus {
  std::string trunk;
  std::string current_branch;
  std::vector<StackLayer> layers;  // bottom first, matching Stack::branches

  // Each layer with the open request whose head is the layer's branch (the lowest number
  // when several are).
  static StackStatus joining(const Stack& stack, const std::vector<PullRequest>& open_pull_requests);

  // The layers whose branch has not merged, in layer order.
  std::vector<const StackLayer*> unmerged_layers() const;

  bool operator==(const StackStatus&) const = default;
};

// `gh stack view --json`, raw and untrimmed: none for no bytes at all; output that is not
// JSON, or has no "branches" array, is an unexpected-output error.
git::Result<std::optional<Stack>> parse_stack(std::string_view output);

void to_json(nlohmann::ordered_json& out, const StackBranch& branch);
void to_json(nlohmann::ordered_json& out, const StackLayer& layer);
void to_json(nlohmann::ordered_json& out, const StackStatus& status);

}  // namespace github::stack
