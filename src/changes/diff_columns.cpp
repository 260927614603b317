// A file diff's rows as columns, for readers that rebuild rows themselves.
#include "changes/diff_columns.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace git::diff {
namespace {

char kind_letter(RowKind kind) {
  switch (kind) {
    case RowKind::Unchanged: return 'u';
    case RowKind::Changed: return 'c';
    case RowKind::Added: return 'a';
    case RowKind::Removed: return 'r';
  }
  return 'u';
}

// The changed words of every changed row. Rows are independent, and a file whose every
// line changed has as many rows to mark as lines: they are shared among a few threads, each
// batch's marks written into one list of its own.
std::vector<std::uint32_t> word_marks(std::span<const std::string_view> old_lines,
                                      std::span<const std::string_view> new_lines,
                                      const std::vector<std::pair<std::size_t, std::size_t>>& pairs) {
  constexpr std::size_t kBatch = 256;
  std::vector<std::vector<std::uint32_t>> batches((pairs.size() + kBatch - 1) / kBatch);
  std::atomic<std::size_t> next = 0;
  const auto work = [&] {
    for (;;) {
      const std::size_t batch = next.fetch_add(1);
      if (batch >= batches.size()) return;
      const std::size_t from = batch * kBatch;
      const std::size_t to = std::min(pairs.size(), from + kBatch);
      std::vector<std::uint32_t>& marks = batches[batch];
      marks.reserve(8 * (to - from));
      for (std::size_t i = from; i < to; ++i) {
        append_changed_word_units(old_lines[pairs[i].first], new_lines[pairs[i].second], marks);
      }
    }
  };
  const std::size_t helpers = pairs.size() < 2 * kBatch ? 0 : std::min<std::size_t>(3, pairs.size() / kBatch);
  {
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
    work();
  }
  if (batches.size() == 1) return std::move(batches.front());
  std::size_t total = 0;
  for (const auto& batch : batches) total += batch.size();
  std::vector<std::uint32_t> marks;
  marks.reserve(total);
  for (const auto& batch : batches) marks.insert(marks.end(), batch.begin(), batch.end());
  return marks;
}

}  // namespace

ColumnRows column_rows(std::span<const std::string_view> old_lines, std::span<const std::string_view> new_lines) {
  ColumnRows out;
  const EditScript script = edit_script(old_lines, new_lines);
  out.steps = steps_of(script);
  std::vector<bool> changed;
  changed.reserve(std::max(old_lines.size(), new_lines.size()));
  out.kinds.reserve(changed.capacity());
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for_each_row(script, [&](RowKind kind, std::optional<std::size_t> old_index, std::optional<std::size_t> new_index) {
    out.kinds.push_back(kind_letter(kind));
    changed.push_back(kind != RowKind::Unchanged);
    if (kind == RowKind::Changed) pairs.emplace_back(*old_index, *new_index);
  });
  out.marks = word_marks(old_lines, new_lines, pairs);
  out.collapsed = collapsible_ranges(changed, 3, 8);
  return out;
}

}  // namespace git::diff
