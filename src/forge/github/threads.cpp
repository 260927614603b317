/*
 * Holds the GraphQL documents for review threads and turns their answers into records. Fields are
 * mostly read through small pointer helpers that answer null, empty, false or none for a missing
 * or mistyped value, so one damaged comment or thread is dropped while the rest of the list
 * survives. Mutation answers first pass a shared check for JSON and reported errors, and then
 * their parser picks out the one field it needs. The writers at the end give the records their own
 * key names.
 */
#include "forge/github/threads.hpp"

#include <nlohmann/json.hpp>


namespace github::threads {
namespace {

using git::GitError;
using Json = nlohmann::json;

// The result points into value, so it must not outlive it. Testing with contains first keeps a
// missing step, or a null partway along the path, from throwing; the callers still have to check
// the type.
const Json* at(const Json& value, const char* pointer) {
  const Json::json_pointer where(pointer);
  return value.contains(where) ? &value.at(where) : nullptr;
}

// Absent, null and mistyped all collapse to empty text; optional_string_at is the variant that
// keeps them apart from a real empty string.
std::string string_at(const Json& value, const char* pointer) {
  const Json* found = at(value, pointer);
  return found && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<std::string> optional_string_at(const Json& value, const char* pointer) {
  const Json* found = at(value, pointer);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A non-negative integer; null, negative and fractional values are none.
std::optional<std::uint64_t> line_at(const Json& value, const char* pointer) {
  const Json* found = at(value, pointer);
  if (!found) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // The parser stores non-negative integers as unsigned, so this branch matters for a signed
  // value, which is taken only from 0 up.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return found->get<std::uint64_t>();
  return std::nullopt;
}

// The first `count` characters of UTF-8 text (a character is a lead byte and its followers).
std::string first_characters(std::string_view text, std::size_t count) {
  // Counts lead bytes and stops at the one after the last wanted character, so no character is cut
  // in half. With count 1 and the bytes C3 A9 21, C3 raises seen to 1, A9 is a follower and is
  // passed, and 21 stops the loop with end at 2.
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count) break;
  }
  return std::string(text.substr(0, end));
}

bool flag_at(const Json& value, const char* pointer) {
  const Json* found = at(value, pointer);
  return found && found->is_boolean() && found->get<bool>();
}

// The id is the one field a comment cannot do without; the others fall back to empty text.
std::optional<ThreadComment> parse_comment(const Json& node) {
  if (!node.is_object() || !node.contains("id") || !node["id"].is_string()) return std::nullopt;
  return ThreadComment{node["id"].get<std::string>(), string_at(node, "/author/login"), string_at(node, "/body"),
                       string_at(node, "/createdAt"), string_at(node, "/diffHunk")};
}

// A thread needs a text path, a text id and at least one usable comment; without any of these it
// is dropped. The remaining fields are optional or have defaults.
std::optional<ReviewThread> parse_thread(const Json& node) {
  if (!node.is_object() || !node.contains("path") || !node["path"].is_string()) return std::nullopt;
  ReviewThread thread;
  thread.path = node["path"].get<std::string>();
  const Json* side = at(node, "/diffSide");
  // Anything but exactly "LEFT", a missing side included, counts as the right side.
  thread.side = side && side->is_string() && side->get<std::string>() == "LEFT" ? DiffSide::Left : DiffSide::Right;
  if (const Json* comments = at(node, "/comments/nodes"); comments && comments->is_array()) {
    for (const Json& comment : *comments) {
      if (auto parsed = parse_comment(comment)) thread.comments.push_back(std::move(*parsed));
    }
  }
  // Keeps the promise that a thread's comments are never empty, even when the array held entries
  // but none could be parsed.
  if (thread.comments.empty()) return std::nullopt;
  if (!node.contains("id") || !node["id"].is_string()) return std::nullopt;
  thread.id = node["id"].get<std::string>();
  thread.line = line_at(node, "/line");
  thread.start_line = line_at(node, "/startLine");
  thread.is_outdated = flag_at(node, "/isOutdated");
  thread.is_resolved = flag_at(node, "/isResolved");
  // The first comment as GitHub sent it, whether or not it was kept.
  thread.original_line = line_at(node, "/comments/nodes/0/originalLine");
  thread.anchor_commit = optional_string_at(node, "/comments/nodes/0/commit/oid");
  thread.original_commit = optional_string_at(node, "/comments/nodes/0/originalCommit/oid");
  return thread;
}

// The two steps the mutation answers share: JSON, and no "errors" array.
git::Result<Json> mutation_answer(std::string_view answer) {
  Json parsed;
  try {
    parsed = Json::parse(answer);
  } catch (const Json::exception& error) {
    return std::unexpected(GitError::unexpected("not a mutation answer: " + std::string(error.what())));
  }
  // GraphQL can report a refusal inside well-formed JSON, so parsing alone does not mean success.
  // The presence of the array decides: an empty one, or one without readable messages, is still a
  // refusal and gets the fallback text. Several messages are joined with "; ".
  if (parsed.is_object() && parsed.contains("errors") && parsed["errors"].is_array()) {
    std::string joined;
    for (const Json& error : parsed["errors"]) {
      if (!error.is_object() || !error.contains("message") || !error["message"].is_string()) continue;
      if (!joined.empty()) joined += "; ";
      joined += error["message"].get<std::string>();
    }
    return std::unexpected(GitError::message(joined.empty() ? "GitHub refused without saying why." : joined));
  }
  return parsed;
}

}  // namespace

// Asks for at most 100 threads with at most 100 comments each. The selected fields and their
// nesting must match the pointers used in parse_thread and parse_comment: a field dropped here
// would not raise an error there, but read as empty or none, or cost the whole thread if it is an
// id or path.
const std::string_view threads_query =
    "query($owner:String!,$name:String!,$number:Int!){repository(owner:$owner,name:$name){pullRequest(number:$number)"
    "{reviewThreads(first:100){nodes{id isOutdated isResolved path line startLine diffSide comments(first:100){nodes{"
    "id author{login} body createdAt diffHunk originalLine commit{oid} originalCommit{oid}}}}}}}}";
const std::string_view reply_mutation =
    "mutation($thread:ID!,$body:String!){addPullRequestReviewThreadReply(input:{pullRequestReviewThreadId:$thread,"
    "body:$body}){comment{id}}}";
const std::string_view resolve_mutation =
    "mutation($thread:ID!){resolveReviewThread(input:{threadId:$thread}){thread{id isResolved}}}";
const std::string_view reopen_mutation =
    "mutation($thread:ID!){unresolveReviewThread(input:{threadId:$thread}){thread{id isResolved}}}";

std::string_view wire_name(DiffSide side) { return side == DiffSide::Left ? "left" : "right"; }
std::string_view github_name(DiffSide side) { return side == DiffSide::Left ? "LEFT" : "RIGHT"; }
std::optional<DiffSide> side_named(std::string_view wire) {
  if (wire == "left") return DiffSide::Left;
  if (wire == "right") return DiffSide::Right;
  return std::nullopt;
}

void to_json(nlohmann::ordered_json& out, DiffSide side) { out = wire_name(side); }

void to_json(nlohmann::ordered_json& out, const ThreadComment& comment) {
  out = nlohmann::ordered_json::object();
  out["id"] = comment.id;
  out["author"] = comment.author;
  out["body"] = comment.body;
  out["createdAt"] = comment.created_at;
  out["diffHunk"] = comment.diff_hunk;
}

void to_json(nlohmann::ordered_json& out, const ReviewThread& thread) {
  using Ordered = nlohmann::ordered_json;
  // Absent values are written as null instead of leaving the key out, so a thread has the same
  // keys in each case.
  const auto optional = [](const auto& value) { return value ? Ordered(*value) : Ordered(nullptr); };
  out = Ordered::object();
  out["id"] = thread.id;
  out["path"] = thread.path;
  out["line"] = optional(thread.line);
  out["startLine"] = optional(thread.start_line);
  out["side"] = thread.side;
  out["isOutdated"] = thread.is_outdated;
  out["isResolved"] = thread.is_resolved;
  out["originalLine"] = optional(thread.original_line);
  out["anchorCommit"] = optional(thread.anchor_commit);
  out["originalCommit"] = optional(thread.original_commit);
  out["comments"] = thread.comments;
}

git::Result<std::vector<ReviewThread>> parse_threads(std::string_view answer) {
  Json parsed;
  try {
    parsed = Json::parse(answer);
  } catch (const Json::exception& error) {
    return std::unexpected(GitError::unexpected("not JSON: " + std::string(error.what())));
  }
  // Unlike the mutation parsers, this does not look for an errors array. An answer without the
  // node list fails here, and the start of its text goes into the message.
  const Json* nodes = at(parsed, "/data/repository/pullRequest/reviewThreads/nodes");
  if (!nodes || !nodes->is_array()) {
    return std::unexpected(
        GitError::unexpected("no review threads in the answer: " + first_characters(answer, 200)));
  }
  std::vector<ReviewThread> threads;
  for (const Json& node : *nodes) {
    if (auto thread = parse_thread(node)) threads.push_back(std::move(*thread));
  }
  return threads;
}

git::Result<std::string> parse_reply(std::string_view answer) {
  auto parsed = mutation_answer(answer);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const Json* id = at(*parsed, "/data/addPullRequestReviewThreadReply/comment/id");
  if (!id || !id->is_string()) return std::unexpected(GitError::unexpected("a reply with no comment in it"));
  return id->get<std::string>();
}

git::Result<bool> parse_resolution(std::string_view answer) {
  auto parsed = mutation_answer(answer);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // One parser serves both mutations: the answer is keyed by the mutation's name, so the resolve
  // path is tried first and the reopen path second.
  const Json* state = at(*parsed, "/data/resolveReviewThread/thread/isResolved");
  if (!state) state = at(*parsed, "/data/unresolveReviewThread/thread/isResolved");
  if (!state || !state->is_boolean()) {
    return std::unexpected(GitError::unexpected("a mutation answer with no thread in it"));
  }
  return state->get<bool>();
}

}  // namespace github::threads
