// One repository as seen through glab: the root every run starts in and a runner for the
// located glab. Made per call, none when glab is not installed; reads open and finished
// merge requests into the shared pull-request record.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime.hpp"
#include "forge/github/pull_request.hpp"
#include "git/runner.hpp"

namespace gitlab::client {

class GitLabClient {
 public:
  GitLabClient(std::filesystem::path root, git::runner::GitRunner glab)
      : root(std::move(root)), glab(std::move(glab)) {}

  // A client for `root`, or none when glab is not installed.
  static std::optional<GitLabClient> locating(std::filesystem::path root);

  // With `time_limit`, glab's run is held to it rather than to the forge tools' own limit.
  runtime::Task<git::Result<std::vector<github::client::PullRequest>>> open_merge_requests(
      std::uint32_t limit, std::optional<std::chrono::milliseconds> time_limit = std::nullopt) const;

  runtime::Task<git::Result<github::client::FinishedChanges>> finished_merge_requests(std::uint32_t limit) const;

  // The logged-in user's name as merge requests show their authors (`glab api user`); none
  // on any refusal or an answer without one.
  runtime::Task<git::Result<std::optional<std::string>>> current_user() const;

  std::filesystem::path root;
  git::runner::GitRunner glab;
};

}  // namespace gitlab::client
