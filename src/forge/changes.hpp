// The forge-neutral layer over the GitHub and GitLab clients: which changes are open, which
// branches already had a change merged or closed, and the forge's page for starting a new
// change. The forge is always given by the caller, never worked out here.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime.hpp"
#include "forge/github/pull_request.hpp"
#include "forge/remote.hpp"
#include "git/runner.hpp"

namespace forge::changes {

using github::client::FinishedChanges;
using github::client::PullRequest;

// The open changes, or why they cannot be read (no tool, a refusal, unreadable output).
// With `time_limit`, the tool's run is held to it instead of the forge tools' own limit.
runtime::Task<git::Result<std::vector<PullRequest>>> try_open_changes(
    std::filesystem::path root, Forge forge, std::uint32_t limit,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// The same, with every failure read as no open changes.
runtime::Task<std::vector<PullRequest>> open_changes(std::filesystem::path root, Forge forge, std::uint32_t limit);

// Merged and closed changes per head branch; every failure reads as none.
runtime::Task<FinishedChanges> finished_changes(std::filesystem::path root, Forge forge, std::uint32_t limit);

// GitLab's page for a new merge request from `branch`, on the remote's own host; none when
// the address has no host or no project path.
std::optional<std::string> new_merge_request_url(std::string_view remote_url, std::string_view branch);

// Percent-encoding of every byte outside RFC 3986's unreserved set, "/" included.
std::string encode(std::string_view text);

// Opens the forge's own page for starting a change: gh's for GitHub, the new-merge-request
// address of the current branch for GitLab.
runtime::Task<git::Result<void>> create_change_in_browser(std::filesystem::path root, Forge forge);

// Hands an address to the system's browser without waiting for it; the error is the text
// to show. The application installs the desktop's opener; tests install a double.
using UrlOpener = std::function<std::expected<void, std::string>(const std::string& url)>;
void set_url_opener(UrlOpener opener);

// The opener in use (until one is installed, one that refuses every address).
UrlOpener url_opener();

}  // namespace forge::changes
