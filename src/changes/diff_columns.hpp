// A file diff's rows as columns: a letter per row and the changed words of every changed
// row, for answers whose readers rebuild the rows themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "changes/diff.hpp"

namespace git::diff {

struct ColumnRows {
  std::string kinds;                                           // a letter per row: u, c, a, r
  std::vector<std::uint32_t> marks;                            // per changed row, as append_changed_word_units writes them
  std::vector<std::pair<std::size_t, std::size_t>> collapsed;  // as collapsible_ranges gives them
  std::string steps;  // the script the rows come from, a letter per step (see script_of_steps)
};

ColumnRows column_rows(std::span<const std::string_view> old_lines, std::span<const std::string_view> new_lines);

}  // namespace git::diff
