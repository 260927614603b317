// One repository as seen through gh: the root every run starts in and a runner for the
// located gh. Holds no connection and no token (gh carries the login); made per command,
// none when gh is not installed. Each operation is one gh run parsed from its output.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/runtime.hpp"
#include "forge/github/inbox.hpp"
#include "forge/github/merge_method.hpp"
#include "forge/github/pull_request.hpp"
#include "forge/github/review.hpp"
#include "forge/github/threads.hpp"
#include "git/runner.hpp"

namespace github::client {

// gh in the forge tools' install folders; the search path is never consulted.
std::optional<std::filesystem::path> locate_gh();

class GitHubClient {
 public:
  GitHubClient(std::filesystem::path root, git::runner::GitRunner gh) : root(std::move(root)), gh(std::move(gh)) {}

  // A client for `root`, or none when gh is not installed.
  static std::optional<GitHubClient> locating(std::filesystem::path root);

  // The logged-in user's login; none on any refusal or an empty answer.
  runtime::Task<git::Result<std::optional<std::string>>> current_user() const;

  // gh's answer text.
  runtime::Task<git::Result<std::string>> merge_pull_request(std::uint64_t number, merge_policy::MergeMethod method,
                                                             bool delete_branch) const;

  // With `time_limit`, gh's run is held to it rather than to the forge tools' own limit.
  runtime::Task<git::Result<std::vector<PullRequest>>> open_pull_requests(
      std::uint32_t limit, std::optional<std::chrono::milliseconds> time_limit = std::nullopt) const;

  // Closed and merged pull requests per head branch, from the `limit` most recent.
  runtime::Task<git::Result<FinishedChanges>> finished_pull_requests(std::uint32_t limit) const;

  runtime::Task<git::Result<std::set<merge_policy::MergeMethod>>> allowed_merge_methods() const;

  // `gh pr create --web`: gh opens its page for a new pull request from the current branch.
  runtime::Task<git::Result<void>> create_in_browser() const;

  // `gh pr ready <number>`, with --undo to put it back to draft.
  runtime::Task<git::Result<void>> set_pull_request_draft(std::uint64_t number, bool draft) const;

  // `gh pr checkout <number>`: gh fetches the branch (also from a fork) and checks it out.
  runtime::Task<git::Result<void>> checkout_pull_request(std::uint64_t number) const;

  // One pull request of `repository` (owner/name); the root only lends gh its login.
  runtime::Task<git::Result<PullRequest>> pull_request_elsewhere(std::string repository, std::uint64_t number) const;

  // The owner/name of the repository the pull request belongs to, as gh resolves it from the
  // root (in a fork clone, the upstream); none when gh cannot say.
  runtime::Task<git::Result<std::optional<std::string>>> pull_request_repository(std::uint64_t number) const;

  // Every open pull request of an organisation or user, at most `limit`, in one search; the
  // root only lends gh its login.
  runtime::Task<git::Result<inbox::InboxPage>> organization_requests(std::string organization,
                                                                     std::uint32_t limit) const;

  // Turns merge commits on for the repository.
  runtime::Task<git::Result<void>> enable_merge_commits() const;

  // Sends the verdict, its text and every comment as one review.
  runtime::Task<git::Result<void>> review(std::uint64_t number, review::ReviewDecision decision, std::string body,
                                          std::vector<review::PendingComment> comments) const;

  // Every review thread of the pull request (the first 100, each with its first 100 comments).
  runtime::Task<git::Result<std::vector<threads::ReviewThread>>> review_threads(std::uint64_t number) const;

  // Answers a thread inside it; the new comment's id.
  runtime::Task<git::Result<std::string>> reply_to_thread(std::string thread, std::string body) const;

  // Resolves or reopens a thread; GitHub's resolved flag afterwards.
  runtime::Task<git::Result<bool>> set_thread_resolved(std::string thread, bool resolved) const;

  // Runs gh with `args` in the root, allowing failure, with the forge tools' environment.
  runtime::Task<git::Result<git::Output>> run(std::vector<std::string> args) const;

  std::filesystem::path root;
  git::runner::GitRunner gh;
};

}  // namespace github::client
