// The commands of working-tree changes: file diffs, staging and unstaging of files and lines,
// discarding, committing and the ignore file, with the records they answer.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "base/runtime.hpp"
#include "git/repository.hpp"
#include "changes/diff.hpp"
#include "changes/diff_splice.hpp"
#include "changes/status.hpp"

namespace commands {
class Registry;
}

namespace commands {

// The answer of the file-diff commands.
struct FileDiff {
  std::string path;  // as the caller gave it
  std::vector<git::diff::SideBySideRow> rows;
  // Row ranges that carry nothing worth reading, sent as ranges rather than filtered out
  // so the interface can show the whole file without asking again.
  std::vector<git::diff::RowRange> collapsed;
  // Reading a binary file as lines gives a replacement character per invalid byte, and
  // staging single lines of it would write the mangled text back: such a file has no rows.
  bool is_binary = false;
  // Which sides end without a newline. A change of nothing but the final newline leaves
  // every row unchanged; these let the pane say what changed.
  bool left_lacks_final_newline = false;
  bool right_lacks_final_newline = false;
};

// Whether each side of a file diff ends without a newline.
struct FinalNewlines {
  bool left_missing = false;
  bool right_missing = false;
};

// Rows, word marks and folding (context 3, minimum 8); a binary file gets none of them.
FileDiff build_file_diff(std::string path, std::span<const std::string> old_lines,
                         std::span<const std::string> new_lines, bool is_binary, FinalNewlines newlines = {});
// The same, taking the lines over: a long file's texts are then never copied.
FileDiff build_file_diff(std::string path, std::vector<std::string>&& old_lines,
                         std::vector<std::string>&& new_lines, bool is_binary, FinalNewlines newlines = {});

void to_json(nlohmann::ordered_json& out, const FileDiff& diff);
void to_json(nlohmann::ordered_json& out, FileDiff&& diff);

// The JSON text of build_file_diff's answer over these lines, exactly as the dispatcher
// would encode its value (invalid UTF-8 replaced the same way), written into one buffer
// as the rows are walked: a long file's answer is tens of megabytes, and building the
// rows and a JSON tree first costs several times that.
std::string encoded_file_diff(std::string_view path, std::span<const std::string_view> old_lines,
                              std::span<const std::string_view> new_lines, bool is_binary,
                              FinalNewlines newlines = {});

// The same answer with `rows` written as columns, for the interface's answer worker, which
// rebuilds the rows from them: an object of `kinds` (a letter per row: u, c, a, r), `left`
// and `right` (each side's lines joined by line feeds) and `marks` (per changed row, left
// then right: a count of changed-word pieces, then each piece's start and end in UTF-16 code
// units of its line). A fifth of the text of a file whose every line changed, and read
// without a JSON object per row.
std::string encoded_file_diff_columns(std::string_view path, std::span<const std::string_view> old_lines,
                                      std::span<const std::string_view> new_lines, bool is_binary,
                                      FinalNewlines newlines = {});

// The columns answer of the two sides `rows` holds (whose kinds it fills in), told as hunks
// over the held answer `since` when there is one: `rows` of the answer then also carries
// `splice` (per hunk the held row it starts at, the held rows it replaces and how many of the
// rows sent take their place) and only the rows of the hunks. With `token` set it carries that
// too, naming the rows for the next call.
std::string encoded_file_diff_held(std::string_view path, git::diff::HeldRows& rows, FinalNewlines newlines,
                                   const git::diff::HeldRows* since, std::string_view token);

}  // namespace commands

namespace commands {

// Everything this branch has done, and where it started doing it.
struct BranchChanges {
  std::string base;  // the fork point, or "HEAD" when there is none
  std::vector<git::status::FileStatus> files;
  std::string trunk;  // origin/<trunk> where that exists, else the trunk as given
  bool is_in_trunk = false;
};

void to_json(nlohmann::ordered_json& out, const BranchChanges& changes);

runtime::Task<git::Result<FileDiff>> file_diff(const git::Repository& repo, std::string path, bool staged);
runtime::Task<git::Result<FileDiff>> file_diff_between(const git::Repository& repo, std::string path,
                                                       std::string old_revision, std::string new_revision);
runtime::Task<git::Result<FileDiff>> commit_file_diff(const git::Repository& repo, std::string path,
                                                      std::string hash);
runtime::Task<git::Result<FileDiff>> branch_file_diff(const git::Repository& repo, std::string path,
                                                      std::string base);
runtime::Task<git::Result<BranchChanges>> branch_changes(const git::Repository& repo, std::string trunk);

}  // namespace commands

namespace changes {

// Adds the bodies of this folder's commands.
void register_commands(commands::Registry& registry);

}  // namespace changes
