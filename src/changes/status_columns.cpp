/*
 * Packs a status list into columns by front-coding the paths, and keeps the staged paths of recent
 * snapshots for a later request to name by number. The packing keeps no state between calls; each
 * path is measured against the one before it, so the list's order is part of the encoding. The
 * held lists are shared by the whole process behind one mutex: hold_staged_paths files a list
 * under a new number, and held_staged_paths needs that number and the same root to find it.
 */
#include "changes/status_columns.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "base/utf16.hpp"

namespace git::status {
namespace {

// git's status letters, in ChangeKind's order.
constexpr std::array<char, 10> change_letters{'.', 'M', 'A', 'D', 'R', 'C', 'T', 'U', '?', '!'};

// A path as the reader will hold it: valid UTF-8.
std::string_view readable(const std::string& path, std::string& replaced) {
  // The result views either `path` or `replaced`, so both must outlive it.
  if (text::is_utf8(path)) return path;
  replaced = text::lossy(path);
  return replaced;
}

// The bytes `path` shares with `before`, cut back to the start of a character.
std::size_t shared_bytes(std::string_view before, std::string_view path) {
  // Bytes can match halfway into a character: "é" (C3 A9) and "è" (C3 A8) share C3, and the step
  // back brings n from 1 to 0. Without it, the rest would start inside a character.
  std::size_t n = 0;
  const std::size_t most = std::min(before.size(), path.size());
  while (n < most && before[n] == path[n]) ++n;
  while (n > 0 && n < path.size() && (static_cast<unsigned char>(path[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

StatusColumns status_columns(const std::vector<FileStatus>& statuses) {
  StatusColumns out;
  out.kinds.reserve(statuses.size() * 4);
  out.shared.reserve(statuses.size());
  out.lengths.reserve(statuses.size());
  std::string before;
  for (const auto& status : statuses) {
    out.kinds += change_letters[static_cast<std::size_t>(status.index_change)];
    out.kinds += change_letters[static_cast<std::size_t>(status.worktree_change)];
    // The enumerator's value is added to '1', so BothModified (0) gives '1' and DeletedByThem (6)
    // gives '7'.
    out.kinds += status.conflict ? static_cast<char>('1' + static_cast<int>(*status.conflict)) : '.';
    out.kinds += status.original_path ? 'o' : '.';
    std::string replaced;
    const std::string_view path = readable(status.path, replaced);
    // After "src/a.cpp", the path "src/b.cpp" shares 4 and adds "b.cpp", length 5.
    const std::size_t same = shared_bytes(before, path);
    out.shared.push_back(text::utf16_units(path.substr(0, same)));
    out.lengths.push_back(text::utf16_units(path.substr(same)));
    out.paths.append(path.substr(same));
    // Copied, since `path` may view `replaced`, which ends with this turn of the loop.
    before.assign(path);
    if (status.original_path) {
      std::string replaced_original;
      const std::string_view original = readable(*status.original_path, replaced_original);
      out.original_lengths.push_back(text::utf16_units(original));
      out.originals.append(original);
    }
  }
  return out;
}

namespace {

struct Held {
  std::string root;
  std::uint64_t number = 0;
  std::vector<std::string> paths;
};

// A few windows' worth: each a window's last snapshot of its commit target.
constexpr std::size_t kept = 4;

// Guards both the list and the counter below.
std::mutex held_mutex;
std::deque<Held> held_lists;
std::uint64_t last_number = 0;

}  // namespace

std::uint64_t hold_staged_paths(std::string root, const std::vector<FileStatus>& statuses) {
  Held held{std::move(root), 0, {}};
  for (const auto& status : statuses) {
    if (status.index_change != ChangeKind::Unmodified && status.index_change != ChangeKind::Untracked) {
      held.paths.push_back(status.path);
    }
  }
  // Taken only once the paths are gathered, so other callers don't wait for that loop.
  std::lock_guard lock(held_mutex);
  held.number = ++last_number;
  // Each root keeps one list, so a new snapshot makes the root's earlier number unknown. Dropping
  // it first also spares another root's list from the eviction below, which removes the oldest.
  std::erase_if(held_lists, [&](const Held& one) { return one.root == held.root; });
  if (held_lists.size() >= kept) held_lists.pop_front();
  held_lists.push_back(std::move(held));
  return held_lists.back().number;
}

std::optional<std::vector<std::string>> held_staged_paths(std::string_view root, std::uint64_t held) {
  std::lock_guard lock(held_mutex);
  for (const auto& one : held_lists) {
    // Returns a copy, because the entry may be dropped once the lock is released.
    if (one.number == held && one.root == root) return one.paths;
  }
  return std::nullopt;
}

}  // namespace git::status
