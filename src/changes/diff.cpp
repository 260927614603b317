#include "changes/diff.hpp"

#include <sys/mman.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "base/text.hpp"

namespace git::diff {
namespace {

enum class CharClass : std::uint8_t { Word, Space, Other };

CharClass classify(UChar32 c) {
  if (c < 0) return CharClass::Other;  // an invalid byte stands alone
  if (c < 0x80) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      return CharClass::Word;
    }
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return CharClass::Space;
    return CharClass::Other;
  }
  if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return CharClass::Space;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return CharClass::Word;
  const auto type = u_charType(c);
  if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) {
    return CharClass::Word;
  }
  return CharClass::Other;
}

std::string joined(std::span<const std::string_view> tokens) {
  std::string out;
  for (auto token : tokens) out.append(token);
  return out;
}

}  // namespace

std::vector<SideBySideRow> side_by_side_rows(std::span<const std::string> old_lines,
                                             std::span<const std::string> new_lines,
                                             WhitespaceHandling whitespace) {
  const EditScript script = line_edit_script(old_lines, new_lines, whitespace);
  return rows_of<false>(script, old_lines, new_lines);
}

std::vector<SideBySideRow> side_by_side_rows(std::vector<std::string>&& old_lines,
                                             std::vector<std::string>&& new_lines,
                                             WhitespaceHandling whitespace) {
  const EditScript script = line_edit_script(old_lines, new_lines, whitespace);
  return rows_of<true>(script, old_lines, new_lines);
}

void add_word_level_emphasis(std::vector<SideBySideRow>& rows) {
  for (auto& row : rows) {
    if (row.kind != RowKind::Changed || !row.left || !row.right) continue;
    row.left_segments = highlight_changed_words(*row.left, *row.right);
    row.right_segments = highlight_changed_words(*row.right, *row.left);
  }
}

std::vector<TextSegment> highlight_changed_words(std::string_view this_side, std::string_view other_side) {
  // Words are characters: a line with invalid bytes is marked as the text it is shown as.
  if (!text::is_utf8(this_side) || !text::is_utf8(other_side)) {
    return highlight_changed_words(text::lossy(this_side), text::lossy(other_side));
  }
  const auto other_tokens = tokenize(other_side);
  const auto tokens = tokenize(this_side);
  const EditScript script = edit_script(other_tokens, tokens);

  std::vector<IndexRange> kept;
  std::size_t changed = 0;
  for (const auto& region : changed_regions(script)) {
    if (region.new_range.empty()) continue;
    kept.push_back(region.new_range);
    changed += region.new_range.size();
  }
  if (changed == 0 || changed >= tokens.size()) return {TextSegment{std::string(this_side), false}};

  std::vector<TextSegment> segments;
  const std::span<const std::string_view> all(tokens);
  std::size_t e = 0;
  for (const auto& range : kept) {
    if (e < range.start) segments.push_back({joined(all.subspan(e, range.start - e)), false});
    segments.push_back({joined(all.subspan(range.start, range.size())), true});
    e = range.end;
  }
  if (e < tokens.size()) segments.push_back({joined(all.subspan(e)), false});
  return segments;
}

std::vector<std::string_view> tokenize(std::string_view text) {
  std::vector<std::string_view> tokens;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::int32_t start = 0;
  CharClass run = CharClass::Other;
  bool open = false;  // a word or space run is being gathered
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    const CharClass cls = classify(c);
    if (open && cls == run) continue;
    if (open) tokens.push_back(text.substr(std::size_t(start), std::size_t(at - start)));
    if (cls == CharClass::Other) {
      tokens.push_back(text.substr(std::size_t(at), std::size_t(i - at)));
      open = false;
    } else {
      start = at;
      run = cls;
      open = true;
    }
  }
  if (open) tokens.push_back(text.substr(std::size_t(start)));
  return tokens;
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
    const std::size_t end = b == rows ? b : (b > context ? b - context : 0);
    if (end > start && end - start >= minimum) ranges.emplace_back(start, end);
    a = b;
  }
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
  auto& fields = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
  fields.reserve(row.left_segments ? 7 : 5);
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
void to_json(Json& out, SideBySideRow&& row) { row_json(out, std::move(row)); }

}  // namespace git::diff
