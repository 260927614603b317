/*
 * Runs glab for GitLab merge requests and the signed-in user, and hands its output to the parsers.
 * Each public method starts a coroutine that runs the tool in the repository root, and output is
 * parsed only after exit code 0. The two lists share one runner and turn a non-zero exit into an
 * error, while the user lookup treats it as nobody known.
 */
#include "forge/gitlab/client.hpp"

#include "forge/gitlab/parse.hpp"
#include "forge/json_fields.hpp"
#include "forge/locate.hpp"
#include "forge/remote.hpp"
#include "forge/tool_run.hpp"

namespace gitlab::client {
namespace {

using git::GitError;
using git::Output;
using git::Result;

// glab's refusal as it said it on standard error, even when that is nothing, except the
// complaint that no remote is on a host it knows, which suggests a login that would not help.
GitError refusal(const Output& output) {
  // Masking comes first because glab may echo a remote address with credentials in it, and this
  // text ends up in the error message.
  std::string said = git::runner::mask_url_credentials(output.stderr_);
  if (forge::remote::is_unknown_host_complaint(said)) said = forge::remote::unknown_host_text;
  return GitError::message(std::move(said));
}

// Without --all glab lists open merge requests only; with it, those in other states come too. The
// limit is passed as the page size, and no further page is requested.
std::vector<std::string> list_arguments(std::uint32_t limit, bool all) {
  std::vector<std::string> args{"mr", "list", "--output", "json", "--per-page", std::to_string(limit)};
  if (all) args.emplace_back("--all");
  return args;
}

// The list's output when glab ran and exited 0; its refusal otherwise.
runtime::Task<Result<Output>> list(git::runner::GitRunner glab, std::filesystem::path root, std::uint32_t limit,
                                   bool all, std::optional<std::chrono::milliseconds> time_limit = std::nullopt) {
  // Two kinds of failure stay distinct: a run that gave no output object passes its own error on,
  // and a finished run with a non-zero code is reported in glab's words.
  const auto args = list_arguments(limit, all);
  auto output = co_await forge::tool::run(glab, args, std::move(root), time_limit);
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) co_return std::unexpected(refusal(*output));
  co_return std::move(*output);
}

runtime::Task<Result<std::vector<PullRequest>>> read_open(git::runner::GitRunner glab, std::filesystem::path root,
                                                          std::uint32_t limit,
                                                          std::optional<std::chrono::milliseconds> time_limit) {
  auto output = co_await list(std::move(glab), std::move(root), limit, false, time_limit);
  if (!output) co_return std::unexpected(std::move(output.error()));
  co_return parse_merge_requests(output->stdout_);
}

runtime::Task<Result<FinishedChanges>> read_finished(git::runner::GitRunner glab, std::filesystem::path root,
                                                     std::uint32_t limit) {
  // The list may hold open entries as well, since --all does not filter by state. No time limit is
  // passed here.
  auto output = co_await list(std::move(glab), std::move(root), limit, true);
  if (!output) co_return std::unexpected(std::move(output.error()));
  co_return parse_finished_merge_requests(output->stdout_);
}

// Only a failed run is an error. A non-zero exit, unreadable JSON and a missing or empty username
// all answer none, so callers must handle a successful result without a name.
runtime::Task<Result<std::optional<std::string>>> read_current_user(git::runner::GitRunner glab,
                                                                    std::filesystem::path root) {
  std::vector<std::string> args{"api", "user"};
  auto output = co_await forge::tool::run(glab, std::move(args), std::move(root));
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) co_return std::nullopt;
  const auto user = forge::json::read(output->stdout_);
  if (!user) co_return std::nullopt;
  const std::string* name = forge::json::text_at(*user, "username");
  if (!name || name->empty()) co_return std::nullopt;
  co_return *name;
}

}  // namespace

// Answers none when glab cannot be located, so a client exists only once there is a program for it
// to run.
std::optional<GitLabClient> GitLabClient::locating(std::filesystem::path root) {
  auto glab = forge::detect::locate("glab");
  if (!glab) return std::nullopt;
  return GitLabClient(std::move(root), git::runner::GitRunner(glab->string()));
}

// The helper coroutine takes the runner and the root by value, so the returned task keeps its own
// copies and does not depend on this client staying alive. The two methods below work the same
// way.
runtime::Task<Result<std::vector<PullRequest>>> GitLabClient::open_merge_requests(
    std::uint32_t limit, std::optional<std::chrono::milliseconds> time_limit) const {
  return read_open(glab, root, limit, time_limit);
}

runtime::Task<Result<FinishedChanges>> GitLabClient::finished_merge_requests(std::uint32_t limit) const {
  return read_finished(glab, root, limit);
}

runtime::Task<Result<std::optional<std::string>>> GitLabClient::current_user() const {
  return read_current_user(glab, root);
}

}  // namespace gitlab::client
