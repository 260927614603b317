// The organisation inbox: every open pull request across one GitHub organisation or user,
// read in one `gh search prs`, and the reader of its answer. Holds nothing between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "git/runner.hpp"

namespace github::inbox {

// One open pull request in the feed.
struct InboxRequest {
  std::uint64_t number = 0;
  std::string title;
  // The repository's own name, without the organisation: the feed groups by repository and
  // the group already says whose it is.
  std::string repository;
  std::string author;
  std::string created_at;  // exactly as GitHub printed it
  std::string url;
  bool is_draft = false;
  bool operator==(const InboxRequest&) const = default;
};

void to_json(nlohmann::ordered_json& out, const InboxRequest& request);

// What one search answered: the usable requests, and how many entries the search returned
// before those without a number or repository were left out (what says whether the search
// stopped at its limit).
struct InboxPage {
  std::vector<InboxRequest> requests;
  std::size_t returned = 0;
  bool operator==(const InboxPage&) const = default;
};

// The most requests one search asks for.
inline constexpr std::uint32_t limit = 200;

// gh's JSON array of search results; anything but an array is the unexpected-output error
// "not a search result: ...". Entries without a usable number or repository name are left out.
git::Result<InboxPage> parse_inbox_requests(std::string_view text);

// The sentence for a search GitHub calls invalid: an owner that does not exist, or that
// this login cannot search.
std::string no_such_owner(std::string_view organization);

}  // namespace github::inbox
