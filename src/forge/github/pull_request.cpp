/*
 * Writes the open-change records as JSON and reads check states and review marks back. A state
 * becomes text by using its enumerator value as an index into a name table, and the pull request
 * writer reaches the state and mark overloads through nlohmann's argument-dependent lookup. The
 * two readers report bad input by throwing.
 */
#include "forge/github/pull_request.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace github::client {
namespace {

// Position carries the meaning: entry i names the enumerator with value i, so these tables must
// keep the declaration order of their enums. CheckState::Pending has value 2 and yields "pending".
constexpr std::array<std::string_view, 4> check_names{"passing", "failing", "pending", "none"};
constexpr std::array<std::string_view, 7> merge_names{"clean",    "conflicting", "blocked", "behind",
                                                      "unstable", "draft",       "unknown"};
constexpr std::array<std::string_view, 4> review_names{"approved", "changesRequested", "reviewRequired", "none"};

}  // namespace

std::string_view wire_name(CheckState state) { return check_names[static_cast<std::size_t>(state)]; }
std::string_view wire_name(MergeState state) { return merge_names[static_cast<std::size_t>(state)]; }
std::string_view wire_name(ReviewStatus status) { return review_names[static_cast<std::size_t>(status)]; }

void to_json(nlohmann::ordered_json& out, CheckState state) { out = wire_name(state); }
void to_json(nlohmann::ordered_json& out, MergeState state) { out = wire_name(state); }
void to_json(nlohmann::ordered_json& out, ReviewStatus status) { out = wire_name(status); }

void to_json(nlohmann::ordered_json& out, const ReviewMark& mark) {
  out = nlohmann::ordered_json::object();
  out["author"] = mark.author;
  out["submittedAt"] = mark.submitted_at;
}

void to_json(nlohmann::ordered_json& out, const PullRequest& request) {
  out = nlohmann::ordered_json::object();
  out["number"] = request.number;
  out["title"] = request.title;
  out["headRefName"] = request.head_ref_name;
  out["baseRefName"] = request.base_ref_name;
  out["isDraft"] = request.is_draft;
  out["headRefOid"] = request.head_ref_oid;
  out["author"] = request.author;
  out["url"] = request.url;
  out["checkState"] = request.check_state;
  out["mergeState"] = request.merge_state;
  out["reviewStatus"] = request.review_status;
  out["reviews"] = request.reviews;
}

// Searches the table the writer uses, so the index found is the enumerator: "failing" sits at 1
// and gives Failing. A value that is not a string makes get_ref throw, and state stays untouched
// on either throw.
void from_json(const nlohmann::ordered_json& in, CheckState& state) {
  const std::string& text = in.get_ref<const std::string&>();
  for (std::size_t i = 0; i < check_names.size(); ++i) {
    if (text == check_names[i]) {
      state = static_cast<CheckState>(i);
      return;
    }
  }
  throw nlohmann::ordered_json::other_error::create(
      501, "unknown variant `" + text + "`, expected one of `passing`, `failing`, `pending`, `none`", &in);
}

void from_json(const nlohmann::ordered_json& in, ReviewMark& mark) {
  mark.author = in.at("author").get<std::string>();
  mark.submitted_at = in.at("submittedAt").get<std::string>();
}

}  // namespace github::client
