// Side-by-side diffs: the rows the two diff panes show, with changed words marked inside
// changed rows and long unchanged stretches offered for folding. Pure computation on lists
// of lines, built on the line differ; records are plain values built per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/differ.hpp"

namespace git::diff {

// One piece of a line; the segments of one side, joined, give that side's line.
struct TextSegment {
  std::string text;
  bool is_emphasized = false;

  bool operator==(const TextSegment&) const = default;
};

enum class RowKind : std::uint8_t { Unchanged, Changed, Added, Removed };

// One row of the two panes. Numbers count from 1 and are absent exactly where the line is.
struct SideBySideRow {
  std::optional<std::string> left;
  std::optional<std::size_t> left_number;
  std::optional<std::string> right;
  std::optional<std::size_t> right_number;
  RowKind kind = RowKind::Unchanged;
  // Present only on Changed rows: an added line is entirely new, and marking words in it
  // would say something false about which parts are the change.
  std::optional<std::vector<TextSegment>> left_segments;
  std::optional<std::vector<TextSegment>> right_segments;

  bool operator==(const SideBySideRow&) const = default;
};

// A half-open range of row positions [first, second).
using RowRange = std::pair<std::size_t, std::size_t>;

// Rows in script order: one Unchanged row per Equal step; each run of deletions and
// insertions pairs its j-th deletion with its j-th insertion (Changed), the rest standing
// alone (Removed or Added). Segments are left absent.
std::vector<SideBySideRow> side_by_side_rows(std::span<const std::string> old_lines,
                                             std::span<const std::string> new_lines,
                                             WhitespaceHandling whitespace = WhitespaceHandling::Exact);
// The same rows, taking the texts over from the two lists instead of copying them.
std::vector<SideBySideRow> side_by_side_rows(std::vector<std::string>&& old_lines,
                                             std::vector<std::string>&& new_lines,
                                             WhitespaceHandling whitespace = WhitespaceHandling::Exact);

// Fills both segment lists of every Changed row.
void add_word_level_emphasis(std::vector<SideBySideRow>& rows);

// This side's line cut into plain and emphasized pieces against the other side's line. A
// line with nothing marked, or with everything marked, is one plain segment.
std::vector<TextSegment> highlight_changed_words(std::string_view this_side, std::string_view other_side);

// Word tokens (runs of letters, numbers and '_'), space tokens (runs of Unicode white
// space) and every other character alone. The views point into `text`.
std::vector<std::string_view> tokenize(std::string_view text);

// Row ranges worth folding: runs of rows whose flag is false (unchanged), less `context`
// rows on each side that touches a change, kept when at least `minimum` rows long. A file
// with no change at all answers no range.
std::vector<RowRange> collapsible_ranges(const std::vector<bool>& changed, std::size_t context,
                                         std::size_t minimum);

void to_json(nlohmann::ordered_json& out, RowKind kind);
void to_json(nlohmann::ordered_json& out, const TextSegment& segment);
void to_json(nlohmann::ordered_json& out, const SideBySideRow& row);
void to_json(nlohmann::ordered_json& out, SideBySideRow&& row);

}  // namespace git::diff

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
};

// Rows, word marks and folding (context 3, minimum 8); a binary file gets none of them.
FileDiff build_file_diff(std::string path, std::span<const std::string> old_lines,
                         std::span<const std::string> new_lines, bool is_binary);
// The same, taking the lines over: a long file's texts are then never copied.
FileDiff build_file_diff(std::string path, std::vector<std::string>&& old_lines,
                         std::vector<std::string>&& new_lines, bool is_binary);

void to_json(nlohmann::ordered_json& out, const FileDiff& diff);
void to_json(nlohmann::ordered_json& out, FileDiff&& diff);

// The JSON text of build_file_diff's answer over these lines, exactly as the dispatcher
// would encode its value (invalid UTF-8 replaced the same way), written into one buffer
// as the rows are walked: a long file's answer is tens of megabytes, and building the
// rows and a JSON tree first costs several times that.
std::string encoded_file_diff(std::string_view path, std::span<const std::string_view> old_lines,
                              std::span<const std::string_view> new_lines, bool is_binary);

}  // namespace commands
