/*
 * Builds one or more values of each type that the chain and stack commands answer with and encodes
 * them as JSON, each with a label and the name of its type. The values need not make sense
 * together; they are chosen so that optional fields appear both set and unset.
 */
#include "support/encoding_samples.hpp"

#include "stacks/chain_merge.hpp"
#include "stacks/listing.hpp"
#include "stacks/stack.hpp"
#include "stacks/view.hpp"

namespace encoding_samples {

std::vector<Sample> stacks() {
  using Json = nlohmann::ordered_json;
  namespace stack = github::stack;
  using github::client::CheckState;
  github::client::PullRequest request{8, "Layer", "topic", "main", false, "abc", "ada", "https://example.com/8",
                                      CheckState::Pending, github::client::MergeState::Blocked,
                                      github::client::ReviewStatus::ReviewRequired, {}};
  stacks::ChainView chain;
  chain.pull_requests = {request};
  chain.trunk = "main";
  chain.is_stack = true;
  // One entry without a blocker and one with a phrase, so both null and text are encoded. That
  // makes two entries for a single request, which the encoding does not mind.
  chain.blockers = {std::nullopt, "checks are failing"};
  chain.mergeable_up_to = {true, false};
  chain.blocked_summary = "one layer is blocked";
  // Nothing is set on this one, so it shows how the type's defaults are encoded.
  stacks::ChainView lone;
  stack::StackView view{"main", "topic", {}, false};
  // One layer for each blocker listed, so that each of their encoded names appears in the sample.
  for (auto blocker : {stack::Blocker::NotSubmitted, stack::Blocker::NeedsRebase, stack::Blocker::Draft,
                       stack::Blocker::Conflicts, stack::Blocker::ChecksFailing, stack::Blocker::ChecksPending,
                       stack::Blocker::NeedsApproval, stack::Blocker::ChangesRequested,
                       stack::Blocker::ProtectionUnsatisfied}) {
    view.layers.push_back({"topic", true, false, false, 8, "Layer", "https://example.com/8", false, CheckState::Failing,
                           blocker, "why"});
  }
  // The counterpart to the layers above: no request number, title, address, blocker or reason.
  view.layers.push_back({"done", false, true, false, std::nullopt, std::nullopt, std::nullopt, false, CheckState::None,
                         std::nullopt, std::nullopt});
  stack::StackStatus status{"main", "topic", {}};
  status.layers.push_back({stack::StackBranch{"topic", "abc", true, false, true, false, 8}, request});
  // A layer without a request, next to one that has it.
  status.layers.push_back({stack::StackBranch{"next", "def", false, false, false, true, std::nullopt}, std::nullopt});
  return {
      {"chain", "ChainView", Json(chain)},
      {"chain of one", "ChainView", Json(lone)},
      {"chain merged part way", "ChainMergeOutcome", Json(stacks::ChainMergeOutcome{{4, 5}, 6, "stopped at #6"})},
      {"chain merged", "ChainMergeOutcome", Json(stacks::ChainMergeOutcome{{4}, std::nullopt, "merged"})},
      {"stack view", "StackView", Json(view)},
      {"stack status", "StackStatus", Json(status)},
  };
}

}  // namespace encoding_samples
