/*
 * Connects command names to calls into the git modules and shapes what comes back as JSON. A
 * handler builds a repository from the call's root, reads its other arguments by key, awaits one
 * git function and converts the result, with a git error becoming the answer's error. Most results
 * pass through answer, edits whose success has several forms pass through outcome, and blame and
 * tags are written directly as finished text. The handlers keep no state between calls, and a
 * registry knows them once register_commands has run on it.
 */
#include "history/commands.hpp"

#include <nlohmann/json.hpp>

#include "commands/json_writer.hpp"
#include "commands/record_columns.hpp"
#include "commands/registry.hpp"
#include "history/blame.hpp"
#include "history/log.hpp"
#include "history/reflog.hpp"
#include "history/rewriting.hpp"
#include "history/search.hpp"
#include "history/stash.hpp"
#include "history/tag_listing.hpp"
#include "history/tags.hpp"

namespace history {
namespace {

using namespace commands;

// Made anew for each call from its own root, so calls for different repositories never share one
// through this code.
git::Repository repository(const Call& call) { return git::Repository(text(call.args, "root")); }

// The call is taken by value, as in the other handlers: a coroutine keeps its parameters in its
// frame, so the arguments are still there after a suspension. The repository is a local for the
// same reason, since the log holds a reference to it while it is awaited.
runtime::Task<Answer> commit_history_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::history::log(repo, optional_text(call.args, "revision"), u32(call.args, "limit"),
                                              u32(call.args, "skip")));
}

runtime::Task<Answer> search_history_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::search::search_history(repo, text(call.args, "query"), boolean(call.args, "isRegex"),
                                                        u32(call.args, "limit")));
}

runtime::Task<Answer> search_files_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::search::search_files(repo, text(call.args, "query"), boolean(call.args, "isRegex"),
                                                      boolean(call.args, "isCaseSensitive")));
}

// Answers with finished JSON text instead of a Json value, so the lines go from the blame's
// records to text in one pass. The error has to be returned by hand here because answer is not
// used.
runtime::Task<EncodedAnswer> blame_command(Call call) {
  const auto repo = repository(call);
  auto lines = co_await git::blame::blame(repo, text(call.args, "path"), optional_text(call.args, "revision"));
  if (!lines) co_return std::unexpected(failed(lines.error()));
  co_return EncodedJson{encoded_blame(*lines)};
}

runtime::Task<Answer> reflog_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::reflog::reflog(repo, u32(call.args, "limit")));
}

// Written straight from git's output: ten thousand tags built as records and then as a JSON
// tree took the host half as long again as git's own read. The interface's answer worker asks
// for columns with `__columns` set (see RecordColumns). The tags dialog draws a hash's first
// seven characters and asks for those alone with `__short_hashes`: the whole hashes were nearly
// half of the answer's text, which the window's page receives, parses and packs byte by byte.
runtime::Task<EncodedAnswer> tags_command(Call call) {
  constexpr std::size_t kShortHash = 7;
  const bool columns = carried(call.args, "__columns");
  const bool short_hashes = carried(call.args, "__short_hashes");
  const auto repo = repository(call);
  auto listed = co_await git::tags::tag_list_output(repo, git::tags::KeptTagFields::shared());
  if (!listed) co_return std::unexpected(failed(listed.error()));
  auto tags = git::tags::parse_tag_list(*listed);
  // The hashes are cut before the encoding is chosen, so the column form and the record form carry
  // the same values. A hash of forty characters keeps its first seven, and one already shorter
  // than seven stays whole, since substr stops at the end.
  if (short_hashes) {
    for (auto& tag : tags) tag.target_hash = tag.target_hash.substr(0, kShortHash);
  }
  // Both forms hold the same five fields of each tag in the same order; they differ in layout
  // alone.
  co_return EncodedJson{columns ? tag_list_columns(tags) : encoded_tag_list(tags)};
}

runtime::Task<Answer> create_tag_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::tags::create_tag(repo, text(call.args, "name"), optional_text(call.args, "message"),
                                                  optional_text(call.args, "atRevision")));
}

runtime::Task<Answer> delete_tag_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::tags::delete_tag(repo, text(call.args, "name")));
}

runtime::Task<Answer> remote_tags_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::tags::remote_tags(repo, optional_text(call.args, "remote")));
}

runtime::Task<Answer> push_tag_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::tags::push_tag(repo, text(call.args, "name"), optional_text(call.args, "remote")));
}

runtime::Task<Answer> delete_remote_tag_command(Call call) {
  const auto repo = repository(call);
  co_return answer(
      co_await git::tags::delete_remote_tag(repo, text(call.args, "name"), optional_text(call.args, "remote")));
}

// Turns the result of an edit that can succeed in more than one way into an answer. An error
// becomes the answer's error, and a success becomes a JSON string with the outcome's wire name, so
// the caller must read that string to learn how the edit ended.
Answer outcome(git::Result<git::operations::OperationOutcome> result) {
  if (!result) return std::unexpected(failed(result.error()));
  return Json(git::operations::wire_name(*result));
}

runtime::Task<Answer> stashes_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::stash::stashes(repo));
}

runtime::Task<Answer> create_stash_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::stash::create_stash(repo, optional_text(call.args, "message"),
                                                     boolean(call.args, "includeUntracked")));
}

runtime::Task<Answer> apply_stash_command(Call call) {
  const auto repo = repository(call);
  co_return outcome(
      co_await git::stash::apply_stash(repo, u32(call.args, "index"), boolean(call.args, "keep")));
}

// Git renumbers the stashes after a drop: once stash@{1} is gone, the former stash@{2} is
// stash@{1}. An index taken from an earlier listing can then name another stash, so a caller
// dropping several has to allow for the shift.
runtime::Task<Answer> drop_stash_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::stash::drop_stash(repo, u32(call.args, "index")));
}

runtime::Task<Answer> rename_stash_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::stash::rename_stash(repo, u32(call.args, "index"), text(call.args, "message")));
}

runtime::Task<Answer> stash_contents_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::stash::stash_contents(repo, u32(call.args, "index")));
}

runtime::Task<Answer> reset_to_commit_command(Call call) {
  const auto repo = repository(call);
  // The dispatcher has checked the spelling; the one-key object form is accepted as well.
  const auto mode = git::rewriting::reset_mode_from_wire(variant_spelling(call.args["mode"]).value_or(""));
  // Returned before the reset is started, so a mode that is not recognised changes nothing in the
  // repository. The dereference of mode below depends on this return.
  if (!mode) co_return std::unexpected("unknown variant, expected one of `soft`, `mixed` or `hard`");
  co_return answer(co_await git::rewriting::reset_to_commit(repo, text(call.args, "hash"), *mode));
}

runtime::Task<Answer> revert_commit_command(Call call) {
  const auto repo = repository(call);
  co_return outcome(co_await git::rewriting::revert(repo, text(call.args, "hash")));
}

runtime::Task<Answer> cherry_pick_command(Call call) {
  const auto repo = repository(call);
  co_return outcome(co_await git::rewriting::cherry_pick(repo, text(call.args, "hash")));
}

// The hashes are handed on in the order the call lists them; nothing is sorted or checked here.
runtime::Task<Answer> squash_commits_command(Call call) {
  const auto repo = repository(call);
  co_return outcome(co_await git::rewriting::squash(repo, texts(call.args, "hashes")));
}

runtime::Task<Answer> reorder_commit_command(Call call) {
  const auto repo = repository(call);
  co_return outcome(
      co_await git::rewriting::reorder(repo, text(call.args, "hash"), boolean(call.args, "later")));
}

}  // namespace

// The strings are the names callers use, so renaming one breaks its callers even though the code
// still compiles. The handlers are local to this source, which makes this list their way out: a
// new handler needs a line here to be reachable. Those answering with encoded text are added in
// the same way as the others.
void register_commands(commands::Registry& registry) {
  registry.add("commit_history", commit_history_command);
  registry.add("search_history", search_history_command);
  registry.add("search_files", search_files_command);
  registry.add("blame", blame_command);
  registry.add("reflog", reflog_command);
  registry.add("tags", tags_command);
  registry.add("create_tag", create_tag_command);
  registry.add("delete_tag", delete_tag_command);
  registry.add("remote_tags", remote_tags_command);
  registry.add("push_tag", push_tag_command);
  registry.add("delete_remote_tag", delete_remote_tag_command);
  registry.add("stashes", stashes_command);
  registry.add("create_stash", create_stash_command);
  registry.add("apply_stash", apply_stash_command);
  registry.add("drop_stash", drop_stash_command);
  registry.add("rename_stash", rename_stash_command);
  registry.add("stash_contents", stash_contents_command);
  registry.add("reset_to_commit", reset_to_commit_command);
  registry.add("revert_commit", revert_commit_command);
  registry.add("cherry_pick", cherry_pick_command);
  registry.add("squash_commits", squash_commits_command);
  registry.add("reorder_commit", reorder_commit_command);
}

std::string encoded_tag_list(const std::vector<git::tags::TagFields>& tags) {
  // Estimates the length first so that the writer can start with enough room. The 2 is for the
  // brackets, and 80 covers a tag's keys, quotes and punctuation, which take at most 71
  // characters. A new key in the loop below needs this number raised.
  std::size_t size = 2;
  for (const auto& tag : tags) size += 80 + tag.name.size() + tag.target_hash.size() + tag.message.size() + tag.date.size();
  // An eighth is added for characters that grow when escaped. One tag with 79 characters of values
  // gives 2 + 80 + 79 = 161, and 161 + 20 = 181.
  commands::JsonWriter out(size + size / 8);
  out.raw('[');
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const git::tags::TagFields& tag = tags[i];
    // The comma belongs to the start of each record after the first, so nothing trails the last
    // one and an empty list comes out as [].
    out.raw(i == 0 ? "{\"name\":" : ",{\"name\":");
    out.string(tag.name);
    out.raw(",\"targetHash\":");
    out.string(tag.target_hash);
    out.raw(",\"message\":");
    out.string(tag.message);
    out.raw(tag.is_annotated ? ",\"isAnnotated\":true,\"date\":" : ",\"isAnnotated\":false,\"date\":");
    out.string(tag.date);
    out.raw('}');
  }
  out.raw(']');
  return out.take();
}

std::string tag_list_columns(const std::vector<git::tags::TagFields>& tags) {
  // The columns are declared once, and the loop then fills them by position. The calls for a
  // record must follow this order and kind, text for 't' and boolean for 'b': swapping two text
  // calls would put values under the wrong name.
  commands::RecordColumns out(
      {{"name", 't'}, {"targetHash", 't'}, {"message", 't'}, {"isAnnotated", 'b'}, {"date", 't'}}, tags.size());
  for (const auto& tag : tags) {
    out.text(tag.name);
    out.text(tag.target_hash);
    out.text(tag.message);
    out.boolean(tag.is_annotated);
    out.text(tag.date);
    // Closes the record after its five values, before the next tag's name is written.
    out.end_record();
  }
  return out.take();
}

std::string encoded_blame(const std::vector<git::blame::BlameLine>& lines) {
  std::size_t size = 2;
  // Here 200 also stands for the values not measured: both hashes, the line number and the
  // timestamp. Keys, quotes and punctuation take up to 121 characters, which leaves 79 for those
  // four.
  for (const auto& line : lines) size += 200 + line.text.size() + line.author_name.size() + line.summary.size();
  commands::JsonWriter out(size + size / 8);
  out.raw('[');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const git::blame::BlameLine& line = lines[i];
    out.raw(i == 0 ? "{\"lineNumber\":" : ",{\"lineNumber\":");
    out.number(line.line_number);
    out.raw(",\"text\":");
    out.string(line.text);
    out.raw(",\"commitHash\":");
    out.string(line.commit_hash);
    out.raw(",\"shortHash\":");
    out.string(line.short_hash);
    out.raw(",\"authorName\":");
    out.string(line.author_name);
    out.raw(",\"timestamp\":");
    out.signed_number(line.timestamp);
    out.raw(",\"summary\":");
    out.string(line.summary);
    // The last key carries the record's closing brace in both branches, so a field added after it
    // has to move that brace.
    out.raw(line.is_uncommitted ? ",\"isUncommitted\":true}" : ",\"isUncommitted\":false}");
  }
  out.raw(']');
  return out.take();
}

}  // namespace history
