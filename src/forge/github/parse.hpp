// Readers of gh's JSON: open pull requests with their check, merge and review summaries,
// finished pull requests per branch, and the merge methods a repository allows. Pure:
// bytes in, records or an unexpected-output GitError out.
#pragma once

#include <set>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "forge/github/merge_method.hpp"
#include "forge/github/pull_request.hpp"
#include "git/runner.hpp"

namespace github::client {

// `gh pr list --json ...` (or `gh pr view --json ...`): every entry must carry both refs.
git::Result<std::vector<PullRequest>> parse_pull_requests(std::string_view output);

// One entry of that list.
git::Result<PullRequest> pull_request_from(const nlohmann::json& entry);

// The verdict over `statusCheckRollup` (null when absent).
CheckState check_state_from_rollup(const nlohmann::json* rollup);

// `mergeable` and `mergeStateStatus`, each null when absent or not text.
MergeState merge_state_from(const std::string* mergeable, const std::string* merge_state_status);

// `reviewDecision`, null when absent or not text.
ReviewStatus review_status_from(const std::string* review_decision);

// The entries of `latestReviews` that carry a submission time.
std::vector<ReviewMark> review_marks(const nlohmann::json& latest_reviews);

// `gh pr list --state closed --json number,headRefName,headRefOid,state`: malformed entries
// skipped.
git::Result<FinishedChanges> parse_finished_pull_requests(std::string_view output);

// `gh repo view --json mergeCommitAllowed,squashMergeAllowed,rebaseMergeAllowed`.
git::Result<std::set<merge_policy::MergeMethod>> parse_merge_methods(std::string_view output);

// Whether a refusal says the pull request can only be merged as part of its stack.
bool requires_stack_merge(std::string_view refusal);

}  // namespace github::client
