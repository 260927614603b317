/*
 * Lists a repository's open changes through gh or glab and turns them into chain views ready for
 * JSON. change_chains drives it: open_requests picks the tool by forge and marks changes from
 * forks, read_stack_quietly supplies the registered branch names, assemble_chains groups the
 * changes, and chain_views adds the readiness of each layer. Trouble with a tool or its output
 * ends as an empty listing, so callers cannot tell it from a repository with nothing open.
 */
#include "stacks/listing.hpp"

#include <nlohmann/json.hpp>

#include "forge/github/client.hpp"
#include "forge/github/parse.hpp"
#include "forge/gitlab/parse.hpp"
#include "forge/json_fields.hpp"
#include "forge/locate.hpp"
#include "forge/tool_run.hpp"
#include "stacks/stack_tool.hpp"

namespace stacks {
namespace {

// The open-change listing's fields, and whether the head lives in a fork.
constexpr std::string_view request_fields =
    "number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,latestReviews,mergeable,"
    "mergeStateStatus,reviewDecision,isCrossRepository";

// The output is read twice: once into PullRequest records, and once as plain JSON for
// isCrossRepository, which is matched to the records by position.
runtime::Task<OpenRequests> open_pull_requests(std::filesystem::path root, std::uint32_t limit) {
  OpenRequests open;
  const auto gh = github::client::GitHubClient::locating(std::move(root));
  if (!gh) co_return open;
  std::vector<std::string> args{"pr", "list", "--state", "open", "--limit", std::to_string(limit),
                                "--json", std::string(request_fields)};
  auto output = co_await gh->run(std::move(args));
  if (!output || output->code != 0) co_return open;
  auto requests = github::client::parse_pull_requests(output->stdout_);
  if (!requests) co_return open;
  // The reader has accepted the list, so it is an array of objects, in the same order.
  const auto list = forge::json::read_list(output->stdout_);
  for (std::size_t i = 0; list && i < list->size() && i < requests->size(); ++i) {
    if (forge::json::is_true((*list)[i], "isCrossRepository")) open.from_elsewhere.insert((*requests)[i].number);
  }
  // Moved only after the loop, which still takes the numbers from these records.
  open.requests = std::move(*requests);
  co_return open;
}

// The same listing the forge layer makes; a merge request whose source project is not its
// target's comes from a fork.
runtime::Task<OpenRequests> open_merge_requests(std::filesystem::path root, std::uint32_t limit) {
  OpenRequests open;
  const auto glab = forge::detect::locate("glab");
  if (!glab) co_return open;
  std::vector<std::string> args{"mr", "list", "--output", "json", "--per-page", std::to_string(limit)};
  // The git runner is used here with the path of glab as its program.
  auto output = co_await forge::tool::run(git::runner::GitRunner(glab->string()), std::move(args), std::move(root));
  if (!output || output->code != 0) co_return open;
  auto requests = gitlab::client::parse_merge_requests(output->stdout_);
  if (!requests) co_return open;
  const auto list = forge::json::read_list(output->stdout_);
  for (std::size_t i = 0; list && i < list->size() && i < requests->size(); ++i) {
    const auto source = forge::json::count_at((*list)[i], "source_project_id");
    const auto target = forge::json::count_at((*list)[i], "target_project_id");
    // Both ids must be present to call it a fork: source 12 with target 40 is marked, while a
    // missing id leaves the request treated as local.
    if (source && target && *source != *target) open.from_elsewhere.insert((*requests)[i].number);
  }
  open.requests = std::move(*requests);
  co_return open;
}

}  // namespace

runtime::Task<OpenRequests> open_requests(std::filesystem::path root, forge::Forge forge, std::uint32_t limit) {
  if (forge == forge::Forge::GitHub) {
    auto open = co_await open_pull_requests(std::move(root), limit);
    co_return open;
  }
  if (forge == forge::Forge::GitLab) {
    auto open = co_await open_merge_requests(std::move(root), limit);
    co_return open;
  }
  co_return OpenRequests{};
}

// The block test comes before the number test, so the target itself must be unblocked too. With
// layers 4 ready, 5 draft and 6 ready, the answer is true for 4 and false for 5 and 6.
bool mergeable_up_to(const github::chains::Chain& chain, std::uint64_t number) {
  for (const PullRequest& layer : chain.pull_requests) {
    if (github::chains::blocks(layer)) return false;
    if (layer.number == number) return true;
  }
  return false;
}

// Builds blockers and mergeable_up_to in step with the layers, one entry each. For layers ready,
// draft, ready they become none, "draft", none and true, false, false. The chains come by value so
// that their requests can be moved into the views.
std::vector<ChainView> chain_views(std::vector<github::chains::Chain> chains,
                                   const std::unordered_set<std::string>& stacked) {
  std::vector<ChainView> views;
  views.reserve(chains.size());
  for (auto& chain : chains) {
    ChainView view;
    if (!chain.pull_requests.empty()) {
      view.trunk = chain.pull_requests.front().base_ref_name;
      view.can_merge_all = mergeable_up_to(chain, chain.pull_requests.back().number);
    }
    // Once a layer blocks, this stays false for everything above it, even layers that are ready
    // themselves.
    bool below_unblocked = true;
    for (const PullRequest& layer : chain.pull_requests) {
      const auto phrase = github::chains::blocker_phrase(layer);
      view.blockers.push_back(phrase ? std::optional<std::string>(std::string(*phrase)) : std::nullopt);
      below_unblocked = below_unblocked && !github::chains::blocks(layer);
      view.mergeable_up_to.push_back(below_unblocked);
    }
    view.blocked_summary = chain.merge_blocked_summary();
    view.is_stack = chain.pull_requests.size() > 1;
    // Starts true if there is a stack at all, and one head outside it clears the flag. The test
    // runs one way only: a chain that covers just part of the stack still counts as registered.
    view.is_registered = !stacked.empty();
    for (const PullRequest& layer : chain.pull_requests) {
      if (!stacked.contains(layer.head_ref_name)) view.is_registered = false;
    }
    // Must come last, since the summary and both loops read the requests from the chain.
    view.pull_requests = std::move(chain.pull_requests);
    views.push_back(std::move(view));
  }
  return views;
}

runtime::Task<std::vector<ChainView>> change_chains(std::filesystem::path root, forge::Forge forge) {
  // root is copied here because the stack is read from the same path further down.
  auto open = co_await open_requests(root, forge, chain_change_limit);
  // Nothing open, nothing to mark as registered: the stack is not worth a run.
  if (open.requests.empty()) co_return std::vector<ChainView>{};
  // After the listing, not beside it: both are gh runs against the same forge. Only the
  // layers' names matter here, so the stack is not joined with a second listing.
  std::unordered_set<std::string> stacked;
  // Without a readable stack the set stays empty, and every chain then reads as unregistered.
  const auto stack = co_await read_stack_quietly(root);
  if (stack) {
    for (const auto& branch : stack->branches) stacked.insert(branch.name);
  }
  auto chains = github::chains::assemble_chains(open.requests, open.from_elsewhere);
  auto views = chain_views(std::move(chains), stacked);
  co_return views;
}

// The arrays blockers and mergeableUpTo run parallel to pullRequests, so a layer without a blocker
// is written as null and not left out.
void to_json(nlohmann::ordered_json& out, const ChainView& view) {
  using Json = nlohmann::ordered_json;
  out = Json::object();
  out["pullRequests"] = view.pull_requests;
  out["trunk"] = view.trunk ? Json(*view.trunk) : Json(nullptr);
  out["isStack"] = view.is_stack;
  out["canMergeAll"] = view.can_merge_all;
  Json blockers = Json::array();
  for (const auto& blocker : view.blockers) blockers.push_back(blocker ? Json(*blocker) : Json(nullptr));
  out["blockers"] = std::move(blockers);
  out["mergeableUpTo"] = view.mergeable_up_to;
  out["blockedSummary"] = view.blocked_summary ? Json(*view.blocked_summary) : Json(nullptr);
  out["isRegistered"] = view.is_registered;
}

}  // namespace stacks
