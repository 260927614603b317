// Tags: the local list, newest first and then in natural name order, creating and deleting
// one, and a remote's tag names with pushing and deleting one there. The list's parser and
// ordering are pure; the list's own read is in tag_listing.hpp.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "git/repository.hpp"
#include "git/runner.hpp"

namespace git::tags {

// A tag, lightweight or annotated.
struct Tag {
  std::string name;         // without refs/tags/
  std::string target_hash;  // the commit, through an annotated tag's object
  std::string message;      // Only annotated tags carry a message.
  bool is_annotated = false;
  // ISO 8601, as git wrote it. Kept as text because the interface formats it, and a
  // conversion through a timestamp would lose the offset.
  std::string date;

  bool operator==(const Tag&) const = default;
};

void to_json(nlohmann::ordered_json& out, const Tag& tag);

// The --format argument of the tag list: seven fields apart by U+001F.
std::string tag_list_format();

// A tag as views into for-each-ref's output, with the date it is ordered by: ten thousand
// tags are ordered and written out without a copy of their texts.
struct TagFields {
  std::string_view name;
  std::string_view target_hash;
  std::string_view message;  // empty for a lightweight tag
  bool is_annotated = false;
  std::string_view date;
  std::int64_t created = 0;  // seconds; 0 when git wrote no number

  bool operator==(const TagFields&) const = default;
};

// The tags of for-each-ref's output in that format, newest first, ties by name in natural
// order, greatest first; lines of another shape are skipped. Views into `output`.
std::vector<TagFields> parse_tag_list(std::string_view output);

// Natural order: runs of digits compare as numbers (saturating at 2^128 - 1), other
// characters one by one with ASCII capitals taken as small letters.
std::strong_ordering compare_numerically(std::string_view a, std::string_view b);

// Reads the run of ASCII digits at `at` in `text` as a number saturating at 2^128 - 1, and
// leaves `at` on the first character after it.
unsigned __int128 take_number(std::string_view text, std::size_t& at);

// The tag names of `git ls-remote --tags` lines, each once, without the peeled "^{}" entries.
std::vector<std::string> parse_remote_tag_names(const std::vector<std::string>& lines);

// A non-empty message makes an annotated tag; without `at_revision` it tags HEAD.
runtime::Task<Result<void>> create_tag(const Repository& repo, std::string name, std::optional<std::string> message,
                                       std::optional<std::string> at_revision);
runtime::Task<Result<void>> delete_tag(const Repository& repo, std::string name);
// The remote defaults to origin in the four below.
runtime::Task<Result<std::vector<std::string>>> remote_tags(const Repository& repo,
                                                            std::optional<std::string> remote);
runtime::Task<Result<void>> push_tag(const Repository& repo, std::string name, std::optional<std::string> remote);
runtime::Task<Result<void>> delete_remote_tag(const Repository& repo, std::string name,
                                              std::optional<std::string> remote);

}  // namespace git::tags
