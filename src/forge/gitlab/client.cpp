#include "forge/gitlab/client.hpp"

#include "forge/gitlab/parse.hpp"
#include "forge/locate.hpp"
#include "forge/remote.hpp"
#include "forge/tool_run.hpp"

namespace gitlab::client {
namespace {

using git::GitError;
using git::Output;
using git::Result;

// glab's refusal as it said it, except the complaint that no remote is on a host it
// knows, which suggests a login that would not help.
GitError refusal(const std::vector<std::string>& args, const Output& output) {
  std::string said = forge::tool::failure_text("glab", args, output);
  if (forge::remote::is_unknown_host_complaint(said)) said = forge::remote::unknown_host_text;
  return GitError::message(std::move(said));
}

std::vector<std::string> list_arguments(std::uint32_t limit, bool all) {
  std::vector<std::string> args{"mr", "list", "--output", "json", "--per-page", std::to_string(limit)};
  if (all) args.emplace_back("--all");
  return args;
}

// The list's output when glab ran and exited 0; its refusal otherwise.
runtime::Task<Result<Output>> list(git::runner::GitRunner glab, std::filesystem::path root, std::uint32_t limit,
                                   bool all) {
  const auto args = list_arguments(limit, all);
  auto output = co_await forge::tool::run(glab, args, std::move(root));
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) co_return std::unexpected(refusal(args, *output));
  co_return std::move(*output);
}

runtime::Task<Result<std::vector<PullRequest>>> read_open(git::runner::GitRunner glab, std::filesystem::path root,
                                                          std::uint32_t limit) {
  auto output = co_await list(std::move(glab), std::move(root), limit, false);
  if (!output) co_return std::unexpected(std::move(output.error()));
  co_return parse_merge_requests(output->stdout_);
}

runtime::Task<Result<FinishedChanges>> read_finished(git::runner::GitRunner glab, std::filesystem::path root,
                                                     std::uint32_t limit) {
  auto output = co_await list(std::move(glab), std::move(root), limit, true);
  if (!output) co_return std::unexpected(std::move(output.error()));
  co_return parse_finished_merge_requests(output->stdout_);
}

}  // namespace

std::optional<GitLabClient> GitLabClient::locating(std::filesystem::path root) {
  auto glab = forge::detect::locate("glab");
  if (!glab) return std::nullopt;
  return GitLabClient(std::move(root), git::runner::GitRunner(glab->string()));
}

runtime::Task<Result<std::vector<PullRequest>>> GitLabClient::open_merge_requests(std::uint32_t limit) const {
  return read_open(glab, root, limit);
}

runtime::Task<Result<FinishedChanges>> GitLabClient::finished_merge_requests(std::uint32_t limit) const {
  return read_finished(glab, root, limit);
}

}  // namespace gitlab::client
