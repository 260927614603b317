/*
 * Turns a flat list of open requests into chains by matching base branch names to head names, and
 * words why a layer cannot merge. assemble_chains indexes the requests by base, picks the roots
 * and runs one Walk over them; the Walk appends to the caller's chains and reached set, and
 * whatever is missing from that set afterwards becomes a chain of one. The index keys and layer
 * pointers refer into the caller's vector, which must stay unchanged during the call, while the
 * finished chains own copies.
 */
#include "stacks/chains.hpp"

#include <algorithm>
#include <unordered_map>

namespace github::chains {
namespace {

using client::CheckState;
using client::MergeState;
using client::ReviewStatus;

using Layers = std::vector<const PullRequest*>;

// Stable, so requests with equal numbers keep the order in which they were listed.
void sort_by_number(Layers& layers) {
  std::stable_sort(layers.begin(), layers.end(),
                   [](const PullRequest* a, const PullRequest* b) { return a->number < b->number; });
}

// One depth-first walk from a root. The path and its number set grow and shrink in place,
// so a step costs the same however deep it is.
class Walk {
 public:
  Walk(const std::unordered_map<std::string_view, Layers>& children, const std::unordered_set<std::uint64_t>& leaves,
       std::vector<Chain>& chains, std::unordered_set<std::uint64_t>& reached)
      : children_(children), leaves_(leaves), chains_(chains), reached_(reached) {}

  // Resets the path but not the chains or the reached set, so one Walk serves every root and the
  // cap counts chains across all of them.
  void from(const PullRequest& root) {
    path_.assign(1, &root);
    on_path_ = {root.number};
    step();
  }

 private:
  // With request 1 at the root and 2 and 3 both based on its head, this emits [1, 2] and then [1,
  // 3].
  void step() {
    if (chains_.size() >= max_walked_chains) return;
    const PullRequest& top = *path_.back();
    const Layers* next = nullptr;
    // A leaf can still end a chain; only the lookup of children by its head name is skipped.
    if (!leaves_.contains(top.number)) {
      if (const auto found = children_.find(top.head_ref_name); found != children_.end()) next = &found->second;
    }
    // Stays false when there are no children or all of them are on the path already. Say 1 has
    // head a, 2 goes from a to b, and 3 from b back to a: at 3 the only child is 2, so [1, 2, 3]
    // is emitted.
    bool extended = false;
    if (next) {
      for (const PullRequest* child : *next) {
        // A child already on the path closes a ring: going on would never end.
        if (on_path_.contains(child->number)) continue;
        extended = true;
        path_.push_back(child);
        on_path_.insert(child->number);
        step();
        // Both undo steps must come before the next sibling, or that sibling would appear to sit
        // on this one.
        on_path_.erase(child->number);
        path_.pop_back();
        if (chains_.size() >= max_walked_chains) return;
      }
    }
    if (!extended) emit();
  }

  void emit() {
    Chain chain;
    chain.pull_requests.reserve(path_.size());
    for (const PullRequest* layer : path_) {
      chain.pull_requests.push_back(*layer);
      reached_.insert(layer->number);
    }
    chains_.push_back(std::move(chain));
  }

  const std::unordered_map<std::string_view, Layers>& children_;
  const std::unordered_set<std::uint64_t>& leaves_;
  std::vector<Chain>& chains_;
  std::unordered_set<std::uint64_t>& reached_;
  Layers path_;
  std::unordered_set<std::uint64_t> on_path_;
};

}  // namespace

bool blocks(const PullRequest& request) {
  if (request.is_draft) return true;
  if (request.merge_state == MergeState::Conflicting || request.merge_state == MergeState::Blocked) return true;
  return request.check_state == CheckState::Failing || request.check_state == CheckState::Pending;
}

// The first match wins, so a draft with conflicts reads "draft". The cases must stay in line with
// blocks(): a layer that blocks without a phrase would leave merge_blocked_summary with nothing to
// say.
std::optional<std::string_view> blocker_phrase(const PullRequest& request) {
  if (request.is_draft) return "draft";
  if (request.merge_state == MergeState::Conflicting) return "conflicts";
  if (request.merge_state == MergeState::Blocked) {
    if (request.review_status == ReviewStatus::ChangesRequested) return "changes requested";
    if (request.review_status == ReviewStatus::ReviewRequired) return "needs approval";
    return "required checks not done";
  }
  if (request.check_state == CheckState::Failing) return "checks failing";
  if (request.check_state == CheckState::Pending) return "checks running";
  return std::nullopt;
}

// The pointers refer into pull_requests and hold only while that vector is unchanged.
std::vector<const PullRequest*> Chain::blocked() const {
  std::vector<const PullRequest*> out;
  for (const PullRequest& layer : pull_requests) {
    if (blocks(layer)) out.push_back(&layer);
  }
  return out;
}

std::optional<std::string> Chain::merge_blocked_summary() const {
  const auto stuck = blocked();
  if (stuck.empty()) return std::nullopt;
  const auto said = blocker_phrase(*stuck.front());
  if (!said) return std::nullopt;
  if (stuck.size() == 1) return stuck.front()->head_ref_name + " " + std::string(*said);
  return std::to_string(stuck.size()) + " layers not ready";
}

std::vector<Chain> assemble_chains(const std::vector<PullRequest>& requests,
                                   const std::unordered_set<std::uint64_t>& from_elsewhere) {
  std::unordered_map<std::string_view, Layers> children;
  std::unordered_set<std::string_view> heads;
  for (const PullRequest& request : requests) {
    // A request from elsewhere is still filed under its base and can be a child; only its head is
    // kept out of heads.
    children[request.base_ref_name].push_back(&request);
    if (!from_elsewhere.contains(request.number)) heads.insert(request.head_ref_name);
  }
  for (auto& [base, layers] : children) sort_by_number(layers);

  // A request onto its own head is no root: its base is a branch an open request produces.
  Layers roots;
  for (const PullRequest& request : requests) {
    if (!heads.contains(request.base_ref_name)) roots.push_back(&request);
  }
  sort_by_number(roots);

  std::vector<Chain> chains;
  std::unordered_set<std::uint64_t> reached;
  Walk walk(children, from_elsewhere, chains, reached);
  for (const PullRequest* root : roots) walk.from(*root);

  Layers leftovers;
  for (const PullRequest& request : requests) {
    if (!reached.contains(request.number)) leftovers.push_back(&request);
  }
  sort_by_number(leftovers);
  // These are added without regard to max_walked_chains, so the result can hold more than 500
  // chains.
  for (const PullRequest* request : leftovers) chains.push_back(Chain{{*request}});
  return chains;
}

}  // namespace github::chains
