// A file diff's answer with its rows as columns, for readers that rebuild rows themselves.
#include <algorithm>
#include <atomic>
#include <thread>

#include "base/text.hpp"
#include "changes/commands.hpp"
#include "changes/diff.hpp"
#include "commands/json_writer.hpp"

namespace commands {
namespace {

char kind_letter(git::diff::RowKind kind) {
  switch (kind) {
    case git::diff::RowKind::Unchanged: return 'u';
    case git::diff::RowKind::Changed: return 'c';
    case git::diff::RowKind::Added: return 'a';
    case git::diff::RowKind::Removed: return 'r';
  }
  return 'u';
}

// One side's lines joined by line feeds, inside one JSON string.
void put_column(JsonWriter& out, std::span<const std::string_view> lines) {
  out.raw('"');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.raw("\\n");
    out.string_part(lines[i]);
  }
  out.raw('"');
}

// The changed words of every changed row. Rows are independent, and a file whose every
// line changed has as many rows to mark as lines: they are shared among a few threads.
std::vector<git::diff::WordMarks> word_marks(std::span<const std::string_view> old_lines,
                                             std::span<const std::string_view> new_lines,
                                             const std::vector<std::pair<std::size_t, std::size_t>>& pairs) {
  std::vector<git::diff::WordMarks> marks(pairs.size());
  std::atomic<std::size_t> next = 0;
  constexpr std::size_t kBatch = 256;
  const auto work = [&] {
    for (;;) {
      const std::size_t from = next.fetch_add(kBatch);
      if (from >= pairs.size()) return;
      const std::size_t to = std::min(pairs.size(), from + kBatch);
      for (std::size_t i = from; i < to; ++i) {
        marks[i] = git::diff::changed_word_units(old_lines[pairs[i].first], new_lines[pairs[i].second]);
      }
    }
  };
  const std::size_t helpers = pairs.size() < 2 * kBatch ? 0 : std::min<std::size_t>(3, pairs.size() / kBatch);
  std::vector<std::jthread> threads;
  threads.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
  work();
  return marks;
}

void put_marks(JsonWriter& out, const std::vector<std::uint32_t>& marks, bool& first) {
  out.raw(first ? "" : ",");
  first = false;
  out.number(marks.size() / 2);
  for (const std::uint32_t mark : marks) {
    out.raw(',');
    out.number(mark);
  }
}

}  // namespace

std::string encoded_file_diff_columns(std::string_view path, std::span<const std::string_view> old_lines,
                                      std::span<const std::string_view> new_lines, bool is_binary,
                                      FinalNewlines newlines) {
  if (is_binary) old_lines = new_lines = {};
  std::size_t texts = path.size();
  for (const auto lines : {old_lines, new_lines}) {
    for (const std::string_view line : lines) texts += line.size() + 1;
  }
  JsonWriter out(256 + texts + texts / 8 + 2 * std::max(old_lines.size(), new_lines.size()));
  out.raw("{\"path\":");
  out.string(path);
  out.raw(",\"rows\":{\"kinds\":\"");
  std::vector<bool> changed;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  if (!is_binary) {
    const git::diff::EditScript script = git::diff::edit_script(old_lines, new_lines);
    changed.reserve(std::max(old_lines.size(), new_lines.size()));
    git::diff::for_each_row(script, [&](git::diff::RowKind kind, std::optional<std::size_t> old_index,
                                        std::optional<std::size_t> new_index) {
      out.raw(kind_letter(kind));
      changed.push_back(kind != git::diff::RowKind::Unchanged);
      if (kind == git::diff::RowKind::Changed) pairs.emplace_back(*old_index, *new_index);
    });
  }
  out.raw("\",\"left\":");
  put_column(out, old_lines);
  out.raw(",\"right\":");
  put_column(out, new_lines);
  out.raw(",\"marks\":[");
  bool first = true;
  for (const auto& row : word_marks(old_lines, new_lines, pairs)) {
    put_marks(out, row.left, first);
    put_marks(out, row.right, first);
  }
  out.raw("]},\"collapsed\":[");
  const auto collapsed = git::diff::collapsible_ranges(changed, 3, 8);
  for (std::size_t i = 0; i < collapsed.size(); ++i) {
    out.raw(i == 0 ? "[" : ",[");
    out.number(collapsed[i].first);
    out.raw(',');
    out.number(collapsed[i].second);
    out.raw(']');
  }
  out.raw(is_binary ? "],\"isBinary\":true" : "],\"isBinary\":false");
  const bool left_missing = !is_binary && newlines.left_missing;
  const bool right_missing = !is_binary && newlines.right_missing;
  out.raw(left_missing ? ",\"leftLacksFinalNewline\":true" : ",\"leftLacksFinalNewline\":false");
  out.raw(right_missing ? ",\"rightLacksFinalNewline\":true}" : ",\"rightLacksFinalNewline\":false}");
  return out.take();
}

}  // namespace commands
