/*
 * Prepares a pull request for local review and builds the request that answers it.
 * read_pull_request checks the base name, fetches the head, tries to refresh the base, then finds
 * the merge base and lists the files changed from there to the head. A failure in a required step
 * ends the run with that step's error. remote_for picks a remote by project path, and
 * review_payload only assembles JSON.
 */
#include "forge/github/review.hpp"

#include <nlohmann/json.hpp>

#include "base/excerpt.hpp"
#include "base/text.hpp"
#include "changes/changed_files.hpp"
#include "forge/remote.hpp"
#include "git/arguments.hpp"
#include "git/remotes.hpp"

namespace github::review {
namespace {

using git::GitError;
using git::Repository;
using git::Result;
using Ordered = nlohmann::ordered_json;

std::string_view github_event(ReviewDecision decision) {
  switch (decision) {
    case ReviewDecision::Approve: return "APPROVE";
    case ReviewDecision::RequestChanges: return "REQUEST_CHANGES";
    case ReviewDecision::Comment: return "COMMENT";
  }
  // Reached only by a value outside the enumeration; the switch above covers each enumerator.
  return "COMMENT";
}

}  // namespace

void to_json(Ordered& out, const ReviewSource& source) {
  out = Ordered::object();
  out["head"] = source.head;
  out["mergeBase"] = source.merge_base;
  out["files"] = source.files;
}

std::optional<ReviewDecision> decision_named(std::string_view wire) {
  if (wire == "approve") return ReviewDecision::Approve;
  if (wire == "requestChanges") return ReviewDecision::RequestChanges;
  if (wire == "comment") return ReviewDecision::Comment;
  return std::nullopt;
}

std::string pull_request_ref(std::uint64_t number) { return "refs/velmor/pr/" + std::to_string(number); }

Ordered review_payload(ReviewDecision decision, std::string_view body, const std::vector<PendingComment>& comments) {
  // Inserted in byte order, which is the order the keys go out in.
  Ordered payload = Ordered::object();
  // Text of nothing but whitespace counts as no body, so the key is left out instead of sent
  // empty.
  const std::string_view text = text::trim(body);
  if (!text.empty()) payload["body"] = std::string(text);
  if (!comments.empty()) {
    Ordered list = Ordered::array();
    for (const PendingComment& comment : comments) {
      Ordered item = Ordered::object();
      item["body"] = std::string(text::trim(comment.body));
      item["line"] = comment.line;
      item["path"] = comment.path;
      item["side"] = threads::github_name(comment.side);
      // Sent as a range only when the first line lies above the last: 10 to 14 carries both start
      // keys, while 14 to 14 goes out as a single-line comment. The one side serves both ends.
      if (comment.start_line && *comment.start_line < comment.line) {
        item["start_line"] = *comment.start_line;
        item["start_side"] = threads::github_name(comment.side);
      }
      list.push_back(std::move(item));
    }
    payload["comments"] = std::move(list);
  }
  payload["event"] = github_event(decision);
  return payload;
}

// Compares project paths without regard to ASCII case and answers the first remote that matches. A
// failure to list the remotes is an error, but no match is not: that falls through to "origin",
// whether or not such a remote exists.
runtime::Task<Result<std::string>> remote_for(const Repository& repo, std::optional<std::string> repository) {
  if (repository) {
    const std::string wanted = text::ascii_lower(*repository);
    auto names = co_await git::remotes::remote_names(repo);
    if (!names) co_return std::unexpected(std::move(names.error()));
    for (const std::string& name : *names) {
      // The address as configured: get-url would answer it rewritten by insteadOf.
      auto url = co_await repo.config_value(std::vector<std::string>(), "remote." + name + ".url");
      // A remote whose address cannot be read or is not set is passed over, so it cannot stop a
      // later one from matching.
      if (!url || !*url) continue;
      const auto project = forge::remote::project_path_of(**url);
      if (project && text::ascii_lower(*project) == wanted) co_return name;
    }
  }
  co_return std::string("origin");
}

runtime::Task<std::optional<GitError>> refuse_base_name(const Repository& repo, std::string base) {
  if (auto option = git::arguments::refuse_branch_name(base)) co_return option;
  // --branch also expands "@{-1}" and the like; only a name that comes back unchanged is one.
  std::vector<std::string> args{"check-ref-format", "--branch", base};
  // A non-zero exit is an answer here, not a failure of the run. Comparing the printed name with
  // the input catches expansion: "@{-1}" may exit 0 but prints the branch it stands for, so it is
  // refused.
  auto checked = co_await repo.git_allowing_failure(std::move(args));
  if (!checked) co_return std::move(checked.error());
  if (checked->code != 0 || checked->text() != base) {
    co_return GitError::message("\"" + text::excerpt(base) + "\" is not a branch name");
  }
  co_return std::nullopt;
}

runtime::Task<Result<std::string>> fetch_pull_request(const Repository& repo, std::string remote,
                                                      std::uint64_t number) {
  const std::string ref = pull_request_ref(number);
  // For number 7 the refspec is "pull/7/head:refs/velmor/pr/7". The force lets the ref follow a
  // head that was rebased since the last fetch, which git would otherwise reject as not a
  // fast-forward.
  std::vector<std::string> args{"fetch", "--force", remote, "pull/" + std::to_string(number) + "/head:" + ref};
  auto fetched = co_await repo.git(std::move(args));
  if (!fetched) co_return std::unexpected(std::move(fetched.error()));
  co_return ref;
}

runtime::Task<Result<ReviewSource>> read_pull_request(const Repository& repo, std::string remote,
                                                      std::uint64_t number, std::string base) {
  // Must come before the base is spliced into the refspec and the candidate names below.
  if (auto refused = co_await refuse_base_name(repo, base)) co_return std::unexpected(std::move(*refused));
  auto ref = co_await fetch_pull_request(repo, remote, number);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  // The base's tip where the pull request lives; a base the remote lacks leaves whatever
  // is already here to find the merge base from.
  std::vector<std::string> base_fetch{"fetch", remote, "+refs/heads/" + base + ":refs/remotes/" + remote + "/" + base};
  (void)co_await repo.git_allowing_failure(std::move(base_fetch));

  std::optional<std::string> merge_base;
  // The remote-tracking name goes first because the fetch above has just tried to update it; the
  // local branch of the same name may lag behind and is the fallback.
  const std::vector<std::string> candidates{remote + "/" + base, base};
  for (const std::string& candidate : candidates) {
    auto found = co_await repo.merge_base(candidate, *ref);
    // An error, no answer and an empty answer all mean the same here: try the next candidate.
    if (found && *found && !(*found)->empty()) {
      merge_base = **found;
      break;
    }
  }
  if (!merge_base) {
    co_return std::unexpected(
        GitError::unexpected("no common ancestor with " + base + " \xE2\x80\x94 fetch the base branch first"));
  }
  auto files = co_await git::history::changed_files_between(repo, *merge_base, *ref);
  if (!files) co_return std::unexpected(std::move(files.error()));
  co_return ReviewSource{*ref, *merge_base, std::move(*files)};
}

}  // namespace github::review
