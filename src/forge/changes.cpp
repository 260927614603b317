/*
 * Lists a repository's open and finished changes and starts a new one, choosing the GitHub or
 * GitLab client by the `Forge` value passed in. `try_open_changes` reports why a listing failed,
 * while `open_changes` and `finished_changes` turn failures into empty results. Creating a change
 * goes through the client on GitHub; on GitLab the page's address is built from the git remote and
 * the current branch and given to the installed opener. That opener is the one piece of shared
 * state here, and it is read and replaced under a mutex.
 */
#include "forge/changes.hpp"

#include <algorithm>
#include <mutex>

#include "forge/github/client.hpp"
#include "forge/gitlab/client.hpp"
#include "git/remotes.hpp"
#include "git/repository.hpp"

namespace forge::changes {
namespace {

using git::GitError;
using git::Result;

constexpr std::string_view unrecognised = "this repository is not on a forge we recognise";
constexpr std::string_view no_remote = "this repository has no remote to open a merge request on";

GitError not_installed(std::string_view tool) {
  return GitError::unexpected(std::string(tool) + " is not installed");
}

// Until the application installs the desktop's opener, nothing can be opened.
std::expected<void, std::string> no_browser(const std::string& url) {
  return std::unexpected("nothing here can open " + url + " in a browser");
}

// Guards `installed_opener`, and is held only while it is copied or replaced, not while an opener
// runs.
std::mutex opener_mutex;
// Starts as a real function rather than an empty one, so a call before installation gives an error
// value instead of throwing.
UrlOpener installed_opener = no_browser;

// Needs a branch, a remote, its address and a page built from them, in that order, and the first
// one lacking ends the task with its own error. `root` is taken by value so that it lives in the
// coroutine frame across suspensions.
runtime::Task<Result<void>> open_merge_request_page(std::filesystem::path root) {
  const git::Repository repo(root);
  // Two layers: the outer one is a git failure, the inner one is empty when HEAD is detached.
  auto branch = co_await repo.current_branch();
  if (!branch) co_return std::unexpected(std::move(branch.error()));
  if (!*branch) co_return std::unexpected(GitError::unexpected("a detached HEAD has no branch to open a merge request for"));

  auto names = co_await git::remotes::remote_names(repo);
  if (!names) co_return std::unexpected(std::move(names.error()));
  if (names->empty()) co_return std::unexpected(GitError::unexpected(std::string(no_remote)));
  // "origin" wins wherever it stands in the list; otherwise the first name is used, so "upstream",
  // "fork" gives "upstream". The emptiness check above is what makes `front()` valid.
  const bool has_origin = std::find(names->begin(), names->end(), "origin") != names->end();
  // A named local, not a conditional expression: g++ 12 mishandles a temporary made by one
  // in an argument of a coroutine call.
  std::string remote = has_origin ? std::string("origin") : names->front();
  auto url = co_await git::remotes::remote_url(repo, std::move(remote));
  if (!url) co_return std::unexpected(std::move(url.error()));
  if (!*url) co_return std::unexpected(GitError::unexpected(std::string(no_remote)));

  const auto page = new_merge_request_url(**url, **branch);
  // An address without a readable host or project path gets the same message as having no remote.
  if (!page) co_return std::unexpected(GitError::unexpected(std::string(no_remote)));
  if (auto opened = url_opener()(*page); !opened) co_return std::unexpected(GitError::unexpected(opened.error()));
  co_return Result<void>{};
}

}  // namespace

// Here a missing tool is an error that names it, unlike in the two functions below that return
// plain lists.
runtime::Task<Result<std::vector<PullRequest>>> try_open_changes(std::filesystem::path root, Forge forge,
                                                                 std::uint32_t limit,
                                                                 std::optional<std::chrono::milliseconds> time_limit) {
  if (forge == Forge::GitLab) {
    const auto client = gitlab::client::GitLabClient::locating(std::move(root));
    if (!client) co_return std::unexpected(not_installed("glab"));
    // Awaited here instead of passing the task back, so `client` outlives the request that uses
    // it.
    co_return co_await client->open_merge_requests(limit, time_limit);
  }
  if (forge == Forge::GitHub) {
    const auto client = github::client::GitHubClient::locating(std::move(root));
    if (!client) co_return std::unexpected(not_installed("gh"));
    co_return co_await client->open_pull_requests(limit, time_limit);
  }
  co_return std::unexpected(GitError::unexpected(std::string(unrecognised)));
}

runtime::Task<std::vector<PullRequest>> open_changes(std::filesystem::path root, Forge forge, std::uint32_t limit) {
  // An absent tool, a missing login, an unreachable forge: all read as nothing open.
  auto changes = co_await try_open_changes(std::move(root), forge, limit);
  if (!changes) co_return std::vector<PullRequest>{};
  co_return std::move(*changes);
}

runtime::Task<FinishedChanges> finished_changes(std::filesystem::path root, Forge forge, std::uint32_t limit) {
  // Begins as an empty success, so an unknown forge or a tool that is not installed falls through
  // to an empty result without a special case.
  Result<FinishedChanges> finished = FinishedChanges{};
  if (forge == Forge::GitLab) {
    if (const auto client = gitlab::client::GitLabClient::locating(std::move(root))) {
      finished = co_await client->finished_merge_requests(limit);
    }
  } else if (forge == Forge::GitHub) {
    if (const auto client = github::client::GitHubClient::locating(std::move(root))) {
      finished = co_await client->finished_pull_requests(limit);
    }
  }
  if (!finished) co_return FinishedChanges{};
  co_return std::move(*finished);
}

// The scheme is https whatever the remote uses, and only the branch is escaped here; the brackets
// in the query are already written as %5B and %5D. For branch "feature/x" the address ends in
// "=feature%2Fx".
std::optional<std::string> new_merge_request_url(std::string_view remote_url, std::string_view branch) {
  const auto host = remote::host_of(remote_url);
  if (!host) return std::nullopt;
  const auto path = remote::project_path_of(remote_url);
  if (!path) return std::nullopt;
  return "https://" + *host + "/" + *path + "/-/merge_requests/new?merge_request%5Bsource_branch%5D=" + encode(branch);
}

// Percent-encodes byte by byte, keeping only letters, digits and - . _ ~. A character of several
// UTF-8 bytes becomes several escapes: "é" (C3 A9) gives "%C3%A9".
std::string encode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Plain `char` may be signed; without the cast a byte from 0x80 up could give a negative index
    // into `digits`.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
      continue;
    }
    out += '%';
    // High half first, then low: '/' is 0x2F, so digits[2] and digits[15] give "2F".
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
  }
  return out;
}

// Only the GitHub path needs its command-line tool; the GitLab path works from the git remote
// alone.
runtime::Task<Result<void>> create_change_in_browser(std::filesystem::path root, Forge forge) {
  if (forge == Forge::GitHub) {
    const auto client = github::client::GitHubClient::locating(std::move(root));
    if (!client) co_return std::unexpected(not_installed("gh"));
    co_return co_await client->create_in_browser();
  }
  if (forge == Forge::GitLab) co_return co_await open_merge_request_page(std::move(root));
  co_return std::unexpected(GitError::unexpected(std::string(unrecognised)));
}

// Affects later calls of `url_opener`; copies already handed out keep the previous opener.
void set_url_opener(UrlOpener opener) {
  std::lock_guard lock(opener_mutex);
  installed_opener = std::move(opener);
}

// Returns a copy so the caller runs it with the mutex released: a slow opener blocks nobody, and
// one that calls `set_url_opener` does not deadlock.
UrlOpener url_opener() {
  std::lock_guard lock(opener_mutex);
  return installed_opener;
}

}  // namespace forge::changes
