/*
 * Builds sample file diffs and branch changes and returns them as JSON, each with a label and a
 * type name. The same two lists of lines go through both diff builders: one result is converted to
 * JSON directly, the other is parsed back from the JSON text it was written as.
 */
#include "support/encoding_samples.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "changes/commands.hpp"
#include "changes/status.hpp"

namespace encoding_samples {

std::vector<Sample> changes() {
  using Json = nlohmann::ordered_json;
  using git::status::ChangeKind;
  using git::status::ConflictKind;
  // A changed line (word marks on both sides), an added and a removed line, and a long
  // unchanged run that folds.
  std::vector<std::string> old_lines{"one", "two three", "gone"};
  std::vector<std::string> new_lines{"one", "two four", "new"};
  for (int i = 0; i < 20; ++i) {
    old_lines.push_back("same " + std::to_string(i));
    new_lines.push_back("same " + std::to_string(i));
  }
  // Leaves 24 new lines against 23 old ones, so the last has no old line to pair with.
  new_lines.push_back("added");
  const auto diff = commands::build_file_diff("a.txt", old_lines, new_lines, false, {false, true});
  // The views point into the strings of old_lines and new_lines, so neither list may change until
  // encoded_file_diff has read them.
  const std::vector<std::string_view> old_views(old_lines.begin(), old_lines.end());
  const std::vector<std::string_view> new_views(new_lines.begin(), new_lines.end());
  const auto written = commands::encoded_file_diff("a.txt", old_views, new_views, false, {true, false});
  git::status::FileStatus conflicted{"c.txt", std::nullopt, ChangeKind::Unmerged, ChangeKind::Unmerged,
                                     ConflictKind::BothModified};
  git::status::FileStatus renamed{"b.txt", "a.txt", ChangeKind::Renamed, ChangeKind::Unmodified, std::nullopt};
  return {
      {"file diff", "FileDiff", Json(diff)},
      {"file diff written row by row", "FileDiff", Json::parse(written)},
      {"binary file diff", "FileDiff", Json(commands::build_file_diff("b.bin", std::vector<std::string>{}, std::vector<std::string>{}, true))},
      {"branch changes", "BranchChanges",
       Json(commands::BranchChanges{"abc123", {conflicted, renamed}, "origin/main", false})},
  };
}

}  // namespace encoding_samples
