/*
 * Turns command calls into repository work and the results into JSON. Small coroutines read a
 * call's arguments, run a commit, staging or file-listing operation and answer its result as a
 * JSON value. File diffs take another path: the two versions are read first, then their lines are
 * written straight into JSON text, as row objects or as columns. A caller that asks to hold gets
 * columns with a token, and a later call naming that token can be answered with just the hunks
 * that differ from the rows held under it. Those rows sit in one shared store, so they must be
 * filled in before they are handed over.
 */
#include "changes/commands.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/text.hpp"
#include "changes/changed_files.hpp"
#include "changes/commit.hpp"
#include "changes/diff.hpp"
#include "changes/diff_columns.hpp"
#include "changes/staging.hpp"
#include "changes/staging_kept.hpp"
#include "changes/status.hpp"
#include "changes/status_columns.hpp"
#include "commands/host.hpp"
#include "commands/json_writer.hpp"
#include "commands/registry.hpp"

namespace commands {
namespace {

// The call is taken by value, here and in the other coroutines that answer commands, so that the
// coroutine's frame keeps its own copy while it is suspended; a reference could dangle once the
// caller has returned.
runtime::Task<Answer> commit_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::commit::commit(repo, text(call.args, "message"), texts(call.args, "coAuthors")));
}

runtime::Task<Answer> amend_commit_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  co_return answer(
      co_await git::commit::amend_commit(repo, text(call.args, "message"), texts(call.args, "coAuthors")));
}

runtime::Task<Answer> last_commit_message_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  auto message = co_await git::commit::last_commit_message(repo);
  if (!message) co_return std::unexpected(failed(message.error()));
  // Three outcomes are kept apart: a failed read is an error, a read that found no message is JSON
  // null, and a message, even an empty one, is a string.
  if (!*message) co_return Json(nullptr);
  co_return Json(**message);
}

runtime::Task<Answer> undo_last_commit_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::commit::undo_last_commit(repo));
}

// Not a coroutine: the work is done before it returns, so a reference to the call is enough.
Answer ignore_path_command(Call& call) {
  return answer(git::commit::ignore_path(text(call.args, "root"), text(call.args, "pattern")));
}

}  // namespace

}  // namespace commands

namespace commands {

void write_status_objects(JsonWriter& out, const std::vector<git::status::FileStatus>& statuses) {
  out.raw('[');
  bool first = true;
  for (const auto& status : statuses) {
    // The comma is part of the text that opens every object but the first, so no separator is left
    // over at the end and an empty list gives `[]`.
    out.raw(first ? "{\"path\":" : ",{\"path\":");
    first = false;
    out.string(status.path);
    out.raw(",\"originalPath\":");
    // The key is written even when there is no value, as null, so every object has the same five
    // keys; `conflict` below is treated the same way.
    if (status.original_path) {
      out.string(*status.original_path);
    } else {
      out.raw("null");
    }
    out.raw(",\"indexChange\":");
    out.string(git::status::wire_name(status.index_change));
    out.raw(",\"worktreeChange\":");
    out.string(git::status::wire_name(status.worktree_change));
    out.raw(",\"conflict\":");
    if (status.conflict) {
      out.string(git::status::wire_name(*status.conflict));
    } else {
      out.raw("null");
    }
    out.raw('}');
  }
  out.raw(']');
}

void write_status_columns(JsonWriter& out, const std::vector<git::status::FileStatus>& statuses, std::uint64_t held) {
  // The columns are built in full before anything is written, because each is a separate list or
  // string that gathers one property over all the statuses.
  const auto columns = git::status::status_columns(statuses);
  const auto numbers = [&](const std::vector<std::size_t>& list) {
    out.raw('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out.raw(',');
      out.number(list[i]);
    }
    out.raw(']');
  };
  out.raw("{\"__columns\":\"statuses\",\"count\":");
  out.number(statuses.size());
  out.raw(",\"kinds\":");
  out.string(columns.kinds);
  out.raw(",\"shared\":");
  numbers(columns.shared);
  out.raw(",\"lengths\":");
  numbers(columns.lengths);
  out.raw(",\"paths\":");
  out.string(columns.paths);
  out.raw(",\"originalLengths\":");
  numbers(columns.original_lengths);
  out.raw(",\"originals\":");
  out.string(columns.originals);
  // Zero stands for no held paths, so the key is left out instead of being sent as 0, and a reader
  // can test for its presence.
  if (held != 0) {
    out.raw(",\"held\":");
    out.number(held);
  }
  out.raw('}');
}

namespace {

// A list of 0-based line positions; the dispatcher has checked it is an array of u32.
git::patch::Selection selection(const Json& args, std::string_view key) {
  git::patch::Selection out;
  auto found = args.find(key);
  // A missing key and a value that is not an array both give an empty selection, not an error.
  if (found == args.end() || !found->is_array()) return out;
  for (const auto& item : *found) {
    // The sign is tested before the conversion to `std::size_t`, where -1 would wrap to a huge
    // position. `is_number_integer` is true for unsigned numbers as well; negative and non-integer
    // items are skipped.
    if (item.is_number_integer() && item.get<std::int64_t>() >= 0) out.insert(item.get<std::size_t>());
  }
  return out;
}

runtime::Task<Answer> stage_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  auto paths = texts(call.args, "paths");
  // An absent flag counts as false, which gives plain staging. `paths` is moved in either branch,
  // but only one of them runs.
  if (optional_boolean(call.args, "keepConflicts").value_or(false)) co_return answer(co_await git::staging::stage_keeping_conflicts(repo, std::move(paths)));
  co_return answer(co_await git::staging::stage(repo, std::move(paths)));
}

// A reader of a snapshot answered as columns unstages all its staged paths by the number the
// answer carried (`__stagedOf`, with no paths of its own).
runtime::Task<Answer> unstage_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  auto paths = texts(call.args, "paths");
  const auto held = call.args.find("__stagedOf");
  // Paths that the caller lists win over the number: it is looked up only when `paths` is empty. A
  // value that is not an unsigned integer is ignored, and the empty list then goes on as it is.
  if (held != call.args.end() && held->is_number_unsigned() && paths.empty()) {
    auto named = git::status::held_staged_paths(text(call.args, "root"), held->get<std::uint64_t>());
    // When the number no longer names any held paths the command fails here, so that the empty
    // `paths` is not passed on in their place.
    if (!named) co_return std::unexpected(std::string(git::status::staged_paths_gone));
    paths = std::move(*named);
  }
  co_return answer(co_await git::staging::unstage(repo, std::move(paths)));
}

runtime::Task<Answer> discard_changes_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::staging::discard(repo, texts(call.args, "paths")));
}

runtime::Task<Answer> stage_lines_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  // The two selections are separate because a removed line has a position only on the old side and
  // an added one only on the new side.
  co_return answer(co_await git::staging::stage_lines(repo, text(call.args, "path"), selection(call.args, "oldLines"),
                                                      selection(call.args, "newLines")));
}

runtime::Task<Answer> unstage_lines_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::staging::unstage_lines(repo, text(call.args, "path"),
                                                        selection(call.args, "oldLines"),
                                                        selection(call.args, "newLines")));
}

runtime::Task<Answer> discard_lines_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::staging::discard_lines(repo, text(call.args, "path"),
                                                        selection(call.args, "oldLines"),
                                                        selection(call.args, "newLines")));
}

}  // namespace

}  // namespace commands

namespace commands {

using git::Repository;
using git::Result;

namespace {

// The answer's text straight from the two texts: a long file's rows are never built.
std::string encoded_file_diff_of(const Versions& versions, bool columns, AnswerPieces pieces = {}) {
  // The two encoders share one signature, so one pointer serves both. Default arguments do not
  // apply through a function pointer, which is why every call below passes all six.
  const auto encode = columns ? encoded_file_diff_columns : encoded_file_diff;
  // Binary content is never cut into lines; the encoder gets empty sides and just the path and the
  // binary mark matter.
  if (versions.is_binary()) return encode(versions.path, {}, {}, true, {}, std::move(pieces));
  // a version from the object store comes cut into lines
  std::vector<std::string_view> cut_old, cut_new;
  // Gives a view of a side's lines without copying their text. A side that is not stored is cut
  // into `cut`, which belongs to the enclosing function because the span must stay valid until
  // `encode` returns; a vector local to the lambda would leave it dangling.
  const auto lines = [](const git::diff::SideText& side, std::vector<std::string_view>& cut) {
    if (side.stored) return std::span<const std::string_view>(side.stored->lines);
    cut = text::split_lines(side.text);
    return std::span<const std::string_view>(cut);
  };
  return encode(versions.path, lines(versions.old_side, cut_old), lines(versions.new_side, cut_new), false,
                versions.final_newlines(), std::move(pieces));
}

Repository repository(const Call& call) { return Repository(text(call.args, "root")); }

// A file diff answers its JSON text directly: a long file has a row per line. A caller
// that rebuilds the rows itself asks for them as columns with `__columns` set.
EncodedAnswer encoded(Result<Versions> versions, const Call& call) {
  if (!versions) return std::unexpected(failed(versions.error()));
  const bool columns = carried(call.args, "__columns");
  return EncodedJson{encoded_file_diff_of(*versions, columns, answer_pieces(call))};
}

// The diff of a missing repository would read as empty sides: a diff of nothing.
runtime::Task<std::optional<EncodedAnswer>> refuse_missing(const Repository& repo) {
  // An empty optional means the repository is there and the command may go on; a value is the
  // finished error answer. The reference to `repo` stays valid because each caller awaits this
  // while the repository lives in its own frame.
  if (auto present = co_await repo.require(); !present) co_return EncodedAnswer(std::unexpected(failed(present.error())));
  co_return std::nullopt;
}

// A reader that keeps the rows it was given asks with `__hold`, and names them with `__since`
// when it asks for the same file's diff again: the answer then carries only the rows that
// changed. The rows given are held here in any case, under the token the answer carries.
EncodedAnswer held_file_diff(Result<Versions> versions, const Call& call) {
  if (!versions) return std::unexpected(failed(versions.error()));
  // Binary files have no rows to hold, so this answer carries no token and the next request starts
  // afresh.
  if (versions->is_binary()) return EncodedJson{encoded_file_diff_of(*versions, true)};
  const bool staged = boolean(call.args, "staged");
  // A NUL cannot occur in a path, so the parts cannot run into each other: `/a` with `b/c` and
  // `/a/b` with `c` give different keys. The staged and unstaged diffs of one file are kept apart
  // too, since their sides differ.
  std::string key = text(call.args, "root") + '\0' + versions->path + '\0' + (staged ? "staged" : "unstaged");
  auto& held = git::diff::HeldAnswers::shared();
  std::shared_ptr<const git::diff::HeldRows> since;
  if (const auto asked = call.args.find("__since"); asked != call.args.end() && asked->is_string()) {
    // The token is looked up together with the key, so that rows of another file or of the other
    // staged state are not taken as the base. The shared pointer keeps the rows alive through this
    // call, whatever the store does with its own.
    since = held.find(asked->get_ref<const std::string&>(), key);
  }
  // Read before `shared` below moves the texts out of `versions`.
  const FinalNewlines newlines = versions->final_newlines();
  // A refresh of an unchanged file asks again with the sides its rows came from.
  if (since && since->old_side->bytes == versions->old_side.bytes() &&
      since->new_side->bytes == versions->new_side.bytes()) {
    // The copy already has its kinds and collapsed ranges, so no diff is run. It is held under a
    // token of its own, which the answer names for the next request.
    auto rows = std::make_shared<git::diff::HeldRows>(*since);
    rows->token = held.new_token();
    std::string answer = encoded_file_diff_unchanged(versions->path, *rows, newlines, rows->token);
    held.hold(std::move(rows));
    return EncodedJson{std::move(answer)};
  }
  // A side from the object store is shared as it is; any other has its text moved into a new
  // stored text. The side's `text` must not be read after this.
  const auto shared = [](git::diff::SideText& side) {
    return side.stored ? side.stored : git::diff::stored_text_of({}, std::move(side.text));
  };
  auto rows = git::diff::rows_to_hold(std::move(key), shared(versions->old_side), shared(versions->new_side));
  rows->token = held.new_token();
  // The order matters: the token is set first because the answer carries it, and encoding fills in
  // the kinds, steps and collapsed ranges of `rows`. Only then can the rows be moved into the
  // store, where a later call may use them as its base.
  std::string answer = encoded_file_diff_held(versions->path, *rows, newlines, since.get(), rows->token);
  held.hold(std::move(rows));
  return EncodedJson{std::move(answer)};
}

runtime::Task<EncodedAnswer> file_diff_command(Call call) {
  const Repository repo = repository(call);
  if (auto refused = co_await refuse_missing(repo)) co_return std::move(*refused);
  auto versions = co_await file_diff_versions(repo, text(call.args, "path"), boolean(call.args, "staged"));
  // Holding implies the column form, so `__columns` has no effect once `__hold` is set.
  if (carried(call.args, "__hold")) co_return held_file_diff(std::move(versions), call);
  co_return encoded(std::move(versions), call);
}

runtime::Task<EncodedAnswer> file_diff_between_command(Call call) {
  const Repository repo = repository(call);
  if (auto refused = co_await refuse_missing(repo)) co_return std::move(*refused);
  co_return encoded(co_await file_diff_between_versions(repo, text(call.args, "path"),
                                                        text(call.args, "oldRevision"),
                                                        text(call.args, "newRevision")), call);
}

runtime::Task<EncodedAnswer> commit_file_diff_command(Call call) {
  const Repository repo = repository(call);
  if (auto refused = co_await refuse_missing(repo)) co_return std::move(*refused);
  co_return encoded(co_await commit_file_diff_versions(repo, text(call.args, "path"), text(call.args, "hash")), call);
}

runtime::Task<EncodedAnswer> branch_file_diff_command(Call call) {
  const Repository repo = repository(call);
  if (auto refused = co_await refuse_missing(repo)) co_return std::move(*refused);
  co_return encoded(co_await branch_file_diff_versions(repo, text(call.args, "path"), text(call.args, "base")), call);
}

runtime::Task<Answer> changed_files_in_commit_command(Call call) {
  const Repository repo = repository(call);
  // The same check as `refuse_missing`, written out because this command answers a JSON value and
  // not encoded text.
  if (auto present = co_await repo.require(); !present) co_return std::unexpected(failed(present.error()));
  co_return answer(co_await git::history::changed_files_in_commit(repo, text(call.args, "hash")));
}

runtime::Task<Answer> branch_changes_command(Call call) {
  const Repository repo = repository(call);
  if (auto present = co_await repo.require(); !present) co_return std::unexpected(failed(present.error()));
  co_return answer(co_await branch_changes(repo, text(call.args, "trunk")));
}

}  // namespace

}  // namespace commands

namespace commands {

namespace {

// The word marks of a changed line.
void put_segments(JsonWriter& out, const std::vector<git::diff::TextSegment>& segments) {
  out.raw('[');
  for (std::size_t i = 0; i < segments.size(); ++i) {
    out.raw(i == 0 ? "{\"text\":" : ",{\"text\":");
    out.string(segments[i].text);
    // The closing brace is part of either literal, so each segment ends here.
    out.raw(segments[i].is_emphasized ? ",\"isEmphasized\":true}" : ",\"isEmphasized\":false}");
  }
  out.raw(']');
}

// The quotes are part of the text, so the result is written raw, without the escaping pass. The
// final `null` is reached only by a value outside the enumerators.
std::string_view kind_text(git::diff::RowKind kind) {
  switch (kind) {
    case git::diff::RowKind::Unchanged: return "\"unchanged\"";
    case git::diff::RowKind::Changed: return "\"changed\"";
    case git::diff::RowKind::Added: return "\"added\"";
    case git::diff::RowKind::Removed: return "\"removed\"";
  }
  return "null";
}

// What closes a file diff's answer in either form: the foldable ranges, the binary mark, the
// final-newline flags and the closing brace.
void put_diff_end(JsonWriter& out, const std::vector<std::pair<std::size_t, std::size_t>>& collapsed, bool is_binary,
                  FinalNewlines newlines) {
  // Each range becomes a pair in a nested array: (0, 5) and (9, 20) give `[[0,5],[9,20]]`.
  out.raw(",\"collapsed\":[");
  for (std::size_t i = 0; i < collapsed.size(); ++i) {
    out.raw(i == 0 ? "[" : ",[");
    out.number(collapsed[i].first);
    out.raw(',');
    out.number(collapsed[i].second);
    out.raw(']');
  }
  out.raw(is_binary ? "],\"isBinary\":true" : "],\"isBinary\":false");
  // The flags are forced to false for binary content, where a missing final newline has no meaning
  // for the reader.
  const bool left_missing = !is_binary && newlines.left_missing;
  const bool right_missing = !is_binary && newlines.right_missing;
  out.raw(left_missing ? ",\"leftLacksFinalNewline\":true" : ",\"leftLacksFinalNewline\":false");
  out.raw(right_missing ? ",\"rightLacksFinalNewline\":true}" : ",\"rightLacksFinalNewline\":false}");
}

}  // namespace

std::string encoded_file_diff(std::string_view path, std::span<const std::string_view> old_lines,
                              std::span<const std::string_view> new_lines, bool is_binary, FinalNewlines newlines,
                              AnswerPieces pieces) {
  // Room for the whole text unless many characters need escapes: the buffer then never
  // grows (a copy of everything written so far), and reserved pages never written are
  // never touched.
  constexpr std::size_t row = 96;  // keys, numbers, kind, braces and commas
  std::size_t texts = path.size();
  for (const auto lines : {old_lines, new_lines}) {
    for (const std::string_view line : lines) texts += line.size();
  }
  // An estimate: the texts, an eighth more for escapes and 96 bytes of row syntax per line. With a
  // 10-byte path and 1000 lines of 40 bytes on each side, that is 128 + 80010 + 10001 + 192000 =
  // 282139 bytes.
  JsonWriter out(is_binary ? 128 + texts : 128 + texts + texts / 8 + (old_lines.size() + new_lines.size()) * row,
                 std::move(pieces));
  out.raw("{\"path\":");
  out.string(path);
  out.raw(",\"rows\":[");
  // One flag per row written, true when it is not unchanged. It is both the input for the
  // collapsible ranges and, while still empty, the sign that the next row is the first.
  std::vector<bool> changed;
  if (!is_binary) {
    const git::diff::EditScript script = git::diff::edit_script(old_lines, new_lines);
    changed.reserve(std::max(old_lines.size(), new_lines.size()));
    const auto put_text = [&](std::span<const std::string_view> lines, std::optional<std::size_t> index) {
      if (index) {
        out.string(lines[*index]);
      } else {
        out.raw("null");
      }
    };
    const auto put_number = [&](std::optional<std::size_t> index) {
      if (index) {
        // Indexes count from 0 and the answer's line numbers from 1, so index 0 is written as 1.
        out.number(*index + 1);
      } else {
        out.raw("null");
      }
    };
    git::diff::for_each_row(script, [&](git::diff::RowKind kind, std::optional<std::size_t> old_index,
                                        std::optional<std::size_t> new_index) {
      // The comma is chosen before this row's flag is pushed; pushing first would put a comma in
      // front of the first row.
      out.raw(changed.empty() ? "{\"left\":" : ",{\"left\":");
      changed.push_back(kind != git::diff::RowKind::Unchanged);
      put_text(old_lines, old_index);
      out.raw(",\"leftNumber\":");
      put_number(old_index);
      out.raw(",\"right\":");
      put_text(new_lines, new_index);
      out.raw(",\"rightNumber\":");
      put_number(new_index);
      out.raw(",\"kind\":");
      out.raw(kind_text(kind));
      if (kind == git::diff::RowKind::Changed) {
        // Both indexes are dereferenced unchecked: a changed row pairs an old line with a new one,
        // while added and removed rows lack one side and never get here.
        const std::string_view left = old_lines[*old_index], right = new_lines[*new_index];
        const auto words = git::diff::highlight_changed_row(left, right);
        out.raw(",\"leftSegments\":");
        put_segments(out, words.left);
        out.raw(",\"rightSegments\":");
        put_segments(out, words.right);
      }
      out.raw('}');
    });
  }
  out.raw("]");
  put_diff_end(out, git::diff::collapsible_ranges(changed, 3, 8), is_binary, newlines);
  return out.take();
}

namespace {

// One side's lines joined by line feeds, inside one JSON string.
void put_column(JsonWriter& out, std::span<const std::string_view> lines) {
  out.raw('"');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.raw("\\n");
    // Writes the line's characters without surrounding quotes, and the separator above is already
    // in its escaped form. Lines `a` and `b` become one string, `"a\nb"`. No lines and a single
    // empty line both give `""`; the letters in `kinds` tell them apart.
    out.string_part(lines[i]);
  }
  out.raw('"');
}

void put_marks(JsonWriter& out, const std::vector<std::uint32_t>& marks) {
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (i > 0) out.raw(',');
    out.number(marks[i]);
  }
}

}  // namespace

std::string encoded_file_diff_columns(std::string_view path, std::span<const std::string_view> old_lines,
                                      std::span<const std::string_view> new_lines, bool is_binary,
                                      FinalNewlines newlines, AnswerPieces pieces) {
  // The sides are dropped before sizing and writing, so a binary answer has the same keys with
  // empty columns.
  if (is_binary) old_lines = new_lines = {};
  std::size_t texts = path.size();
  for (const auto lines : {old_lines, new_lines}) {
    for (const std::string_view line : lines) texts += line.size() + 1;
  }
  // Computed before the writer exists because its size depends on the number of marks. A mark is a
  // 32-bit number, at most ten digits, and a comma makes 11 bytes. Every row uses up at least one
  // line, so the kinds never exceed twice the longer side.
  const git::diff::ColumnRows rows = is_binary ? git::diff::ColumnRows{} : git::diff::column_rows(old_lines, new_lines);
  // Room for everything, the marks' numbers included (a file whose every line changed has
  // hundreds of thousands): growing copies all written so far.
  JsonWriter out(256 + texts + texts / 8 + 2 * std::max(old_lines.size(), new_lines.size()) + 11 * rows.marks.size(),
                 std::move(pieces));
  out.raw("{\"path\":");
  out.string(path);
  out.raw(",\"rows\":{\"kinds\":\"");
  out.raw(rows.kinds);
  out.raw("\",\"left\":");
  put_column(out, old_lines);
  out.raw(",\"right\":");
  put_column(out, new_lines);
  out.raw(",\"marks\":[");
  put_marks(out, rows.marks);
  out.raw("]}");
  put_diff_end(out, rows.collapsed, is_binary, newlines);
  return out.take();
}

namespace {

// A held answer's text: the rows of `hunks` with their marks, taken from `row_marks` (every
// changed row's, in order), and `splice` when it is told over a held answer.
std::string held_answer(std::string_view path, const git::diff::HeldRows& rows,
                        std::span<const std::uint32_t> row_marks, std::span<const git::diff::Hunk> hunks,
                        bool spliced, FinalNewlines newlines, std::string_view token) {
  // the rows sent, each with its line on either side and its word marks
  struct Sent {
    char kind;
    // Positions in the two lists of lines, and `marks` as the row's ordinal among all changed
    // rows; `starts` below turns that into an offset in `row_marks`.
    std::size_t old_line, new_line, marks;
  };
  std::vector<Sent> sent;
  std::size_t texts = path.size();
  std::size_t old_line = 0, new_line = 0, marks = 0, row = 0;
  for (const auto& hunk : hunks) {
    for (; row < hunk.from + hunk.count; ++row) {
      const char kind = rows.kinds[row];
      if (row >= hunk.from) {
        sent.push_back({kind, old_line, new_line, marks});
        if (kind != 'a') texts += rows.old_lines[old_line].size() + 1;
        if (kind != 'r') texts += rows.new_lines[new_line].size() + 1;
      }
      // An added row uses up no old line and a removed row no new line; only changed rows have
      // marks.
      old_line += kind != 'a';
      new_line += kind != 'r';
      marks += kind == 'c';
    }
  }
  JsonWriter out(256 + texts + texts / 8 + 2 * sent.size() + 24 * hunks.size());
  out.raw("{\"path\":");
  out.string(path);
  out.raw(",\"rows\":{\"kinds\":\"");
  for (const Sent& row : sent) out.raw(row.kind);
  // each side's lines of the rows sent, joined by line feeds inside one string
  const auto put_side = [&](char none, std::span<const std::string_view> lines, std::size_t Sent::*line) {
    out.raw('"');
    bool first = true;
    for (const Sent& row : sent) {
      // `none` is the kind that has no line on this side; its line index belongs to a later row
      // and must not be written.
      if (row.kind == none) continue;
      if (!first) out.raw("\\n");
      first = false;
      out.string_part(lines[row.*line]);
    }
    out.raw('"');
  };
  out.raw("\",\"left\":");
  put_side('a', rows.old_lines, &Sent::old_line);
  out.raw(",\"right\":");
  put_side('r', rows.new_lines, &Sent::new_line);
  // where each changed row's marks start in the one list: a count and its pairs, for either side
  std::vector<std::size_t> starts;
  starts.reserve(marks + 1);
  for (std::size_t at = 0; at < row_marks.size();) {
    starts.push_back(at);
    // Skips the left list and then the right one, each a count followed by two numbers per piece.
    // For 1,0,4,2,0,2,5,7 the offset goes from 0 to 3 to 8, so the next changed row starts at 8.
    for (int side = 0; side < 2; ++side) at += 1 + 2 * std::size_t{row_marks[at]};
  }
  // The end of the list closes the last row, so that `starts[row.marks + 1]` exists for it too.
  starts.push_back(row_marks.size());
  out.raw(",\"marks\":[");
  // Declared outside the loop over rows because the marks of all rows form one flat list; a flag
  // per row would lose the commas between them.
  bool first = true;
  for (const Sent& row : sent) {
    if (row.kind != 'c') continue;
    for (std::size_t i = starts[row.marks]; i < starts[row.marks + 1]; ++i) {
      out.raw(first ? "" : ",");
      first = false;
      out.number(row_marks[i]);
    }
  }
  out.raw(']');
  // Without this key the rows sent are the whole diff. With it, 5,2,3 means that the next three
  // rows sent replace held rows 5 and 6, and an empty list means that the held rows stand as they
  // are.
  if (spliced) {
    out.raw(",\"splice\":[");
    for (std::size_t i = 0; i < hunks.size(); ++i) {
      out.raw(i == 0 ? "" : ",");
      out.number(hunks[i].at);
      out.raw(',');
      out.number(hunks[i].replaced);
      out.raw(',');
      out.number(hunks[i].count);
    }
    out.raw(']');
  }
  if (!token.empty()) {
    out.raw(",\"token\":");
    out.string(token);
  }
  out.raw('}');
  // The collapsed ranges are always sent whole, for the full file and not just for the hunks.
  put_diff_end(out, rows.collapsed, false, newlines);
  return out.take();
}

}  // namespace

std::string encoded_file_diff_held(std::string_view path, git::diff::HeldRows& rows, FinalNewlines newlines,
                                   const git::diff::HeldRows* since, std::string_view token) {
  git::diff::ColumnRows columns = git::diff::column_rows(rows.old_lines, rows.new_lines);
  // Filled in before the hunks are worked out and the text is written, since both work from
  // `rows`. The marks are not kept there; they are passed on from `columns`.
  rows.kinds = std::move(columns.kinds);
  rows.steps = std::move(columns.steps);
  rows.collapsed = std::move(columns.collapsed);
  const std::vector<git::diff::Hunk> hunks =
      since ? git::diff::hunks_between(*since, rows) : std::vector<git::diff::Hunk>{{0, 0, 0, rows.kinds.size()}};
  return held_answer(path, rows, columns.marks, hunks, since != nullptr, newlines, token);
}

std::string encoded_file_diff_unchanged(std::string_view path, const git::diff::HeldRows& since,
                                        FinalNewlines newlines, std::string_view token) {
  // No marks and no hunks leave the columns empty, while `spliced` set to true still writes an
  // empty `splice`; without that the answer would read as a file with no rows.
  return held_answer(path, since, {}, {}, true, newlines, token);
}

}  // namespace commands

namespace changes {

void register_commands(commands::Registry& registry) {
  using namespace commands;
  // The strings are the names that callers use, so changing one breaks them. The bodies differ in
  // shape: most are coroutines answering a JSON value, the four file diffs answer encoded text,
  // and `ignore_path` is a plain function.
  registry.add("commit", commit_command);
  registry.add("amend_commit", amend_commit_command);
  registry.add("last_commit_message", last_commit_message_command);
  registry.add("undo_last_commit", undo_last_commit_command);
  registry.add("ignore_path", ignore_path_command);
  registry.add("stage", stage_command);
  registry.add("unstage", unstage_command);
  registry.add("discard_changes", discard_changes_command);
  registry.add("stage_lines", stage_lines_command);
  registry.add("unstage_lines", unstage_lines_command);
  registry.add("discard_lines", discard_lines_command);
  registry.add("file_diff", file_diff_command);
  registry.add("file_diff_between", file_diff_between_command);
  registry.add("commit_file_diff", commit_file_diff_command);
  registry.add("branch_file_diff", branch_file_diff_command);
  registry.add("changed_files_in_commit", changed_files_in_commit_command);
  registry.add("branch_changes", branch_changes_command);
}

}  // namespace changes
