/*
 * Turns glab's printed JSON into records, one pass over the array per call, keeping nothing
 * between calls. Both list readers hand back read_list's error when the output is not a JSON
 * array. They differ on a bad entry: the open-request reader gives up the whole list, while the
 * finished-request reader leaves the entry out.
 */
#include "forge/gitlab/parse.hpp"

#include "base/text.hpp"
#include "forge/json_fields.hpp"

namespace gitlab::client {
namespace {

using forge::json::count_at;
using forge::json::is_true;
using forge::json::Json;
using forge::json::member;
using forge::json::read_list;
using forge::json::text_at;
using forge::json::text_or_empty;
using github::client::MergeState;
using github::client::ReviewStatus;

}  // namespace

// Accepts the null that member gives for an absent field. Case is ignored, so "SUCCESS" reads as
// Passing.
CheckState check_state_from_pipeline(const Json* pipeline) {
  if (!pipeline || !pipeline->is_object()) return CheckState::None;
  const std::string* status = text_at(*pipeline, "status");
  if (!status) return CheckState::None;
  const std::string lowered = text::ascii_lower(*status);
  if (lowered == "success") return CheckState::Passing;
  for (std::string_view waiting : {"running", "pending", "created", "manual", "preparing", "scheduled",
                                   "waiting_for_resource"}) {
    if (lowered == waiting) return CheckState::Pending;
  }
  if (lowered == "skipped" || lowered == "canceled") return CheckState::None;
  // Anything not named above lands here, so "failed" and an unfamiliar status both read as
  // Failing. A further waiting status has to join the list above to count as Pending.
  return CheckState::Failing;
}

git::Result<std::vector<PullRequest>> parse_merge_requests(std::string_view output) {
  auto list = read_list(output);
  if (!list) return std::unexpected(std::move(list.error()));
  std::vector<PullRequest> requests;
  requests.reserve(list->size());
  for (const Json& entry : *list) {
    const std::string* source = text_at(entry, "source_branch");
    const std::string* target = text_at(entry, "target_branch");
    if (!source || !target) {
      return std::unexpected(git::GitError::unexpected("merge request is missing its branches"));
    }
    PullRequest request;
    // A missing or negative iid becomes 0 instead of failing the list.
    request.number = count_at(entry, "iid").value_or(0);
    request.title = text_or_empty(entry, "title");
    request.head_ref_name = *source;
    request.base_ref_name = *target;
    request.is_draft = is_true(entry, "draft");
    request.head_ref_oid = text_or_empty(entry, "sha");
    if (const Json* author = member(entry, "author")) request.author = text_or_empty(*author, "username");
    request.url = text_or_empty(entry, "web_url");
    request.check_state = check_state_from_pipeline(member(entry, "head_pipeline"));
    // Without a literal true the answer is Unknown, which makes no claim that the request can be
    // merged.
    request.merge_state = is_true(entry, "has_conflicts") ? MergeState::Conflicting : MergeState::Unknown;
    request.review_status = ReviewStatus::None;  // glab's list says nothing of approvals
    requests.push_back(std::move(request));
  }
  return requests;
}

git::Result<FinishedChanges> parse_finished_merge_requests(std::string_view output) {
  auto list = read_list(output);
  if (!list) return std::unexpected(std::move(list.error()));
  FinishedChanges finished;
  for (const Json& entry : *list) {
    const auto number = count_at(entry, "iid");
    const std::string* source = text_at(entry, "source_branch");
    const std::string* state = text_at(entry, "state");
    if (!number || !source || !state) continue;
    auto* map = *state == "merged" ? &finished.merged : *state == "closed" ? &finished.closed : nullptr;
    if (!map) continue;
    // With 12 and 7 both merged from one branch, 7 stays whatever their order, while merged_heads
    // gathers the heads of both.
    forge::json::keep_smallest(*map, *source, *number);
    // "sha" is the merge request's head commit.
    const std::string* sha = text_at(entry, "sha");
    if (map == &finished.merged && sha && !sha->empty()) finished.merged_heads[*source].push_back(*sha);
  }
  // Waits for the loop to end because a merged entry may follow a closed one for the same branch.
  // Closed 5 and merged 9 leave just merged 9.
  for (const auto& [branch, number] : finished.merged) finished.closed.erase(branch);
  return finished;
}

}  // namespace gitlab::client
