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
    auto words = highlight_changed_row(*row.left, *row.right);
    row.left_segments = std::move(words.left);
    row.right_segments = std::move(words.right);
  }
}

namespace {

// The new ranges of a token script's changed regions, or none when nothing or everything
// changed: a line with nothing marked and one with everything marked both read as plain.
std::vector<IndexRange> kept_ranges(const EditScript& script, std::size_t tokens) {
  std::vector<IndexRange> kept;
  std::size_t changed = 0;
  for (const auto& region : changed_regions(script)) {
    if (region.new_range.empty()) continue;
    kept.push_back(region.new_range);
    changed += region.new_range.size();
  }
  if (changed == 0 || changed >= tokens) kept.clear();
  return kept;
}

std::vector<TextSegment> segments_of(std::string_view text, std::span<const std::string_view> tokens,
                                     const std::vector<IndexRange>& kept) {
  if (kept.empty()) return {TextSegment{std::string(text), false}};
  std::vector<TextSegment> segments;
  std::size_t e = 0;
  for (const auto& range : kept) {
    if (e < range.start) segments.push_back({joined(tokens.subspan(e, range.start - e)), false});
    segments.push_back({joined(tokens.subspan(range.start, range.size())), true});
    e = range.end;
  }
  if (e < tokens.size()) segments.push_back({joined(tokens.subspan(e)), false});
  return segments;
}

// One changed row's words, both sides: `use(left, left tokens, left kept, right, right
// tokens, right kept)`. Each text is tokenized once and the two scripts share one interning.
template <typename Use>
auto with_row_words(std::string_view left, std::string_view right, Use&& use) {
  // Words are characters: a line with invalid bytes is marked as the text it is shown as.
  std::string shown_left, shown_right;
  if (!text::is_utf8(left) || !text::is_utf8(right)) {
    shown_left = text::lossy(left);
    shown_right = text::lossy(right);
    left = shown_left;
    right = shown_right;
  }
  const auto left_tokens = tokenize(left);
  const auto right_tokens = tokenize(right);
  const auto [to_right, to_left] = edit_scripts_both_ways(left_tokens, right_tokens);
  return use(left, left_tokens, kept_ranges(to_left, left_tokens.size()), right, right_tokens,
             kept_ranges(to_right, right_tokens.size()));
}

// UTF-16 code units of valid UTF-8: one per character, two for those past U+FFFF.
std::uint32_t code_units(std::string_view text) {
  std::uint32_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    units += (byte & 0xC0) != 0x80;
    units += byte >= 0xF0;
  }
  return units;
}

std::vector<std::uint32_t> marks_of(std::span<const std::string_view> tokens, const std::vector<IndexRange>& kept) {
  std::vector<std::uint32_t> marks;
  marks.reserve(2 * kept.size());
  std::uint32_t at = 0;
  std::size_t token = 0;
  for (const auto& range : kept) {
    for (; token < range.start; ++token) at += code_units(tokens[token]);
    marks.push_back(at);
    for (; token < range.end; ++token) at += code_units(tokens[token]);
    marks.push_back(at);
  }
  return marks;
}

}  // namespace

std::vector<TextSegment> highlight_changed_words(std::string_view this_side, std::string_view other_side) {
  // Words are characters: a line with invalid bytes is marked as the text it is shown as.
  if (!text::is_utf8(this_side) || !text::is_utf8(other_side)) {
    return highlight_changed_words(text::lossy(this_side), text::lossy(other_side));
  }
  const auto other_tokens = tokenize(other_side);
  const auto tokens = tokenize(this_side);
  return segments_of(this_side, tokens, kept_ranges(edit_script(other_tokens, tokens), tokens.size()));
}

RowWords highlight_changed_row(std::string_view left, std::string_view right) {
  return with_row_words(left, right, [](std::string_view l, const auto& lt, const auto& lk, std::string_view r,
                                        const auto& rt, const auto& rk) {
    return RowWords{segments_of(l, lt, lk), segments_of(r, rt, rk)};
  });
}

WordMarks changed_word_units(std::string_view left, std::string_view right) {
  return with_row_words(left, right, [](std::string_view, const auto& lt, const auto& lk, std::string_view,
                                        const auto& rt, const auto& rk) {
    return WordMarks{marks_of(lt, lk), marks_of(rt, rk)};
  });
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
