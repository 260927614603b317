#include "stacks/chain_merge.hpp"

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "forge/github/client.hpp"
#include "forge/github/merge_method.hpp"
#include "forge/github/parse.hpp"
#include "branches/operations.hpp"
#include "forge/tool_run.hpp"
#include "stacks/landed.hpp"
#include "stacks/listing.hpp"
#include "stacks/stack_tool.hpp"

namespace stacks {
namespace {

using git::GitError;
using git::Result;
using github::client::GitHubClient;
using github::merge_policy::MergeMethod;

GitError refusal(std::string text) { return GitError::message(std::move(text)); }

// How a `gh stack merge` run ended: it could not run, the forge accepted it, or it refused.
struct StackMerge {
  std::optional<GitError> not_run;
  bool accepted = false;
  std::string said;  // the tool's output when accepted
};

// `gh stack merge` names no stack: it merges every unmerged layer of the checked-out
// branch's stack. It is only safe when those layers are exactly ones this merge wants and
// hold every layer still to merge, so nothing above `up_to` or from another stack goes too.
runtime::Task<bool> stack_holds_exactly(std::filesystem::path root, std::vector<std::string> wanted,
                                        std::vector<std::string> remaining) {
  const auto stack = co_await read_stack_quietly(std::move(root));
  if (!stack) co_return false;
  std::unordered_set<std::string> unmerged;
  for (const auto& branch : stack->branches) {
    if (!branch.is_merged) unmerged.insert(branch.name);
  }
  if (unmerged.empty()) co_return false;
  for (const auto& name : unmerged) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) co_return false;
  }
  for (const auto& name : remaining) {
    if (!unmerged.contains(name)) co_return false;
  }
  co_return true;
}

// Merging only some layers of a registered stack would stop half-way: GitHub refuses to merge
// a stacked layer on its own, and `gh stack merge` takes every unmerged layer. So such a
// merge is refused before anything merges, naming the layer it would have to reach.
runtime::Task<std::optional<std::string>> partial_stack_refusal(std::filesystem::path root,
                                                                std::vector<std::string> heads) {
  const auto stack = co_await read_stack_quietly(std::move(root));
  if (!stack) co_return std::nullopt;
  std::optional<std::string> highest_wanted;
  std::optional<std::string> top;
  bool whole = true;
  for (const auto& branch : stack->branches) {
    if (branch.is_merged) continue;
    top = branch.name;
    const bool wanted = std::find(heads.begin(), heads.end(), branch.name) != heads.end();
    if (!wanted) whole = false;
    if (wanted) highest_wanted = branch.name;
  }
  if (!highest_wanted || whole) co_return std::nullopt;
  co_return *highest_wanted + " is part of a stack, which merges as a whole: merge up to its top layer, " + *top +
      ", to merge the stack";
}

runtime::Task<StackMerge> run_stack_merge(std::filesystem::path root) {
  StackMerge merge;
  const auto gh = github::client::locate_gh();
  if (!gh) {
    merge.not_run = GitError::message("gh is not installed");
    co_return merge;
  }
  std::vector<std::string> args{"stack", "merge"};
  auto output = co_await forge::tool::run(git::runner::GitRunner(gh->string()), args, std::move(root));
  if (!output) {
    merge.not_run = std::move(output.error());
    co_return merge;
  }
  merge.accepted = output->code == 0;
  if (merge.accepted) merge.said = output->text();
  co_return merge;
}

// The answer to an accepted stack merge: the landed branches that are confirmed go.
runtime::Task<ChainMergeOutcome> after_stack_merge(std::filesystem::path root, std::vector<std::uint64_t> numbers,
                                                   std::vector<Landing> landings, std::string trunk, std::string said) {
  // Built before the await: g++ 12 cannot keep an initializer list in a coroutine frame.
  std::vector<std::string> trunks;
  trunks.push_back(std::move(trunk));
  const auto removed = co_await remove_confirmed_landings(std::move(root), std::move(landings), std::move(trunks));
  std::string message = merged_stack_message(removed.size());
  // Nothing confirmed yet: the forge is still merging, and the tool's words say how far.
  if (removed.empty() && !said.empty()) message += "\n" + said;
  co_return ChainMergeOutcome{std::move(numbers), std::nullopt, std::move(message)};
}

// The first chain holding `number`, and the position of that layer in it.
std::optional<std::pair<const github::chains::Chain*, std::size_t>> find_layer(
    const std::vector<github::chains::Chain>& chains, std::uint64_t number) {
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i < chain.pull_requests.size(); ++i) {
      if (chain.pull_requests[i].number == number) return std::pair{&chain, i};
    }
  }
  return std::nullopt;
}

// A merge that stopped at `at`: the refusal alone when nothing merged, else how far it got.
ChainMergeOutcome stopped(std::vector<std::uint64_t> merged, std::size_t asked, std::uint64_t at, const std::string& why) {
  if (merged.empty()) return ChainMergeOutcome{{}, at, why};
  std::string message =
      "Merged " + std::to_string(merged.size()) + " of " + std::to_string(asked) + ", then stopped: " + why;
  return ChainMergeOutcome{std::move(merged), at, std::move(message)};
}

std::string forge_only_text(forge::Forge forge) {
  if (forge == forge::Forge::GitLab) {
    return "Merging from here is GitHub only for now. Merge the merge request on glab instead.";
  }
  return "Merging from here is GitHub only for now. Merge the change on the web instead.";
}

}  // namespace

runtime::Task<Result<ChainMergeOutcome>> merge_chain(std::filesystem::path root, std::uint64_t up_to,
                                                     forge::Forge forge) {
  if (forge != forge::Forge::GitHub) co_return std::unexpected(refusal(forge_only_text(forge)));

  const auto open = co_await open_requests(root, forge::Forge::GitHub, chain_change_limit);
  const auto chains = github::chains::assemble_chains(open.requests, open.from_elsewhere);
  const auto found = find_layer(chains, up_to);
  if (!found) co_return std::unexpected(refusal("#" + std::to_string(up_to) + " is not open any more"));
  const github::chains::Chain& chain = *found->first;
  const std::size_t k = found->second;
  if (!mergeable_up_to(chain, up_to)) {
    co_return std::unexpected(refusal(chain.merge_blocked_summary().value_or("some layer is not ready")));
  }
  const auto& layers = chain.pull_requests;
  const std::string trunk = layers.front().base_ref_name;

  std::vector<std::uint64_t> numbers;
  std::vector<std::string> heads;
  std::vector<Landing> landings;
  for (std::size_t i = 0; i <= k; ++i) {
    numbers.push_back(layers[i].number);
    heads.push_back(layers[i].head_ref_name);
    landings.push_back({layers[i].head_ref_name, layers[i].number});
  }

  const auto gh = GitHubClient::locating(root);
  if (!gh) co_return std::unexpected(refusal("gh is not installed"));
  auto asked = co_await gh->allowed_merge_methods();
  std::set<MergeMethod> allowed;
  if (asked) allowed = std::move(*asked);
  const auto method = github::merge_policy::method_for_stack(static_cast<std::uint32_t>(numbers.size()), allowed);
  if (!method) {
    co_return std::unexpected(
        refusal("This repository allows no merge method that preserves the commits the stack was checked against."));
  }

  if (auto partial = co_await partial_stack_refusal(root, heads)) {
    co_return std::unexpected(refusal(std::move(*partial)));
  }

  // All at once first, when the registered stack is exactly these layers.
  bool whole = numbers.size() >= 2 && github::client::locate_gh();
  if (whole) whole = co_await stack_holds_exactly(root, heads, heads);
  if (whole) {
    auto merge = co_await run_stack_merge(root);
    if (merge.not_run) co_return std::unexpected(std::move(*merge.not_run));
    if (merge.accepted) co_return co_await after_stack_merge(root, numbers, landings, trunk, std::move(merge.said));
  }

  // A layer whose head is the trunk or the remote's default branch merges, but its branch stays.
  std::vector<std::string> trunks;
  trunks.push_back(trunk);
  const auto kept = co_await git::branches::protected_branches(git::Repository(root), "origin", std::move(trunks));
  std::vector<std::uint64_t> merged;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    auto landed = co_await gh->merge_pull_request(numbers[i], *method, !kept.contains(heads[i]));
    if (landed) {
      merged.push_back(numbers[i]);
      continue;
    }
    const std::string refused = landed.error().display();
    bool whole_after = github::client::requires_stack_merge(refused) && github::client::locate_gh();
    if (whole_after) {
      std::vector<std::string> remaining(heads.begin() + static_cast<std::ptrdiff_t>(i), heads.end());
      whole_after = co_await stack_holds_exactly(root, heads, std::move(remaining));
    }
    if (whole_after) {
      auto merge = co_await run_stack_merge(root);
      if (merge.not_run && merged.empty()) co_return std::unexpected(std::move(*merge.not_run));
      // Some layers have landed already: say how far it got rather than fail.
      if (merge.not_run) co_return stopped(std::move(merged), numbers.size(), numbers[i], merge.not_run->display());
      if (merge.accepted) co_return co_await after_stack_merge(root, numbers, landings, trunk, std::move(merge.said));
    }
    co_return stopped(std::move(merged), numbers.size(), numbers[i], refused);
  }
  const std::size_t count = merged.size();
  co_return ChainMergeOutcome{std::move(merged), std::nullopt,
                              "Merged " + std::to_string(count) + (count == 1 ? " change" : " changes")};
}

void to_json(nlohmann::ordered_json& out, const ChainMergeOutcome& outcome) {
  using Json = nlohmann::ordered_json;
  out = Json::object();
  out["merged"] = outcome.merged;
  out["stoppedAt"] = outcome.stopped_at ? Json(*outcome.stopped_at) : Json(nullptr);
  out["message"] = outcome.message;
}

}  // namespace stacks
