/*
 * Turns the JSON printed by gh into the client's own types. The list parsers read the whole
 * document first and then go entry by entry; pull_request_from builds one open pull request and
 * leaves its checks, merge state, review decision and review marks to a function each. Those
 * functions take pointers or JSON that may be absent and answer with a neutral value instead of an
 * error. GitHub's state words are put in upper case before they are compared.
 */
#include "forge/github/parse.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "forge/json_fields.hpp"

namespace github::client {
namespace {

using forge::json::count_at;
using forge::json::Json;
using forge::json::keep_smallest;
using forge::json::member;
using forge::json::read_list;
using forge::json::text_at;
using forge::json::text_or_empty;

using text::ascii_lower;
using text::ascii_upper;

// `login` inside the object `key`, or empty.
std::string login_of(const Json& object, std::string_view key) {
  const Json* inner = member(object, key);
  return inner ? text_or_empty(*inner, "login") : std::string();
}

}  // namespace

CheckState check_state_from_rollup(const Json* rollup) {
  // No rollup, or an empty one, means there are no checks to report, which is kept apart from
  // checks that passed.
  if (!rollup || !rollup->is_array() || rollup->empty()) return CheckState::None;
  bool pending = false;
  for (const Json& entry : *rollup) {
    const std::string* status = text_at(entry, "status");
    const std::string* conclusion = text_at(entry, "conclusion");
    const std::string* state = text_at(entry, "state");
    std::string verdict;
    // Entries come in two shapes: some have a status and, once completed, a conclusion; others
    // have only a state. COMPLETED with SUCCESS gives the verdict SUCCESS, while a bare state of
    // FAILURE is itself the verdict.
    if (status && ascii_upper(*status) == "COMPLETED") {
      if (conclusion) verdict = *conclusion;
      else if (state) verdict = *state;
      else continue;
    } else if (status) {
      // Any status other than COMPLETED counts as still running, whatever conclusion or state the
      // entry also carries.
      verdict = "PENDING";
    } else if (state) {
      verdict = *state;
    } else {
      continue;
    }
    verdict = ascii_upper(verdict);
    if (verdict == "SUCCESS" || verdict == "NEUTRAL" || verdict == "SKIPPED") continue;
    if (verdict == "QUEUED" || verdict == "PENDING" || verdict == "WAITING" || verdict == "EXPECTED" ||
        verdict == "IN_PROGRESS") {
      // Only noted, not returned, because a later entry may still fail and failure outranks
      // pending.
      pending = true;
      continue;
    }
    // Every verdict not listed above counts as failing, including words this code does not know.
    // One is enough, so the remaining entries are not looked at.
    return CheckState::Failing;
  }
  return pending ? CheckState::Pending : CheckState::Passing;
}

MergeState merge_state_from(const std::string* mergeable, const std::string* merge_state_status) {
  // A reported conflict wins over the status: CONFLICTING together with BLOCKED gives Conflicting.
  // Any other value of `mergeable` is ignored and the status decides.
  if (mergeable && ascii_upper(*mergeable) == "CONFLICTING") return MergeState::Conflicting;
  if (!merge_state_status) return MergeState::Unknown;
  const std::string status = ascii_upper(*merge_state_status);
  if (status == "DIRTY") return MergeState::Conflicting;
  if (status == "CLEAN") return MergeState::Clean;
  if (status == "BLOCKED") return MergeState::Blocked;
  if (status == "BEHIND") return MergeState::Behind;
  if (status == "UNSTABLE" || status == "HAS_HOOKS") return MergeState::Unstable;
  if (status == "DRAFT") return MergeState::Draft;
  // A status not listed here is reported as Unknown, not guessed at.
  return MergeState::Unknown;
}

ReviewStatus review_status_from(const std::string* review_decision) {
  if (!review_decision) return ReviewStatus::None;
  const std::string decision = ascii_upper(*review_decision);
  if (decision == "APPROVED") return ReviewStatus::Approved;
  if (decision == "CHANGES_REQUESTED") return ReviewStatus::ChangesRequested;
  if (decision == "REVIEW_REQUIRED") return ReviewStatus::ReviewRequired;
  // An empty or unfamiliar decision is treated like an absent one.
  return ReviewStatus::None;
}

std::vector<ReviewMark> review_marks(const Json& latest_reviews) {
  std::vector<ReviewMark> marks;
  if (!latest_reviews.is_array()) return marks;
  for (const Json& entry : latest_reviews) {
    const std::string* submitted = text_at(entry, "submittedAt");
    // A review without a submission time gives no mark, while one without an author is kept with
    // an empty login.
    if (!submitted) continue;
    marks.push_back({login_of(entry, "author"), *submitted});
  }
  return marks;
}

git::Result<PullRequest> pull_request_from(const Json& entry) {
  const std::string* head = text_at(entry, "headRefName");
  const std::string* base = text_at(entry, "baseRefName");
  // The two branch names are the only fields whose absence is an error; the rest get a default.
  if (!head || !base) return std::unexpected(git::GitError::unexpected("pull request is missing its refs"));
  PullRequest request;
  request.number = count_at(entry, "number").value_or(0);
  request.title = text_or_empty(entry, "title");
  request.head_ref_name = *head;
  request.base_ref_name = *base;
  request.is_draft = forge::json::is_true(entry, "isDraft");
  request.head_ref_oid = text_or_empty(entry, "headRefOid");
  request.author = login_of(entry, "author");
  request.url = text_or_empty(entry, "url");
  request.check_state = check_state_from_rollup(member(entry, "statusCheckRollup"));
  request.merge_state = merge_state_from(text_at(entry, "mergeable"), text_at(entry, "mergeStateStatus"));
  request.review_status = review_status_from(text_at(entry, "reviewDecision"));
  // Marks are filled in only when the query asked for latestReviews; otherwise the list keeps its
  // initial value.
  if (const Json* reviews = member(entry, "latestReviews")) request.reviews = review_marks(*reviews);
  return request;
}

git::Result<std::vector<PullRequest>> parse_pull_requests(std::string_view output) {
  auto list = read_list(output);
  if (!list) return std::unexpected(std::move(list.error()));
  std::vector<PullRequest> requests;
  requests.reserve(list->size());
  for (const Json& entry : *list) {
    auto request = pull_request_from(entry);
    // One entry without its refs fails the whole list, so a caller never gets a partial list that
    // looks complete.
    if (!request) return std::unexpected(std::move(request.error()));
    requests.push_back(std::move(*request));
  }
  return requests;
}

git::Result<FinishedChanges> parse_finished_pull_requests(std::string_view output) {
  auto list = read_list(output);
  if (!list) return std::unexpected(std::move(list.error()));
  FinishedChanges finished;
  for (const Json& entry : *list) {
    const auto number = count_at(entry, "number");
    const std::string* head = text_at(entry, "headRefName");
    // Here an unusable entry is skipped and the rest are kept, unlike in parse_pull_requests.
    if (!number || !head) continue;
    const std::string* state = text_at(entry, "state");
    // Anything not marked MERGED, a missing state included, is filed under closed.
    const bool merged = state && ascii_upper(*state) == "MERGED";
    keep_smallest(merged ? finished.merged : finished.closed, *head, *number);
    const std::string* oid = text_at(entry, "headRefOid");
    // A branch name can be used for several merged pull requests, so every known head commit is
    // collected, not just one per branch.
    if (merged && oid && !oid->empty()) finished.merged_heads[*head].push_back(*oid);
  }
  // Merged outranks closed. If "feature" was closed as 12 and later merged as 15, only its entry
  // in `merged` remains. This has to wait until the list is read through, since the two can come
  // in either order.
  for (const auto& [branch, number] : finished.merged) finished.closed.erase(branch);
  return finished;
}

git::Result<std::set<merge_policy::MergeMethod>> parse_merge_methods(std::string_view output) {
  auto value = forge::json::read(output);
  if (!value) return std::unexpected(git::GitError::unexpected("expected repository settings: " + value.error()));
  using merge_policy::MergeMethod;
  constexpr std::array<std::pair<std::string_view, MergeMethod>, 3> settings{{
      {"mergeCommitAllowed", MergeMethod::Merge},
      {"squashMergeAllowed", MergeMethod::Squash},
      {"rebaseMergeAllowed", MergeMethod::Rebase},
  }};
  std::set<MergeMethod> allowed;
  for (const auto& [key, method] : settings) {
    // A setting that is absent or not true leaves its method out, so an empty set is a valid
    // result and not an error.
    if (forge::json::is_true(*value, key)) allowed.insert(method);
  }
  return allowed;
}

// Recognises the refusal by its wording, in any letter case: "Pull request is PART OF A STACK"
// matches. A change in GitHub's phrases would make this answer false.
bool requires_stack_merge(std::string_view refusal) {
  const std::string text = ascii_lower(refusal);
  return text.find("asynchronous merge") != std::string::npos || text.find("part of a stack") != std::string::npos;
}

}  // namespace github::client
