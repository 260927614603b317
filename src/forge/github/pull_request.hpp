// The record of one open change (a GitHub pull request, or a GitLab merge request read into
// the same shape) with the states that summarise it, and the finished changes per branch.
// Plain values; every list of open changes and the changes-polled event carry them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace github::client {

// How a pull request's checks are doing.
enum class CheckState { Passing, Failing, Pending, None };

// What stands between a pull request and its merge button, in GitHub's own terms.
enum class MergeState { Clean, Conflicting, Blocked, Behind, Unstable, Draft, Unknown };

// Where a pull request stands with its reviewers, in GitHub's own terms.
enum class ReviewStatus { Approved, ChangesRequested, ReviewRequired, None };

// One reviewer's most recent review: who, and the submission time exactly as the forge
// printed it (only ever compared for equality with what was seen before).
struct ReviewMark {
  std::string author;
  std::string submitted_at;
  bool operator==(const ReviewMark&) const = default;
};

struct PullRequest {
  std::uint64_t number = 0;
  std::string title;
  std::string head_ref_name;  // the branch it is from
  std::string base_ref_name;  // the branch it merges into
  bool is_draft = false;
  std::string head_ref_oid;
  std::string author;
  std::string url;
  CheckState check_state = CheckState::None;
  MergeState merge_state = MergeState::Unknown;
  ReviewStatus review_status = ReviewStatus::None;
  std::vector<ReviewMark> reviews;  // the latest review from each reviewer
  bool operator==(const PullRequest&) const = default;
};

// Head branch name to change number: branches with a merged change, and with a closed one.
// A branch in both counts as merged only. `merged_heads` holds the head commit of every
// merged change of a name (where the forge gave one): what the merge took, so a local
// branch is known to have landed only up to there.
struct FinishedChanges {
  std::map<std::string, std::uint64_t> merged;
  std::map<std::string, std::uint64_t> closed;
  std::map<std::string, std::vector<std::string>> merged_heads;
  bool operator==(const FinishedChanges&) const = default;
};

std::string_view wire_name(CheckState state);
std::string_view wire_name(MergeState state);
std::string_view wire_name(ReviewStatus status);

void to_json(nlohmann::ordered_json& out, CheckState state);
void to_json(nlohmann::ordered_json& out, MergeState state);
void to_json(nlohmann::ordered_json& out, ReviewStatus status);
void to_json(nlohmann::ordered_json& out, const ReviewMark& mark);
void to_json(nlohmann::ordered_json& out, const PullRequest& request);

// Read back from stored JSON: exactly the four wire strings, and marks with both keys;
// anything else throws nlohmann's error (the notices reader turns it into its own).
void from_json(const nlohmann::ordered_json& in, CheckState& state);
void from_json(const nlohmann::ordered_json& in, ReviewMark& mark);

}  // namespace github::client
