// The commands of working-tree changes: file diffs, staging and unstaging of files and lines,
// discarding, committing and the ignore file, and the file-diff answers they write as JSON
// text (the records and their reads are file_diff.hpp's).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <nlohmann/json_fwd.hpp>

#include "changes/diff_splice.hpp"
#include "commands/json_writer.hpp"
#include "changes/file_diff.hpp"
#include "changes/status.hpp"

namespace commands {
class Registry;
}

namespace commands {

// The statuses as a JSON array of FileStatus objects.
void write_status_objects(JsonWriter& out, const std::vector<git::status::FileStatus>& statuses);

// The statuses as columns (git::status::status_columns) in one JSON object:
//   {"__columns":"statuses","count":N,"kinds":K,"shared":[...],"lengths":[...],"paths":P,
//    "originalLengths":[...],"originals":O}
// ending with "held":N when `held` is not 0 (see git::status::hold_staged_paths).
void write_status_columns(JsonWriter& out, const std::vector<git::status::FileStatus>& statuses,
                          std::uint64_t held = 0);

// The JSON text of build_file_diff's answer over these lines, exactly as the dispatcher
// would encode its value (invalid UTF-8 replaced the same way), written into one buffer
// as the rows are walked: a long file's answer is tens of megabytes, and building the
// rows and a JSON tree first costs several times that. With `pieces`, the text goes there
// as it is written and the string answered is its last piece.
std::string encoded_file_diff(std::string_view path, std::span<const std::string_view> old_lines,
                              std::span<const std::string_view> new_lines, bool is_binary,
                              FinalNewlines newlines = {}, AnswerPieces pieces = {});

// The same answer with `rows` written as columns, for the interface's answer worker, which
// rebuilds the rows from them: an object of `kinds` (a letter per row: u, c, a, r), `left`
// and `right` (each side's lines joined by line feeds) and `marks` (per changed row, left
// then right: a count of changed-word pieces, then each piece's start and end in UTF-16 code
// units of its line). A fifth of the text of a file whose every line changed, and read
// without a JSON object per row.
std::string encoded_file_diff_columns(std::string_view path, std::span<const std::string_view> old_lines,
                                      std::span<const std::string_view> new_lines, bool is_binary,
                                      FinalNewlines newlines = {}, AnswerPieces pieces = {});

// The columns answer of the two sides `rows` holds (whose kinds it fills in), told as hunks
// over the held answer `since` when there is one: `rows` of the answer then also carries
// `splice` (per hunk the held row it starts at, the held rows it replaces and how many of the
// rows sent take their place) and only the rows of the hunks. With `token` set it carries that
// too, naming the rows for the next call.
std::string encoded_file_diff_held(std::string_view path, git::diff::HeldRows& rows, FinalNewlines newlines,
                                   const git::diff::HeldRows* since, std::string_view token);

// The answer over the held `since` when its two sides are byte for byte those asked again:
// the same rows, so no hunks; `token` names them for the next call. The file is not compared
// again, which for a long file or a long line costs as much as the first answer.
std::string encoded_file_diff_unchanged(std::string_view path, const git::diff::HeldRows& since,
                                        FinalNewlines newlines, std::string_view token);

}  // namespace commands

namespace changes {

// Adds the bodies of this folder's commands.
void register_commands(commands::Registry& registry);

}  // namespace changes
