/*
 * Turns a joined stack into rows for display, and those rows into JSON. view_of copies each
 * layer's fields, asks blocker_of for at most one reason, and derives both the row's phrase and
 * the stack's readiness from that one answer, so the two cannot disagree. blocker_of returns at
 * its first match, so reordering its tests changes what users see. nlohmann::json finds the
 * to_json overloads by argument-dependent lookup, which is why they must stay in the namespace of
 * their types.
 */
#include "stacks/view.hpp"

#include <nlohmann/json.hpp>

namespace github::stack {
namespace {

using client::CheckState;
using client::MergeState;
using client::ReviewStatus;
using Json = nlohmann::ordered_json;

// An absent value becomes an explicit null, so the key is still present in the object. T needs a
// JSON conversion of its own; Blocker gets one from the overload below.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string_view wire_name(Blocker blocker) {
  switch (blocker) {
    case Blocker::NotSubmitted: return "notSubmitted";
    case Blocker::NeedsRebase: return "needsRebase";
    case Blocker::Draft: return "draft";
    case Blocker::Conflicts: return "conflicts";
    case Blocker::ChecksFailing: return "checksFailing";
    case Blocker::ChecksPending: return "checksPending";
    case Blocker::NeedsApproval: return "needsApproval";
    case Blocker::ChangesRequested: return "changesRequested";
    case Blocker::ProtectionUnsatisfied: return "protectionUnsatisfied";
  }
  // Reached only by a value outside the enumerators. With no default case in the switch, a
  // compiler warning can point out an enumerator added without a name.
  return "notSubmitted";
}

std::string_view phrase(Blocker blocker) {
  switch (blocker) {
    case Blocker::NotSubmitted: return "not submitted";
    case Blocker::NeedsRebase: return "needs rebase";
    case Blocker::Draft: return "draft";
    case Blocker::Conflicts: return "conflicts";
    case Blocker::ChecksFailing: return "checks failing";
    case Blocker::ChecksPending: return "checks running";
    case Blocker::NeedsApproval: return "needs approval";
    case Blocker::ChangesRequested: return "changes requested";
    case Blocker::ProtectionUnsatisfied: return "required checks not done";
  }
  return "not submitted";
}

// Without this overload the library would write the enum as its integer, and reordering the
// enumerators would change the output.
void to_json(Json& out, Blocker blocker) { out = std::string(wire_name(blocker)); }

std::optional<Blocker> blocker_of(const StackLayer& layer) {
  // Must come first: a merged request is no longer open, so a merged layer usually has none and
  // would otherwise be reported as not submitted.
  if (layer.branch.is_merged) return std::nullopt;
  if (layer.branch.needs_rebase) return Blocker::NeedsRebase;
  // Past this return the request exists, which the dereference below relies on.
  if (!layer.pull_request) return Blocker::NotSubmitted;
  const PullRequest& request = *layer.pull_request;
  if (request.is_draft) return Blocker::Draft;
  if (request.merge_state == MergeState::Conflicting) return Blocker::Conflicts;
  if (request.merge_state == MergeState::Blocked) {
    // Blocked with the reviews in order means protection wants something the checks do not show.
    if (request.review_status == ReviewStatus::ChangesRequested) return Blocker::ChangesRequested;
    if (request.review_status == ReviewStatus::ReviewRequired) return Blocker::NeedsApproval;
    return Blocker::ProtectionUnsatisfied;
  }
  if (request.check_state == CheckState::Failing) return Blocker::ChecksFailing;
  if (request.check_state == CheckState::Pending) return Blocker::ChecksPending;
  return std::nullopt;
}

std::optional<StackView> view_of(const StackStatus& status) {
  if (!status.layers.empty() && status.unmerged_layers().empty()) return std::nullopt;
  // Readiness starts true and can only be lowered: with a merged layer, an unblocked one and a
  // draft, the draft alone turns it false.
  StackView view{status.trunk, status.current_branch, {}, true};
  for (const StackLayer& layer : status.layers) {
    StackLayerView row;
    row.branch = layer.branch.name;
    row.is_current = layer.branch.is_current;
    row.is_merged = layer.branch.is_merged;
    row.needs_rebase = layer.branch.needs_rebase;
    row.pull_request_number = layer.branch.pull_request_number;
    // The open request's number replaces the tool's: if the tool says 12 and the joined request is
    // 15, the row shows 15. Without a request the tool's number stays, while title and url remain
    // empty.
    if (layer.pull_request) {
      row.pull_request_number = layer.pull_request->number;
      row.title = layer.pull_request->title;
      row.url = layer.pull_request->url;
      row.is_draft = layer.pull_request->is_draft;
      row.check_state = layer.pull_request->check_state;
    }
    row.blocker = blocker_of(layer);
    // Set only together with blocker, which keeps the pair both present or both absent.
    if (row.blocker) row.blocker_summary = std::string(phrase(*row.blocker));
    if (!row.is_merged && row.blocker) view.is_ready_to_merge = false;
    view.layers.push_back(std::move(row));
  }
  return view;
}

void to_json(Json& out, const StackLayerView& layer) {
  // ordered_json keeps insertion order, so the assignments below fix the order of the keys in the
  // output.
  out = Json::object();
  out["branch"] = layer.branch;
  out["isCurrent"] = layer.is_current;
  out["isMerged"] = layer.is_merged;
  out["needsRebase"] = layer.needs_rebase;
  out["pullRequestNumber"] = or_null(layer.pull_request_number);
  out["title"] = or_null(layer.title);
  out["url"] = or_null(layer.url);
  out["isDraft"] = layer.is_draft;
  out["checkState"] = layer.check_state;
  out["blocker"] = or_null(layer.blocker);
  out["blockerSummary"] = or_null(layer.blocker_summary);
}

void to_json(Json& out, const StackView& view) {
  out = Json::object();
  out["trunk"] = view.trunk;
  out["currentBranch"] = view.current_branch;
  out["layers"] = view.layers;
  out["isReadyToMerge"] = view.is_ready_to_merge;
}

}  // namespace github::stack
