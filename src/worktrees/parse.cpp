// The pure reader of `git worktree list --porcelain -z`; the reads that run git are in
// worktrees.cpp.
#include <optional>
#include <string>
#include <utility>

#include "worktrees/list.hpp"
#include "base/text.hpp"

namespace git::worktrees {

// Splits the output at NUL bytes and gathers fields into `current`; an empty field or the end of
// input closes the record through `finish`. Unknown keys, such as `detached`, are skipped but
// still open a record.
std::vector<Worktree> parse_worktree_list(std::string_view raw) {
  std::vector<Worktree> out;
  std::size_t number = 0;
  Worktree current;
  bool in_record = false;
  const auto finish = [&] {
    if (!in_record) return;
    // A record without a path is dropped below yet still counted, so the second record never
    // becomes main in its place.
    current.is_main = number == 0;
    ++number;
    if (!current.path.empty()) out.push_back(std::move(current));
    current = Worktree{};
    in_record = false;
  };
  std::size_t start = 0;
  while (start <= raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string_view::npos) end = raw.size();
    const std::string_view entry = raw.substr(start, end - start);
    start = end + 1;
    // git ends every record with an empty field; a run of them makes no record.
    if (entry.empty()) {
      finish();
      continue;
    }
    in_record = true;
    const std::string line = text::lossy(entry);
    const std::size_t space = line.find(' ');
    // Without a space `space` is npos and the key is the whole field: "bare" has no value, "locked
    // on usb" gives "locked" and "on usb".
    const std::string key = line.substr(0, space);
    const std::optional<std::string> value =
        space == std::string::npos ? std::nullopt : std::optional<std::string>(line.substr(space + 1));
    if (key == "worktree") {
      current.path = value.value_or("");
    } else if (key == "HEAD") {
      current.head = value.value_or("");
    } else if (key == "branch") {
      if (!value) {
        current.branch.reset();
      } else {
        constexpr std::string_view heads = "refs/heads/";
        current.branch = value->starts_with(heads) ? value->substr(heads.size()) : *value;
      }
    } else if (key == "locked") {
      current.is_locked = true;
      current.lock_reason = value;
    } else if (key == "prunable") {
      current.is_prunable = true;
    } else if (key == "bare") {
      current.is_bare = true;
    }
  }
  // Closes a last record that no empty field followed; otherwise does nothing.
  finish();
  return out;
}

}  // namespace git::worktrees
