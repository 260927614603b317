// Review threads: the conversations GitHub keeps about single places in a pull request's
// diff, as read through `gh api graphql`, and the answers of the reply and resolve
// mutations. Pure parsers and the fixed GraphQL documents; the runs live in the client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "git/runner.hpp"

namespace github::threads {

// Which side of the diff a comment or thread is attached to.
enum class DiffSide { Left, Right };

// "left" / "right" on the wire; "LEFT" / "RIGHT" as GitHub spells it.
std::string_view wire_name(DiffSide side);
std::string_view github_name(DiffSide side);
std::optional<DiffSide> side_named(std::string_view wire);

// One comment inside a thread.
struct ThreadComment {
  std::string id;
  std::string author;  // empty when the author's account is gone
  std::string body;
  std::string created_at;
  std::string diff_hunk;  // the lines of diff it was written against, as GitHub recorded them
  bool operator==(const ThreadComment&) const = default;
};

// A conversation about one place in the diff.
struct ReviewThread {
  std::string id;
  std::string path;
  std::optional<std::uint64_t> line;  // none for an outdated thread
  std::optional<std::uint64_t> start_line;
  DiffSide side = DiffSide::Right;
  bool is_outdated = false;
  bool is_resolved = false;
  std::optional<std::uint64_t> original_line;  // counted in anchor_commit
  std::optional<std::string> anchor_commit;
  std::optional<std::string> original_commit;
  std::vector<ThreadComment> comments;  // never empty
  bool operator==(const ReviewThread&) const = default;
};

void to_json(nlohmann::ordered_json& out, DiffSide side);
void to_json(nlohmann::ordered_json& out, const ThreadComment& comment);
void to_json(nlohmann::ordered_json& out, const ReviewThread& thread);

// The GraphQL documents, sent exactly as written.
extern const std::string_view threads_query;
extern const std::string_view reply_mutation;
extern const std::string_view resolve_mutation;
extern const std::string_view reopen_mutation;

// The threads of an answer to threads_query, in GitHub's order, less the malformed ones.
git::Result<std::vector<ReviewThread>> parse_threads(std::string_view answer);

// The new comment's id from an answer to reply_mutation.
git::Result<std::string> parse_reply(std::string_view answer);

// The thread's resolved flag from an answer to the resolve or reopen mutation.
git::Result<bool> parse_resolution(std::string_view answer);

}  // namespace github::threads
