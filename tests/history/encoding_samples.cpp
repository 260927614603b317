/*
 * Builds one filled-in example of each of seven history records and returns them as a list, each
 * with a readable name, its type name and its JSON. The values are fixed and no repository is
 * read, so every call gives the same samples.
 */
#include "support/encoding_samples.hpp"

#include "history/blame.hpp"
#include "history/log.hpp"
#include "history/reflog.hpp"
#include "history/search.hpp"
#include "history/stash.hpp"
#include "history/tags.hpp"

namespace encoding_samples {

std::vector<Sample> history() {
  using Json = nlohmann::ordered_json;
  using git::status::ChangeKind;
  git::stash::StashContents contents{"abc", "def", {}, 2};
  // Added before the list below is built, because Json(contents) converts what the struct holds at
  // that moment. The two empty optionals let the sample show how absent values are encoded.
  contents.files.push_back({"a.txt", std::nullopt, ChangeKind::Modified, ChangeKind::Unmodified, std::nullopt});
  return {
      {"commit", "Commit",
       Json(git::history::Commit{"abcdef1", "abcdef1", "Subject", "Body", "Ada", "ada@example.com",
                                 "2024-01-02T03:04:05+00:00", {"1234567"}})},
      {"reflog entry", "ReflogEntry",
       Json(git::reflog::ReflogEntry{3, "abcdef1", "abcdef1", "commit", "Subject", "Subject", "2024-01-02", true})},
      {"search hit", "SearchHit", Json(git::search::SearchHit{"a.txt", 12, "needle"})},
      {"blame line", "BlameLine",
       Json(git::blame::BlameLine{1, "text", "abcdef1", "abcdef1", "Ada", 1700000000, "Subject", false})},
      {"tag", "Tag", Json(git::tags::Tag{"v1", "abcdef1", "Release", true, "2024-01-02"})},
      {"stash", "Stash", Json(git::stash::Stash{0, "WIP", "main", "2024-01-02"})},
      {"stash contents", "StashContents", Json(contents)},
  };
}

}  // namespace encoding_samples
