/*
 * Runs one gh search for an owner's open pull requests and turns the answer into an InboxPage.
 * organization_requests hands copies of the client's root and runner to search, which builds the
 * arguments, runs gh and sorts out failures. Only a zero exit code leads on to
 * parse_inbox_requests, which rejects a malformed document as a whole but skips single entries it
 * cannot use. The JSON writer for a request sits alongside.
 */
#include "forge/github/inbox.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "forge/github/client.hpp"
#include "forge/github/refusals.hpp"
#include "forge/json_fields.hpp"
#include "forge/tool_run.hpp"

namespace github::inbox {
namespace {

using forge::json::count_at;
using forge::json::Json;
using forge::json::member;
using forge::json::text_at;
using forge::json::text_or_empty;

// `inner` inside the object `key` when it is text; empty otherwise.
std::string nested_text(const Json& object, std::string_view key, std::string_view inner) {
  // A missing object and a missing text both end as an empty string, so an entry without an author
  // is still listed.
  const Json* found = member(object, key);
  return found ? text_or_empty(*found, inner) : std::string();
}

}  // namespace

// The repository goes out as a plain string, where gh's own answer has an object with a name
// inside.
void to_json(nlohmann::ordered_json& out, const InboxRequest& request) {
  out = nlohmann::ordered_json::object();
  out["number"] = request.number;
  out["title"] = request.title;
  out["repository"] = request.repository;
  out["author"] = request.author;
  out["createdAt"] = request.created_at;
  out["url"] = request.url;
  out["isDraft"] = request.is_draft;
}

git::Result<InboxPage> parse_inbox_requests(std::string_view text) {
  auto document = forge::json::read(text);
  if (!document) return std::unexpected(git::GitError::unexpected("not a search result: " + document.error()));
  if (!document->is_array()) {
    return std::unexpected(git::GitError::unexpected("not a search result: expected an array, found " +
                                                     std::string(document->type_name())));
  }
  InboxPage page;
  // Counted before the loop filters. If 200 entries arrive and 3 are unusable, `returned` is 200
  // while `requests` holds 197, and a comparison with the limit still works.
  page.returned = document->size();
  for (const Json& entry : *document) {
    const auto number = count_at(entry, "number");
    const Json* repository = member(entry, "repository");
    const std::string* name = repository ? text_at(*repository, "name") : nullptr;
    // Number and repository name are the only required fields; the others fall back to empty text
    // or false.
    if (!number || !name) continue;
    InboxRequest request;
    request.number = *number;
    request.title = text_or_empty(entry, "title");
    request.repository = *name;
    request.author = nested_text(entry, "author", "login");
    request.created_at = text_or_empty(entry, "createdAt");
    request.url = text_or_empty(entry, "url");
    request.is_draft = forge::json::is_true(entry, "isDraft");
    page.requests.push_back(std::move(request));
  }
  return page;
}

std::string no_such_owner(std::string_view organization) {
  return "GitHub has no organization or user called " + std::string(organization) +
         " that this account can search.";
}

}  // namespace github::inbox

namespace github::client {
namespace {

runtime::Task<git::Result<inbox::InboxPage>> search(git::runner::GitRunner gh, std::filesystem::path root,
                                                    std::string organization, std::uint32_t limit) {
  // The owner rides in the flag's own argument, so a name that starts with "-" stays a name.
  std::vector<std::string> args{"search", "prs",     "--owner=" + organization, "--state", "open", "--limit",
                                std::to_string(limit), "--json", "number,title,repository,author,createdAt,url,isDraft"};
  auto output = co_await forge::tool::run(gh, args, std::move(root));
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) {
    // The raw standard error is searched before readable_failure gets to reword it. `organization`
    // is still intact here because the argument list only copied it.
    if (output->stderr_.find("Invalid search query") != std::string::npos) {
      co_return std::unexpected(git::GitError::message(inbox::no_such_owner(organization)));
    }
    co_return std::unexpected(git::GitError::message(refusals::readable_failure(output->stderr_)));
  }
  co_return inbox::parse_inbox_requests(text::lossy(output->stdout_));
}

}  // namespace

runtime::Task<git::Result<inbox::InboxPage>> GitHubClient::organization_requests(std::string organization,
                                                                                 std::uint32_t limit) const {
  return search(gh, root, std::move(organization), limit);
}

}  // namespace github::client
