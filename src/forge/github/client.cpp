/*
 * Runs the gh command line tool for one repository and turns its output into values. The free
 * functions build the arguments, run gh through run_gh and tell two failures apart: gh could not
 * be run, whose error is passed on, and gh exited with a non-zero code, which becomes a message
 * made from its error output, except when asking for the current user. The public methods hand the
 * client's runner and root to these functions.
 */
#include "forge/github/client.hpp"

#include "forge/github/parse.hpp"
#include "forge/github/refusals.hpp"
#include "forge/locate.hpp"
#include "forge/tool_run.hpp"

namespace github::client {
namespace {

using git::GitError;
using git::Output;
using git::Result;
using merge_policy::MergeMethod;

// These are the fields gh is asked to print as JSON, so one that parse_pull_requests needs must be
// listed here. The literals are joined into one text, which is why each line but the last ends in
// a comma.
constexpr std::string_view pull_request_fields =
    "number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,latestReviews,mergeable,"
    "mergeStateStatus,reviewDecision";

// `action` is a verb phrase such as "list this repository's open pull requests", which
// refused_while combines with gh's error output.
GitError refusal(std::string_view action, const Output& output) {
  return GitError::message(refusals::refused_while(action, output.stderr_));
}

// Each operation copies what it needs, so its task never refers to the client.
runtime::Task<Result<Output>> run_gh(git::runner::GitRunner gh, std::filesystem::path root,
                                     std::vector<std::string> args,
                                     std::optional<std::chrono::milliseconds> time_limit = std::nullopt) {
  // Without a time limit the run is left to the forge tools' own limit.
  co_return co_await forge::tool::run(gh, std::move(args), std::move(root), time_limit);
}

runtime::Task<Result<std::optional<std::string>>> read_current_user(git::runner::GitRunner gh,
                                                                    std::filesystem::path root) {
  // The --jq filter makes gh print the bare login instead of the whole JSON reply.
  std::vector<std::string> args{"api", "user", "--jq", ".login"};
  auto output = co_await run_gh(std::move(gh), std::move(root), std::move(args));
  if (!output) co_return std::unexpected(std::move(output.error()));
  std::string login = output->text();
  // A non-zero exit or an empty login is a successful answer of "nobody", so callers have to check
  // the inner optional as well as the result.
  if (output->code != 0 || login.empty()) co_return std::nullopt;
  co_return login;
}

runtime::Task<Result<std::string>> merge(git::runner::GitRunner gh, std::filesystem::path root, std::uint64_t number,
                                         MergeMethod method, bool delete_branch) {
  // Rebase is the remaining case rather than a tested one, so a method added to the enumeration
  // would be sent as --rebase until this chain names it. The flag is always passed because gh
  // requires a method when it cannot prompt for one.
  const char* flag = method == MergeMethod::Merge ? "--merge" : method == MergeMethod::Squash ? "--squash" : "--rebase";
  std::vector<std::string> args{"pr", "merge", std::to_string(number), flag};
  if (delete_branch) args.emplace_back("--delete-branch");
  auto output = co_await run_gh(std::move(gh), std::move(root), args);
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) co_return std::unexpected(GitError::message(refusals::readable_failure(output->stderr_)));
  co_return output->text();
}

runtime::Task<Result<std::vector<PullRequest>>> read_open(git::runner::GitRunner gh, std::filesystem::path root,
                                                          std::uint32_t limit,
                                                          std::optional<std::chrono::milliseconds> time_limit) {
  std::vector<std::string> args{"pr",      "list", "--state", "open", "--limit", std::to_string(limit),
                                "--json", std::string(pull_request_fields)};
  // The caller's time limit is passed through here; the other reads leave it out.
  auto output = co_await run_gh(std::move(gh), std::move(root), args, time_limit);
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) co_return std::unexpected(refusal("list this repository's open pull requests", *output));
  co_return parse_pull_requests(output->stdout_);
}

runtime::Task<Result<FinishedChanges>> read_finished(git::runner::GitRunner gh, std::filesystem::path root,
                                                     std::uint32_t limit) {
  // gh counts merged pull requests among the closed ones, so `state` is requested to tell the two
  // apart.
  std::vector<std::string> args{"pr",     "list", "--state", "closed", "--limit", std::to_string(limit),
                                "--json", "number,headRefName,headRefOid,state"};
  auto output = co_await run_gh(std::move(gh), std::move(root), args);
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) {
    co_return std::unexpected(refusal("list this repository's finished pull requests", *output));
  }
  co_return parse_finished_pull_requests(output->stdout_);
}

runtime::Task<Result<std::set<MergeMethod>>> read_merge_methods(git::runner::GitRunner gh, std::filesystem::path root) {
  // gh reports each method as a separate yes or no, which parse_merge_methods gathers into one
  // set.
  std::vector<std::string> args{"repo", "view", "--json", "mergeCommitAllowed,squashMergeAllowed,rebaseMergeAllowed"};
  auto output = co_await run_gh(std::move(gh), std::move(root), args);
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) {
    co_return std::unexpected(refusal("ask which merge methods this repository allows", *output));
  }
  co_return parse_merge_methods(output->stdout_);
}

runtime::Task<Result<void>> open_new_in_browser(git::runner::GitRunner gh, std::filesystem::path root) {
  // With --web gh opens the page for a new pull request instead of creating one itself.
  std::vector<std::string> args{"pr", "create", "--web"};
  auto output = co_await run_gh(std::move(gh), std::move(root), args);
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) co_return std::unexpected(refusal("open a new change in the browser", *output));
  co_return Result<void>{};
}

}  // namespace

std::optional<std::filesystem::path> locate_gh() { return forge::detect::locate("gh"); }

std::optional<GitHubClient> GitHubClient::locating(std::filesystem::path root) {
  auto gh = locate_gh();
  // Stopping here means that a GitHubClient made by this function has a program to run, so its
  // methods need no such check.
  if (!gh) return std::nullopt;
  return GitHubClient(std::move(root), git::runner::GitRunner(gh->string()));
}

runtime::Task<Result<std::optional<std::string>>> GitHubClient::current_user() const {
  // The runner and root go in by value, so the returned task may outlive this client. The other
  // methods below do the same.
  return read_current_user(gh, root);
}

runtime::Task<Result<std::string>> GitHubClient::merge_pull_request(std::uint64_t number, MergeMethod method,
                                                                    bool delete_branch) const {
  return merge(gh, root, number, method, delete_branch);
}

runtime::Task<Result<std::vector<PullRequest>>> GitHubClient::open_pull_requests(
    std::uint32_t limit, std::optional<std::chrono::milliseconds> time_limit) const {
  return read_open(gh, root, limit, time_limit);
}

runtime::Task<Result<FinishedChanges>> GitHubClient::finished_pull_requests(std::uint32_t limit) const {
  return read_finished(gh, root, limit);
}

runtime::Task<Result<std::set<MergeMethod>>> GitHubClient::allowed_merge_methods() const {
  return read_merge_methods(gh, root);
}

runtime::Task<Result<void>> GitHubClient::create_in_browser() const { return open_new_in_browser(gh, root); }

// Hands back the raw output, so a non-zero exit code is not an error here and the caller has to
// check it.
runtime::Task<Result<Output>> GitHubClient::run(std::vector<std::string> args) const {
  return run_gh(gh, root, std::move(args));
}

}  // namespace github::client
