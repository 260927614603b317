/*
 * Line lists become an edit script, and the script becomes rows whose segment lists are still
 * absent; word emphasis is a second pass over finished rows, so it has to run after them. Segments
 * and numeric marks share one helper that finds a row's changed byte ranges and passes them to a
 * callback, which cuts text or counts UTF-16 units. That helper reuses one buffer per thread, so
 * results are copied out before it returns. Folding works on change flags alone, and the JSON
 * writers take finished rows.
 */
#include "changes/diff.hpp"

#include <sys/mman.h>

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "base/text.hpp"
#include "changes/changed_words.hpp"

namespace git::diff {

std::string steps_of(const EditScript& script) {
  std::string steps(script.size(), 'e');
  for (std::size_t k = 0; k < script.size(); ++k) {
    if (script[k].is_delete()) steps[k] = 'd';
    if (script[k].is_insert()) steps[k] = 'i';
  }
  return steps;
}

// Rebuilds the indices by counting: a deletion advances the old side, an insertion the new side,
// an equal step both. "edi" gives equal (0, 0), deletion of old 1, insertion of new 1. A letter
// other than 'd' or 'i' counts as equal.
EditScript script_of_steps(std::string_view steps) {
  EditScript script;
  script.reserve(steps.size());
  std::size_t old_at = 0, new_at = 0;
  for (const char step : steps) {
    if (step == 'd') {
      script.push_back(Edit::deletion(old_at++));
    } else if (step == 'i') {
      script.push_back(Edit::insertion(new_at++));
    } else {
      script.push_back(Edit::equal(old_at++, new_at++));
    }
  }
  return script;
}

std::vector<SideBySideRow> side_by_side_rows(std::span<const std::string> old_lines,
                                             std::span<const std::string> new_lines,
                                             WhitespaceHandling whitespace) {
  const EditScript script = line_edit_script(old_lines, new_lines, whitespace);
  return rows_of<false>(script, old_lines, new_lines);
}

std::vector<SideBySideRow> side_by_side_rows(std::vector<std::string>&& old_lines,
                                             std::vector<std::string>&& new_lines,
                                             WhitespaceHandling whitespace) {
  // The script must be complete before the rows are built: computing it reads the texts, and
  // building rows moves them out of both lists.
  const EditScript script = line_edit_script(old_lines, new_lines, whitespace);
  return rows_of<true>(script, old_lines, new_lines);
}

void add_word_level_emphasis(std::vector<SideBySideRow>& rows) {
  for (auto& row : rows) {
    if (row.kind != RowKind::Changed || !row.left || !row.right) continue;
    auto words = highlight_changed_row(*row.left, *row.right);
    row.left_segments = std::move(words.left);
    row.right_segments = std::move(words.right);
  }
}

namespace {

// This side's line cut into plain and emphasized pieces at its changed byte ranges.
std::vector<TextSegment> segments_of(std::string_view text, const ByteRanges& changed) {
  if (changed.empty()) return {TextSegment{std::string(text), false}};
  std::vector<TextSegment> segments;
  std::size_t e = 0;
  for (const auto& [start, end] : changed) {
    // The ranges must be ascending and disjoint, or this subtraction wraps. With "a bc d" and the
    // range [2, 4) the pieces are "a ", emphasized "bc" and " d".
    if (e < start) segments.push_back({std::string(text.substr(e, start - e)), false});
    segments.push_back({std::string(text.substr(start, end - start)), true});
    e = end;
  }
  if (e < text.size()) segments.push_back({std::string(text.substr(e)), false});
  return segments;
}

// One changed row's words, both sides: `use(left, left changed, right, right changed)`.
template <typename Use>
auto with_row_words(std::string_view left, std::string_view right, Use&& use) {
  // Words are characters: a line with invalid bytes is marked as the text it is shown as.
  std::string shown_left, shown_right;
  // One invalid side sends both through the replacement, and from here on the byte ranges refer to
  // the replaced text, not to the caller's.
  if (!text::is_utf8(left) || !text::is_utf8(right)) {
    shown_left = text::lossy(left);
    shown_right = text::lossy(right);
    left = shown_left;
    right = shown_right;
  }
  // Reused by the next call on this thread, and the views may point into the local strings above,
  // so `use` must return owned data and must not call back into this function.
  thread_local ChangedBytes changed;
  changed_bytes(left, right, changed);
  return use(left, changed.left, right, changed.right);
}

// UTF-16 code units of valid UTF-8: one per character, two for those past U+FFFF.
std::uint32_t code_units(std::string_view text) {
  std::uint32_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes (10xxxxxx) add nothing; a lead byte of 0xF0 or more starts a four-byte
    // character and adds a second unit below. A two-byte "é" counts 1, a four-byte emoji 1 + 1 =
    // 2.
    units += (byte & 0xC0) != 0x80;
    units += byte >= 0xF0;
  }
  return units;
}

// Appends how many pieces, then each one's start and end.
void append_marks(std::string_view text, const ByteRanges& changed, std::vector<std::uint32_t>& out) {
  out.push_back(static_cast<std::uint32_t>(changed.size()));
  std::uint32_t at = 0;
  std::size_t e = 0;
  for (const auto& [start, end] : changed) {
    // Counts on from the previous piece's end, so the line is walked only once. In "é x" with
    // bytes [3, 4) changed, "é " is 2 units, giving the marks 1, 2, 3: one piece, from 2 to 3.
    at += code_units(text.substr(e, start - e));
    out.push_back(at);
    at += code_units(text.substr(start, end - start));
    out.push_back(at);
    e = end;
  }
}

std::vector<std::uint32_t> marks_of(std::string_view text, const ByteRanges& changed) {
  std::vector<std::uint32_t> marks;
  append_marks(text, changed, marks);
  return {marks.begin() + 1, marks.end()};  // without the count
}

}  // namespace

std::vector<TextSegment> highlight_changed_words(std::string_view this_side, std::string_view other_side) {
  return highlight_changed_row(this_side, other_side).left;
}

RowWords highlight_changed_row(std::string_view left, std::string_view right) {
  return with_row_words(left, right, [](std::string_view l, const ByteRanges& lc, std::string_view r, const ByteRanges& rc) {
    return RowWords{segments_of(l, lc), segments_of(r, rc)};
  });
}

// A side with nothing marked still writes its count of 0; without it a reader could not tell where
// the next side begins.
void append_changed_word_units(std::string_view left, std::string_view right, std::vector<std::uint32_t>& out) {
  with_row_words(left, right, [&](std::string_view l, const ByteRanges& lc, std::string_view r, const ByteRanges& rc) {
    append_marks(l, lc, out);
    append_marks(r, rc, out);
  });
}

WordMarks changed_word_units(std::string_view left, std::string_view right) {
  return with_row_words(left, right, [](std::string_view l, const ByteRanges& lc, std::string_view r, const ByteRanges& rc) {
    return WordMarks{marks_of(l, lc), marks_of(r, rc)};
  });
}

std::vector<RowRange> collapsible_ranges(const std::vector<bool>& changed, std::size_t context,
                                         std::size_t minimum) {
  std::vector<RowRange> ranges;
  const std::size_t rows = changed.size();
  std::size_t a = 0;
  while (a < rows) {
    if (changed[a]) {
      ++a;
      continue;
    }
    std::size_t b = a;
    while (b < rows && !changed[b]) ++b;
    // Context rows are kept only on a side of the run that touches a change.
    const std::size_t start = a == 0 ? 0 : a + context;
    // With context 3, minimum 8 and 30 rows where only row 12 changed, the runs [0, 12) and [13,
    // 30) shrink to [0, 9) and [16, 30), and both are kept. The inner test keeps a run ending
    // before `context` from wrapping below zero.
    const std::size_t end = b == rows ? b : (b > context ? b - context : 0);
    // A short run between two changes can end up with its end before its start (rows 5 to 8 with
    // context 3 give 8 and 5), so the order is tested before the unsigned subtraction.
    if (end > start && end - start >= minimum) ranges.emplace_back(start, end);
    a = b;
  }
  // Only a list without a change yields the full range, since any changed row splits the runs.
  if (ranges.size() == 1 && ranges.front() == RowRange{0, rows}) ranges.clear();
  return ranges;
}

void to_json(nlohmann::ordered_json& out, RowKind kind) {
  switch (kind) {
    case RowKind::Unchanged:
      out = "unchanged";
      return;
    case RowKind::Changed:
      out = "changed";
      return;
    case RowKind::Added:
      out = "added";
      return;
    case RowKind::Removed:
      out = "removed";
      return;
  }
}

void to_json(nlohmann::ordered_json& out, const TextSegment& segment) {
  out = nlohmann::ordered_json::object();
  out["text"] = segment.text;
  out["isEmphasized"] = segment.is_emphasized;
}

namespace {

using Json = nlohmann::ordered_json;

// Rows are the bulk of a long file's answer: keys go straight into a reserved object (no
// look-up per key) and, from an expiring row, the texts are moved rather than copied.
template <typename Row>
void row_json(Json& out, Row&& row) {
  auto text = [](auto&& value) -> Json {
    if (!value) return Json(nullptr);
    return Json(std::forward<decltype(value)>(value).value());
  };
  auto number = [](const std::optional<std::size_t>& value) { return value ? Json(*value) : Json(nullptr); };
  out = Json::object();
  // Reaches the vector beneath the ordered object, whose own insertion searches for the key first.
  // Nothing here rejects a duplicate, so each key must be added just once.
  auto& fields = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
  fields.reserve(row.left_segments ? 7 : 5);
  // Forwarding the row again for the right text is fine, because each use moves only the one
  // member it names.
  fields.emplace_back("left", text(std::forward<Row>(row).left));
  fields.emplace_back("leftNumber", number(row.left_number));
  fields.emplace_back("right", text(std::forward<Row>(row).right));
  fields.emplace_back("rightNumber", number(row.right_number));
  Json kind;
  to_json(kind, row.kind);
  fields.emplace_back("kind", std::move(kind));
  // The segment lists are the one pair of optional fields left out rather than null.
  if (row.left_segments) fields.emplace_back("leftSegments", Json(*row.left_segments));
  if (row.right_segments) fields.emplace_back("rightSegments", Json(*row.right_segments));
}

}  // namespace

void to_json(Json& out, const SideBySideRow& row) { row_json(out, row); }
// Leaves the row's line texts moved from; its segment lists are still copied.
void to_json(Json& out, SideBySideRow&& row) { row_json(out, std::move(row)); }

}  // namespace git::diff
