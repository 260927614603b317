// Reviewing a pull request: the head fetched into a ref of our own and the changed files
// between it and the merge base, all computed locally; and the one request that carries a
// verdict, its text and every line comment to GitHub together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "changes/status.hpp"
#include "forge/github/threads.hpp"
#include "git/repository.hpp"

namespace github::review {

using threads::DiffSide;

// What a review needs to show: the two revisions to diff between, and the files that differ.
struct ReviewSource {
  std::string head;        // the ref refs/velmor/pr/N, not a hash
  std::string merge_base;  // where the branch was cut from, not the base branch's tip
  std::vector<git::status::FileStatus> files;
  bool operator==(const ReviewSource&) const = default;
};

void to_json(nlohmann::ordered_json& out, const ReviewSource& source);

// What a reviewer is saying about a pull request.
enum class ReviewDecision { Approve, RequestChanges, Comment };

std::optional<ReviewDecision> decision_named(std::string_view wire);

// A comment written against one place in the diff, waiting to be sent with the review.
struct PendingComment {
  std::string path;
  std::uint64_t line = 0;  // counted in the revision of `side`
  DiffSide side = DiffSide::Right;
  std::optional<std::uint64_t> start_line;  // a multi-line comment's first line
  std::string body;
  bool operator==(const PendingComment&) const = default;
};

// The ref a pull request's head is fetched into.
std::string pull_request_ref(std::uint64_t number);

// The review request body: keys in byte order, "body" only when the trimmed text is not
// empty, "comments" only when there are any.
nlohmann::ordered_json review_payload(ReviewDecision decision, std::string_view body,
                                      const std::vector<PendingComment>& comments);

// Where a pull request lives among the repository's remotes: the remote whose owner/name
// is `repository` (as gh reports it for the pull request), else "origin".
runtime::Task<git::Result<std::string>> remote_for(const git::Repository& repo,
                                                   std::optional<std::string> repository);

// Fetches the pull request's head from `remote` into pull_request_ref; answers the ref.
runtime::Task<git::Result<std::string>> fetch_pull_request(const git::Repository& repo, std::string remote,
                                                           std::uint64_t number);

// Fetches the head (and, where it can, the base branch) from `remote`, finds the merge
// base and lists the files that differ.
runtime::Task<git::Result<ReviewSource>> read_pull_request(const git::Repository& repo, std::string remote,
                                                           std::uint64_t number, std::string base);

// The refusal of a base branch name that git would not take as a branch, or would read as
// an option; none for a good one.
runtime::Task<std::optional<git::GitError>> refuse_base_name(const git::Repository& repo, std::string base);

}  // namespace github::review
