// Readers of glab's JSON: open merge requests into the shared pull-request record, their
// pipeline as a check state, and finished merge requests per source branch. Pure.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "forge/github/pull_request.hpp"
#include "git/runner.hpp"

namespace gitlab::client {

using github::client::CheckState;
using github::client::FinishedChanges;
using github::client::PullRequest;

// `glab mr list --output json`: every entry must carry both branches.
git::Result<std::vector<PullRequest>> parse_merge_requests(std::string_view output);

// The status of `head_pipeline` (null when absent).
CheckState check_state_from_pipeline(const nlohmann::json* pipeline);

// `glab mr list --output json --all`: "merged" and "closed" exactly; others skipped.
git::Result<FinishedChanges> parse_finished_merge_requests(std::string_view output);

}  // namespace gitlab::client
