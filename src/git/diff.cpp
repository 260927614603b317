/*
 * Turns two lists of lines into rows shown side by side, marks the changed words in paired lines,
 * finds the unchanged stretches that can be folded, and puts the result into JSON. There are two
 * routes: build_file_diff makes a FileDiff that to_json converts later, while encoded_file_diff
 * writes JSON text straight from the edit script without building rows. Both rely on for_each_row,
 * highlight_changed_words and collapsible_ranges. The field names, their order and the folding
 * limits are written out once per route, so a change to one has to be made in the other too.
 */
#include "git/diff.hpp"

#include <sys/mman.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "text.hpp"

namespace git::diff {
namespace {

// Word and Space characters gather into runs in tokenize; each Other character becomes a token of
// its own.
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
  // Beyond ASCII the Unicode properties decide. Numbers are asked for separately because many are
  // not alphabetic: a superscript two is a Word only through its number category.
  if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return CharClass::Space;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return CharClass::Word;
  const auto type = u_charType(c);
  if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) {
    return CharClass::Word;
  }
  return CharClass::Other;
}

// Tokens from tokenize are adjacent slices of one text, so joining a consecutive range gives back
// exactly the text it covers, white space included.
std::string joined(std::span<const std::string_view> tokens) {
  std::string out;
  for (auto token : tokens) out.append(token);
  return out;
}

}  // namespace

namespace {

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
    // Gathers everything up to the next Equal step before any row is shown, so it does not matter
    // how deletions and insertions alternate in between. Deletions 4 and 5 with insertion 7 give a
    // Changed row (4, 7) and then a Removed row (5, none).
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
      // j is below the longer list's size, so at least one index is set and no row is empty on
      // both sides.
      const RowKind kind = !old_index ? RowKind::Added : !new_index ? RowKind::Removed : RowKind::Changed;
      visit(kind, old_index, new_index);
    }
  }
}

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
  // A lower bound, since paired and equal lines share a row but the others do not: one removed
  // line, one equal line and one added line make three rows from lists of two.
  rows.reserve(std::max(old_lines.size(), new_lines.size()));
  for_each_row(script, [&](RowKind kind, std::optional<std::size_t> old_index, std::optional<std::size_t> new_index) {
    SideBySideRow& row = rows.emplace_back();
    if (old_index) {
      row.left = text(old_lines[*old_index]);
      // Indexes count from 0, the line numbers shown count from 1.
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
  // The script has to be finished before rows_of runs, because rows_of empties the strings that
  // the comparison reads. Afterwards only the indexes in the script are needed.
  const EditScript script = line_edit_script(old_lines, new_lines, whitespace);
  return rows_of<true>(script, old_lines, new_lines);
}

// Only Changed rows have two texts to compare. Other rows keep their segment lists unset, and the
// JSON then leaves those fields out. Each side is compared in its own call, with the roles
// swapped.
void add_word_level_emphasis(std::vector<SideBySideRow>& rows) {
  for (auto& row : rows) {
    if (row.kind != RowKind::Changed || !row.left || !row.right) continue;
    row.left_segments = highlight_changed_words(*row.left, *row.right);
    row.right_segments = highlight_changed_words(*row.right, *row.left);
  }
}

std::vector<TextSegment> highlight_changed_words(std::string_view this_side, std::string_view other_side) {
  const auto other_tokens = tokenize(other_side);
  const auto tokens = tokenize(this_side);
  // The other side plays the old text and this side the new one, so each region's new_range counts
  // tokens of this_side.
  const EditScript script = edit_script(other_tokens, tokens);

  std::vector<IndexRange> kept;
  std::size_t changed = 0;
  for (const auto& region : changed_regions(script)) {
    // Such a region is text that only the other side has; there is nothing here to mark, and the
    // call for the other side shows it.
    if (region.new_range.empty()) continue;
    kept.push_back(region.new_range);
    changed += region.new_range.size();
  }
  // A side with no change, or with every token changed, comes back as one plain segment. This also
  // covers an empty text, so the result is never an empty list.
  if (changed == 0 || changed >= tokens.size()) return {TextSegment{std::string(this_side), false}};

  std::vector<TextSegment> segments;
  const std::span<const std::string_view> all(tokens);
  // The first token not yet put into a segment. With ranges in ascending order the segments join
  // up to the whole line: if token 2 of "int x = 1;" is the only change, they are "int ", "x"
  // (emphasized) and " = 1;".
  std::size_t e = 0;
  for (const auto& range : kept) {
    if (e < range.start) segments.push_back({joined(all.subspan(e, range.start - e)), false});
    segments.push_back({joined(all.subspan(range.start, range.size())), true});
    e = range.end;
  }
  if (e < tokens.size()) segments.push_back({joined(all.subspan(e)), false});
  return segments;
}

// Cuts the text into runs of word characters, runs of white space and single other characters,
// with nothing dropped: "foo  bar(1)" gives "foo", "  ", "bar", "(", "1", ")". The tokens are
// views, so the text must outlive them.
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
    // Moves i past one whole character and sets c negative for an ill-formed sequence. The start
    // was saved in at because the slices below need it.
    U8_NEXT(bytes, i, length, c);
    const CharClass cls = classify(c);
    if (open && cls == run) continue;
    // A change of class ends the open run just before this character, and the run must be stored
    // first to keep the tokens in text order.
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
  // A run that reaches the end of the text meets no change of class, so it is stored here.
  if (open) tokens.push_back(text.substr(std::size_t(start)));
  return tokens;
}

// Returns half-open row ranges. With context 3, minimum 8 and 20 rows of which only row 15
// changed, the first run gives (0, 12): it touches the change only at its end. The second run,
// rows 16 to 19, shrinks to (19, 20) and is too short.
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
    // Guards the unsigned subtraction: a run that ends within the first context rows would
    // otherwise wrap round to a huge end.
    const std::size_t end = b == rows ? b : (b > context ? b - context : 0);
    // The order of the tests matters: when the context uses up the whole run, end - start would
    // wrap and pass the minimum.
    if (end > start && end - start >= minimum) ranges.emplace_back(start, end);
    a = b;
  }
  // With no change at all, the single range would hide every row, so nothing is folded.
  if (ranges.size() == 1 && ranges.front() == RowRange{0, rows}) ranges.clear();
  return ranges;
}

// kind_text holds the same words with their quotes for the direct writer; the two must agree.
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
    // value() on an expiring optional yields an expiring string, which moves into the JSON value;
    // on an lvalue it is copied.
    if (!value) return Json(nullptr);
    return Json(std::forward<decltype(value)>(value).value());
  };
  auto number = [](const std::optional<std::size_t>& value) { return value ? Json(*value) : Json(nullptr); };
  out = Json::object();
  // ordered_json keeps an object as a vector of pairs, and this reaches that vector. Appending to
  // it skips the check for an existing key, so each key may be added only once.
  auto& fields = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
  fields.reserve(row.left_segments ? 7 : 5);
  // Forwarding the row does not move it as a whole: only the member named here is taken, so the
  // later reads of right, the numbers and the kind still find their values.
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

namespace commands {

namespace {

template <typename Lines>
FileDiff file_diff_of(std::string path, Lines&& old_lines, Lines&& new_lines, bool is_binary) {
  FileDiff diff;
  diff.path = std::move(path);
  diff.is_binary = is_binary;
  // A binary file keeps only its path and the flag; rows and collapsed stay empty.
  if (is_binary) return diff;
  diff.rows = git::diff::side_by_side_rows(std::forward<Lines>(old_lines), std::forward<Lines>(new_lines));
  git::diff::add_word_level_emphasis(diff.rows);
  std::vector<bool> changed(diff.rows.size());
  for (std::size_t i = 0; i < diff.rows.size(); ++i) {
    changed[i] = diff.rows[i].kind != git::diff::RowKind::Unchanged;
  }
  // Keeps 3 rows beside a change and folds at least 8, so an unchanged run between two changes
  // needs 3 + 8 + 3 = 14 rows, and one at either end of the file 11. encoded_file_diff passes the
  // same numbers.
  diff.collapsed = git::diff::collapsible_ranges(changed, 3, 8);
  return diff;
}

template <typename Diff>
void file_diff_json(nlohmann::ordered_json& out, Diff&& diff) {
  out = nlohmann::ordered_json::object();
  // Reserved up front: growing an object copies its entries (their keys are const), and
  // one of them is the whole list of rows.
  out.get_ref<nlohmann::ordered_json::object_t&>().reserve(4);
  out["path"] = diff.path;
  auto& rows = out["rows"] = nlohmann::ordered_json::array();
  rows.template get_ref<nlohmann::ordered_json::array_t&>().reserve(diff.rows.size());
  for (auto& row : diff.rows) {
    nlohmann::ordered_json& json = rows.emplace_back();
    // For an lvalue, Diff&& collapses to an lvalue reference and the rows are copied. An expiring
    // diff gives up its texts row by row, so they are not held twice.
    if constexpr (std::is_rvalue_reference_v<Diff&&>) {
      git::diff::to_json(json, std::move(row));
    } else {
      git::diff::to_json(json, row);
    }
  }
  auto& collapsed = out["collapsed"] = nlohmann::ordered_json::array();
  // Two numbers in braces become a JSON array, so each range is written as [start, end] with end
  // exclusive.
  for (const auto& [start, end] : diff.collapsed) collapsed.push_back({start, end});
  out["isBinary"] = diff.is_binary;
}

}  // namespace

FileDiff build_file_diff(std::string path, std::span<const std::string> old_lines,
                         std::span<const std::string> new_lines, bool is_binary) {
  return file_diff_of(std::move(path), old_lines, new_lines, is_binary);
}

FileDiff build_file_diff(std::string path, std::vector<std::string>&& old_lines,
                         std::vector<std::string>&& new_lines, bool is_binary) {
  return file_diff_of(std::move(path), std::move(old_lines), std::move(new_lines), is_binary);
}

void to_json(nlohmann::ordered_json& out, const FileDiff& diff) { file_diff_json(out, diff); }
void to_json(nlohmann::ordered_json& out, FileDiff&& diff) { file_diff_json(out, std::move(diff)); }

namespace {

// Bytes a character takes beyond itself once escaped: quote, backslash and the control
// characters (short forms where JSON has them, else \u00xx); every other byte is copied.
constexpr std::array<std::uint8_t, 256> kEscapeExtra = [] {
  std::array<std::uint8_t, 256> extra{};
  for (int c = 0; c < 0x20; ++c) extra[c] = 5;
  for (const char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) extra[static_cast<unsigned char>(c)] = 1;
  return extra;
}();

// Appends JSON text to one buffer and keeps no track of structure: commas, brackets and keys are
// up to the caller. Only string() escapes; raw() copies its text as it stands.
class Writer {
 public:
  explicit Writer(std::size_t expected) {
    out_.reserve(expected);
    // A long file's answer is tens of megabytes written once from start to end: backed by
    // huge pages where the system offers them, it is a few faults instead of thousands.
    constexpr std::uintptr_t huge = 2u << 20;
    // Rounds the start up and the end down to multiples of 2 MiB, so the advice covers only whole
    // huge pages inside the buffer. A buffer from 5 to 9 MiB gives 6 to 8; a small one gives end
    // <= start and no call. The reserve has to come first, since growing later moves the buffer.
    const auto start = (reinterpret_cast<std::uintptr_t>(out_.data()) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(out_.data()) + out_.capacity()) & ~(huge - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // only advice
  }

  void raw(std::string_view text) { out_.append(text); }
  void raw(char c) { out_.push_back(c); }

  void number(std::size_t value) {
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
    // error code needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
  }

  void string(std::string_view text) {
    unsigned char high = 0;
    for (const char c : text) high |= static_cast<unsigned char>(c);  // no early exit: vectorised
    // The OR of all bytes has its top bit set only if some byte is not ASCII. Pure ASCII is valid
    // UTF-8 by definition and skips the full check. dump() writes its own quotes, hence the early
    // return.
    if ((high & 0x80) != 0 && !text::is_utf8(text)) {
      // Rare: the library's own replacement of invalid bytes, so the text stays identical.
      out_.append(nlohmann::ordered_json(std::string(text)).dump(-1, ' ', false,
                                                                 nlohmann::ordered_json::error_handler_t::replace));
      return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out_.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      // Plain bytes only extend the pending run, which is copied in one piece when an escape
      // interrupts it. For a"b that is a, then the escape, and the final append after the loop
      // brings b.
      if (kEscapeExtra[byte] == 0) continue;
      out_.append(text.data() + run, i - run);
      run = i + 1;
      switch (byte) {
        case '"': out_.append("\\\""); break;
        case '\\': out_.append("\\\\"); break;
        case '\b': out_.append("\\b"); break;
        case '\f': out_.append("\\f"); break;
        case '\n': out_.append("\\n"); break;
        case '\r': out_.append("\\r"); break;
        case '\t': out_.append("\\t"); break;
        default: {
          const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
          out_.append(escape, sizeof escape);
        }
      }
    }
    out_.append(text.data() + run, text.size() - run);
    out_.push_back('"');
  }

  void segments(const std::vector<git::diff::TextSegment>& segments) {
    raw('[');
    for (std::size_t i = 0; i < segments.size(); ++i) {
      raw(i == 0 ? "{\"text\":" : ",{\"text\":");
      string(segments[i].text);
      raw(segments[i].is_emphasized ? ",\"isEmphasized\":true}" : ",\"isEmphasized\":false}");
    }
    raw(']');
  }

  // Moves the buffer out, so this is the last call on a Writer.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string_view kind_text(git::diff::RowKind kind) {
  switch (kind) {
    case git::diff::RowKind::Unchanged: return "\"unchanged\"";
    case git::diff::RowKind::Changed: return "\"changed\"";
    case git::diff::RowKind::Added: return "\"added\"";
    case git::diff::RowKind::Removed: return "\"removed\"";
  }
  return "null";
}

}  // namespace

// Writes the answer in a single pass: each row goes out as the script is walked, and only one flag
// per row is kept, for the folding at the end. The views in both lists must stay valid for the
// whole call.
std::string encoded_file_diff(std::string_view path, std::span<const std::string_view> old_lines,
                              std::span<const std::string_view> new_lines, bool is_binary) {
  // Room for the whole text unless many characters need escapes: the buffer then never
  // grows (a copy of everything written so far), and reserved pages never written are
  // never touched.
  constexpr std::size_t row = 96;  // keys, numbers, kind, braces and commas
  std::size_t texts = path.size();
  for (const auto lines : {old_lines, new_lines}) {
    for (const std::string_view line : lines) texts += line.size();
  }
  // Each row shows at least one input line, so the two line counts together bound the number of
  // rows. Path aside, 1000 + 1000 lines of 40 bytes reserve 128 + 80000 + 10000 + 192000 = 282128
  // bytes.
  Writer out(is_binary ? 128 + texts : 128 + texts + texts / 8 + (old_lines.size() + new_lines.size()) * row);
  out.raw("{\"path\":");
  out.string(path);
  out.raw(",\"rows\":[");
  // One flag per row written. It stays empty for a binary file, so both rows and collapsed come
  // out as empty arrays.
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
        out.number(*index + 1);
      } else {
        out.raw("null");
      }
    };
    git::diff::for_each_row(script, [&](git::diff::RowKind kind, std::optional<std::size_t> old_index,
                                        std::optional<std::size_t> new_index) {
      // An empty list means this is the first row, which takes no comma; so it must be read before
      // the push_back below.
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
        // A Changed row has both indexes set by for_each_row, so neither needs a test before it is
        // dereferenced.
        const std::string_view left = old_lines[*old_index], right = new_lines[*new_index];
        out.raw(",\"leftSegments\":");
        out.segments(git::diff::highlight_changed_words(left, right));
        out.raw(",\"rightSegments\":");
        out.segments(git::diff::highlight_changed_words(right, left));
      }
      out.raw('}');
    });
  }
  out.raw("],\"collapsed\":[");
  // Has to wait until the last row is written, since a run's end and the all-unchanged case are
  // known only then.
  const auto collapsed = git::diff::collapsible_ranges(changed, 3, 8);
  for (std::size_t i = 0; i < collapsed.size(); ++i) {
    out.raw(i == 0 ? "[" : ",[");
    out.number(collapsed[i].first);
    out.raw(',');
    out.number(collapsed[i].second);
    out.raw(']');
  }
  out.raw(is_binary ? "],\"isBinary\":true}" : "],\"isBinary\":false}");
  return out.take();
}

}  // namespace commands
