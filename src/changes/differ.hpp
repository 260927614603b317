#pragma once
// The line differ: the one comparison engine behind the side-by-side diff, the
// line-staging patches and the three-way merge chunks. Pure and deterministic:
// the same two lists always give the same edit script, step for step, so every
// consumer derives the same alignment. No state, no failure.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace git::diff {

// One step of an edit script. Indices are 0-based positions in the two whole
// lists given to edit_script (never in a sub-list). An index that a kind does
// not carry (the new index of a Delete, the old index of an Insert) is 0.
struct Edit {
  enum class Kind : std::uint8_t { Equal, Delete, Insert };

  Kind kind = Kind::Equal;
  std::size_t old_index = 0;
  std::size_t new_index = 0;

  static constexpr Edit equal(std::size_t old_index, std::size_t new_index) {
    return {Kind::Equal, old_index, new_index};
  }
  static constexpr Edit deletion(std::size_t old_index) { return {Kind::Delete, old_index, 0}; }
  static constexpr Edit insertion(std::size_t new_index) { return {Kind::Insert, 0, new_index}; }

  constexpr bool is_equal() const { return kind == Kind::Equal; }
  constexpr bool is_delete() const { return kind == Kind::Delete; }
  constexpr bool is_insert() const { return kind == Kind::Insert; }

  friend constexpr bool operator==(const Edit&, const Edit&) = default;
};

// Walks both lists from start to end: old indices of Equal/Delete steps are
// 0, 1, 2, ... each once; new indices of Equal/Insert steps likewise.
using EditScript = std::vector<Edit>;

// Half-open range [start, end) of item positions.
struct IndexRange {
  std::size_t start = 0;
  std::size_t end = 0;

  constexpr std::size_t size() const { return end - start; }
  constexpr bool empty() const { return end == start; }
  friend constexpr bool operator==(const IndexRange&, const IndexRange&) = default;
};

// The items of one maximal run of non-Equal steps. Either range may be empty: a
// pure insertion has an empty old range at the position where it stands.
struct ChangedRegion {
  IndexRange old_range;
  IndexRange new_range;

  friend constexpr bool operator==(const ChangedRegion&, const ChangedRegion&) = default;
};

// How line_edit_script compares lines. Every command passes Exact; the other two
// compare copies with trailing / all Unicode white space removed.
enum class WhitespaceHandling : std::uint8_t { Exact, IgnoreTrailing, IgnoreAll };

// A changed middle longer than this on either side is not searched whole: it is
// split at lines unique to both sides, and a piece still longer with no such
// line is answered as all-deleted then all-inserted.
inline constexpr std::size_t kMaxSearchedItems = 20000;

// The core on interned item ids: equal ids mean equal items. Every overload of
// edit_script reduces to this, so all item types give the same script shape.
EditScript edit_script_ids(std::span<const std::uint32_t> old_ids, std::span<const std::uint32_t> new_ids);

// The changed regions of edit_script_ids(old_ids, new_ids), each side's non-empty ranges on
// their own, without the script: a long line's word marks need only where its changes stand,
// and its script would be millions of steps.
struct ChangedRanges {
  std::vector<IndexRange> removed, inserted;
};
ChangedRanges changed_ranges(std::span<const std::uint32_t> old_ids, std::span<const std::uint32_t> new_ids);
// The same into `into`, whose lists keep their room from one call to the next.
void changed_ranges(std::span<const std::uint32_t> old_ids, std::span<const std::uint32_t> new_ids, ChangedRanges& into);

// The shortest edit script from `old_items` to `new_items` (items compared as
// exact byte strings: a trailing carriage return makes two lines differ).
EditScript edit_script(std::span<const std::string> old_items, std::span<const std::string> new_items);
EditScript edit_script(std::span<const std::string_view> old_items,
                       std::span<const std::string_view> new_items);

inline EditScript edit_script(const std::vector<std::string>& old_items,
                              const std::vector<std::string>& new_items) {
  return edit_script(std::span<const std::string>(old_items), std::span<const std::string>(new_items));
}
inline EditScript edit_script(const std::vector<std::string_view>& old_items,
                              const std::vector<std::string_view>& new_items) {
  return edit_script(std::span<const std::string_view>(old_items),
                     std::span<const std::string_view>(new_items));
}

// Any other item type with equality and std::hash: items are interned to ids
// first, so the script equals the one for the same lists of texts.
template <typename T>
requires std::equality_comparable<T> && requires(const T& t) { std::hash<T>{}(t); }
EditScript edit_script(std::span<const T> old_items, std::span<const T> new_items) {
  struct Hash {
    std::size_t operator()(const T* item) const { return std::hash<T>{}(*item); }
  };
  struct Same {
    bool operator()(const T* a, const T* b) const { return *a == *b; }
  };
  std::unordered_map<const T*, std::uint32_t, Hash, Same> ids;
  ids.reserve(old_items.size() + new_items.size());
  auto intern = [&](std::span<const T> items) {
    std::vector<std::uint32_t> out;
    out.reserve(items.size());
    for (const T& item : items) {
      auto [it, inserted] = ids.try_emplace(&item, static_cast<std::uint32_t>(ids.size()));
      out.push_back(it->second);
    }
    return out;
  };
  auto old_ids = intern(old_items);
  auto new_ids = intern(new_items);
  return edit_script_ids(old_ids, new_ids);
}
template <typename T>
EditScript edit_script(const std::vector<T>& old_items, const std::vector<T>& new_items) {
  return edit_script(std::span<const T>(old_items), std::span<const T>(new_items));
}

// edit_script(a, b) and edit_script(b, a) at once, step for step the same as each call:
// both lists' items are compared once, when interned, and two long lists are searched
// on two threads.
std::pair<EditScript, EditScript> edit_scripts_both_ways(std::span<const std::string_view> a,
                                                         std::span<const std::string_view> b);

// The script of two lists of lines under a whitespace handling. Indices refer
// equally to the original lines.
EditScript line_edit_script(std::span<const std::string> old_lines, std::span<const std::string> new_lines,
                            WhitespaceHandling whitespace = WhitespaceHandling::Exact);

// One region per maximal run of Delete/Insert steps, in script order. Regions
// are separated by at least one Equal step, so they never touch on either side.
std::vector<ChangedRegion> changed_regions(std::span<const Edit> script);

}  // namespace git::diff
