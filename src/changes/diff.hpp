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

#include "changes/differ.hpp"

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

// Both sides of one Changed row at once, each exactly what highlight_changed_words gives
// it, from one tokenization of each line.
struct RowWords {
  std::vector<TextSegment> left, right;
};
RowWords highlight_changed_row(std::string_view left, std::string_view right);

// The same row's emphasized pieces as [start, end) pairs of UTF-16 code-unit offsets into
// each side's line as shown (invalid UTF-8 replaced), which is how the interface indexes text.
struct WordMarks {
  std::vector<std::uint32_t> left, right;
};
WordMarks changed_word_units(std::string_view left, std::string_view right);
// The same appended to `out` as the columns answer writes them: for each side, left then
// right, how many pieces, then each piece's start and end.
void append_changed_word_units(std::string_view left, std::string_view right, std::vector<std::uint32_t>& out);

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

// Walks the rows of a script in order: one per Equal step; each run of deletions and
// insertions pairs its j-th deletion with its j-th insertion, the rest standing alone.
// `visit(kind, old_index, new_index)` gets the index of every side the row shows.
template <typename Visit>
void for_each_row(const EditScript& script, Visit&& visit) {
  std::vector<std::size_t> deletions, insertions;
  std::size_t k = 0;
  while (k < script.size()) {
    const Edit& step = script[k];
    if (step.is_equal()) {
      visit(RowKind::Unchanged, std::optional<std::size_t>(step.old_index), std::optional<std::size_t>(step.new_index));
      ++k;
      continue;
    }
    deletions.clear();
    insertions.clear();
    for (; k < script.size() && !script[k].is_equal(); ++k) {
      if (script[k].is_delete()) {
        deletions.push_back(script[k].old_index);
      } else {
        insertions.push_back(script[k].new_index);
      }
    }
    const std::size_t count = std::max(deletions.size(), insertions.size());
    for (std::size_t j = 0; j < count; ++j) {
      std::optional<std::size_t> old_index, new_index;
      if (j < deletions.size()) old_index = deletions[j];
      if (j < insertions.size()) new_index = insertions[j];
      const RowKind kind = !old_index ? RowKind::Added : !new_index ? RowKind::Removed : RowKind::Changed;
      visit(kind, old_index, new_index);
    }
  }
}

// A script as a letter per step: e (equal), d (deletion), i (insertion). The indices follow
// from the order, so the letters are the whole script in a byte a step.
std::string steps_of(const EditScript& script);
EditScript script_of_steps(std::string_view steps);

// Each line lands in exactly one row, so with `take_over` the rows may move the texts out
// of the lists instead of copying them.
template <bool take_over, typename Lines>
std::vector<SideBySideRow> rows_of(const EditScript& script, Lines& old_lines, Lines& new_lines) {
  auto text = [](auto& line) -> std::string {
    if constexpr (take_over) {
      return std::move(line);
    } else {
      return line;
    }
  };
  std::vector<SideBySideRow> rows;
  rows.reserve(std::max(old_lines.size(), new_lines.size()));
  for_each_row(script, [&](RowKind kind, std::optional<std::size_t> old_index, std::optional<std::size_t> new_index) {
    SideBySideRow& row = rows.emplace_back();
    if (old_index) {
      row.left = text(old_lines[*old_index]);
      row.left_number = *old_index + 1;
    }
    if (new_index) {
      row.right = text(new_lines[*new_index]);
      row.right_number = *new_index + 1;
    }
    row.kind = kind;
  });
  return rows;
}

}  // namespace git::diff
