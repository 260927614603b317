// Line-staging patches: a selection of changed lines between two versions of one file,
// turned into a unified patch in git's own format (pure), and the reads and `git apply`
// runs that stage, unstage or discard such a patch. The old side of a patch is always what
// its target holds now, so every patch applies forward. Nothing is kept between calls.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "changes/differ.hpp"
#include "git/repository.hpp"
#include "git/runner.hpp"

namespace git::patch {

// One version of a file's text in lines, each without its "\n" (a "\r" before it stays).
struct FileContents {
  std::vector<std::string> lines;
  bool ends_with_newline = true;  // true for the empty text

  bool operator==(const FileContents&) const = default;
};

// Cuts at every "\n"; the empty piece after a final "\n" is dropped.
FileContents split(std::string_view text);

// The text the lines stand for (the inverse of split).
std::string join(const FileContents& contents);

// One line of a patch body.
struct Annotated {
  std::string text;
  char prefix = ' ';        // ' ' context, '-' removed, '+' added
  bool no_newline = false;  // last line of a version without final newline

  bool operator==(const Annotated&) const = default;
};

// 0-based positions into the lines of one version; positions of unchanged lines, or past
// the end, have no effect.
using Selection = std::set<std::size_t>;

// Which side of the diff the user selected from holds the patch's target (its old
// version): the left when staging, the right when unstaging or discarding.
enum class TargetSide : unsigned char { Left, Right };

// One version's lines as views into a text the caller keeps: what the line commands patch a
// long file with, without a string of its own for every line.
struct LineViews {
  std::vector<std::string_view> lines;
  bool ends_with_newline = true;  // true for the empty text
};

// split's cuts, as views into `text`.
LineViews split_views(std::string_view text);

// The patch body of the selected changes, in the order of the rows the user sees: an
// unselected line of the target stays where it is, a selected line of the other version
// takes its row's place. A change selected whole keeps the edit script's order.
std::vector<Annotated> annotated_lines(const FileContents& old_version, const FileContents& new_version,
                                       const Selection& old_selected, const Selection& new_selected,
                                       TargetSide target_side = TargetSide::Left);

// The unified patch of the selected changes with `context` lines of context, or none when
// the selection changes nothing.
std::optional<std::string> build_staging_patch(std::string_view path, const FileContents& old_version,
                                               const FileContents& new_version, const Selection& old_selected,
                                               const Selection& new_selected, std::size_t context,
                                               TargetSide target_side = TargetSide::Left);
// `shown`, when given, is the script of the diff the rows were shown from (the target's side
// on its own side), already worked out for these same lines. `patched`, when given, receives the
// whole text the target holds once the patch is applied.
std::optional<std::string> build_staging_patch(std::string_view path, const LineViews& old_version,
                                               const LineViews& new_version, const Selection& old_selected,
                                               const Selection& new_selected, std::size_t context,
                                               TargetSide target_side = TargetSide::Left,
                                               const diff::EditScript* shown = nullptr,
                                               std::string* patched = nullptr);

// A patch of build_staging_patch whose target holds nothing, as one that makes the file anew
// with `mode` ("100644"): git apply refuses to patch a file that is not there.
std::string as_new_file(std::string_view patch, std::string_view mode);

// The version of `path` at `revision` ("HEAD"; empty for the index). A version git cannot
// show (no such entry, no commit yet) is the empty text.
runtime::Task<Result<FileContents>> file_contents(const Repository& repo, std::string path, std::string revision);

// The bytes of that version as git holds them, none when git cannot show it.
runtime::Task<Result<std::optional<std::string>>> stored_text(const Repository& repo, std::string path,
                                                              std::string revision);

// The working-tree file in the form git would store it (line ends converted as the
// attributes ask), as bytes: a file in any encoding stages exactly.
struct WorkingCopy {
  std::string text;
  bool is_git_form = true;     // false: git stores something these lines cannot reproduce
  bool converted = false;      // the lines differ from the file's own bytes (CRLF made LF)
  bool every_lf_crlf = true;   // the file's own bytes end every line with CRLF
};

// A missing file is the empty text.
runtime::Task<Result<WorkingCopy>> working_copy_contents(const Repository& repo, std::string path);

// Applies a patch to the index only (`git apply --cached`).
runtime::Task<Result<void>> apply_to_index(const Repository& repo, std::string patch);

// Applies a patch to the working-tree file only (`git apply`).
runtime::Task<Result<void>> apply_to_working_tree(const Repository& repo, std::string patch);

// Applies a patch whose target holds nothing to `path`, a file deleted from disk: the file
// is made again with the lines the patch writes back, in its index entry's mode.
runtime::Task<Result<void>> apply_to_deleted_file(const Repository& repo, std::string path, std::string patch);

}  // namespace git::patch
