/*
 * Reads, registers, submits and merges a stack by running gh and turning its exit code and output
 * into values or errors. Reads go through read_stack, which passes the document to parse_stack;
 * changes go through run_stack_tool, where a non-zero exit becomes an error. gh is located again
 * for each operation, and the tasks share no mutable state. A merge has to read the stack first,
 * because the branches to clean up afterwards come from that earlier document.
 */
#include "stacks/stack_tool.hpp"

#include "base/excerpt.hpp"
#include "forge/github/client.hpp"
#include "forge/tool_run.hpp"
#include "git/arguments.hpp"
#include "stacks/landed.hpp"

namespace stacks {
namespace {

using git::GitError;
using git::Result;
using github::stack::Stack;
using github::stack::StackStatus;

constexpr std::string_view no_gh = "gh is not installed";
// The limit handed to open_pull_requests; a layer whose request is not in the returned list is
// joined without one.
constexpr std::uint32_t open_limit = 100;

const std::vector<std::string> view_args{"stack", "view", "--json"};

// The stack document, or none when the tool refused (no stack for this branch).
runtime::Task<Result<std::optional<Stack>>> read_stack(git::runner::GitRunner gh, std::filesystem::path root) {
  auto output = co_await forge::tool::run(gh, view_args, root);
  if (!output) co_return std::unexpected(std::move(output.error()));
  // Any non-zero exit counts as "no stack", while a run that could not take place stays an error
  // above.
  if (output->code != 0) co_return std::nullopt;
  co_return github::stack::parse_stack(output->stdout_);
}

std::optional<git::runner::GitRunner> located_gh() {
  auto path = github::client::locate_gh();
  if (!path) return std::nullopt;
  return git::runner::GitRunner(path->string());
}

}  // namespace

runtime::Task<Result<std::optional<StackStatus>>> stack_status(std::filesystem::path root) {
  const auto gh = located_gh();
  if (!gh) co_return std::nullopt;
  // root is copied, not moved, because the client lookup below still needs it.
  auto stack = co_await read_stack(*gh, root);
  if (!stack) co_return std::unexpected(std::move(stack.error()));
  // The outer result carries a failure to run or parse, the inner optional whether there was a
  // stack; both must be checked before the double dereference in the joining call.
  if (!*stack) co_return std::nullopt;
  std::vector<github::client::PullRequest> open;
  if (const auto client = github::client::GitHubClient::locating(root)) {
    auto listed = co_await client->open_pull_requests(open_limit);
    if (listed) open = std::move(*listed);
  }
  co_return StackStatus::joining(**stack, open);
}

// Shares read_stack with stack_status but lists no pull requests, so callers that need only the
// layers skip that request.
runtime::Task<std::optional<Stack>> read_stack_quietly(std::filesystem::path root) {
  const auto gh = located_gh();
  if (!gh) co_return std::nullopt;
  auto stack = co_await read_stack(*gh, std::move(root));
  if (!stack) co_return std::nullopt;
  co_return std::move(*stack);
}

runtime::Task<std::unordered_set<std::string>> stacked_branch_names(std::filesystem::path root) {
  std::unordered_set<std::string> names;
  const auto stack = co_await read_stack_quietly(std::move(root));
  if (!stack) co_return names;
  for (const auto& branch : stack->branches) {
    // With layers a (merged), b and c, the set holds b and c.
    if (!branch.is_merged) names.insert(branch.name);
  }
  co_return names;
}

std::string merged_stack_message(std::uint64_t removed) {
  if (removed == 0) return "Merged the stack";
  if (removed == 1) return "Merged the stack and removed its branch";
  return "Merged the stack and removed its " + std::to_string(removed) + " branches";
}

runtime::Task<Result<std::string>> run_stack_tool(std::filesystem::path root, std::vector<std::string> args) {
  const auto gh = located_gh();
  if (!gh) co_return std::unexpected(GitError::message(std::string(no_gh)));
  // args is passed without a move because the failure text below names the same arguments.
  auto output = co_await forge::tool::run(*gh, args, std::move(root));
  if (!output) co_return std::unexpected(std::move(output.error()));
  // A silent failure still says which run failed, so the user never gets an empty error.
  if (output->code != 0) co_return std::unexpected(GitError::message(forge::tool::failure_text("gh", args, *output)));
  co_return output->text();
}

runtime::Task<Result<std::string>> register_stack(std::filesystem::path root, std::vector<std::string> branches) {
  if (branches.size() < 2) co_return std::unexpected(GitError::message("A stack needs at least two layers"));
  std::vector<std::string> args{"stack", "init"};
  // Every name is checked before gh starts, so a bad third name registers nothing, not even the
  // first two.
  for (std::string& branch : branches) {
    // The tool would read a name beginning with '-' as one of its options.
    if (git::arguments::looks_like_an_option(branch)) {
      co_return std::unexpected(GitError::message("\"" + text::excerpt(branch) + "\" is not a branch name"));
    }
    args.push_back(std::move(branch));
  }
  co_return co_await run_stack_tool(std::move(root), std::move(args));
}

runtime::Task<Result<std::string>> submit_stack(std::filesystem::path root) {
  std::vector<std::string> args{"stack", "submit", "--auto"};
  co_return co_await run_stack_tool(std::move(root), std::move(args));
}

runtime::Task<Result<std::string>> merge_stack(std::filesystem::path root) {
  // Stops before any reading; read_stack_quietly would report a missing gh as merely having no
  // stack.
  if (!located_gh()) co_return std::unexpected(GitError::message(std::string(no_gh)));
  // Read before the merge, while the tool still lists the layers it is about to merge.
  std::vector<Landing> landings;
  std::vector<std::string> trunks;
  // A stack that cannot be read does not stop the merge: landings and trunks stay empty, so no
  // layer is put forward for removal.
  if (const auto stack = co_await read_stack_quietly(root)) {
    trunks.push_back(stack->trunk);
    for (const auto& branch : stack->branches) {
      // Layers already merged before this run are not put forward, so the count below covers only
      // this merge's layers.
      if (!branch.is_merged) landings.push_back({branch.name, branch.pull_request_number});
    }
  }
  std::vector<std::string> args{"stack", "merge"};
  auto said = co_await run_stack_tool(root, std::move(args));
  // A failed merge returns here, before any branch is removed.
  if (!said) co_return said;
  const auto removed = co_await remove_confirmed_landings(std::move(root), std::move(landings), std::move(trunks));
  if (removed.empty()) co_return std::move(*said);
  co_return *said + "\nRemoved " + std::to_string(removed.size()) + " merged " +
      (removed.size() == 1 ? "branch" : "branches");
}

}  // namespace stacks
