#include "changes/differ.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <optional>
#include <unordered_map>

#include "base/text.hpp"
#include "changes/bit_lcs.hpp"

namespace git::diff {
namespace {

using Id = std::uint32_t;
using Ids = std::span<const Id>;

// The steps go to `out`, anything with push_back(Edit): the script itself, or a reader that
// keeps only what it needs of it (a long line's word marks need only its insertions).
template <typename Out>
void emit_deletions(std::size_t from, std::size_t count, Out& out) {
  for (std::size_t i = 0; i < count; ++i) out.push_back(Edit::deletion(from + i));
}

template <typename Out>
void emit_insertions(std::size_t from, std::size_t count, Out& out) {
  for (std::size_t j = 0; j < count; ++j) out.push_back(Edit::insertion(from + j));
}

// Where the forward and backward searches met: from (xs, ys) to (xe, ye), local to the parts.
struct Region {
  std::size_t xs, ys, xe, ye;
};

// The middle-snake search of one divide step. The order of the passes, the choice
// of the step on ties and the origins reported are what make two runs agree step for
// step with every other consumer of the script, so they are kept exactly as they are.
// Middles are capped, so every coordinate fits in 32 bits. With `limit` below the number
// of cycles the two frontiers may need, the search gives up after that many.
//
// Two things keep the inner loop short without changing a single choice: the first and
// last diagonal of a cycle are steered by sentinels (a diagonal beyond the frontier is
// never read otherwise, and is written before it is next read), and the hit test runs
// only over the band of diagonals where the two searches can meet in this cycle.
std::optional<Region> middle_snake(const Id* __restrict A, std::int32_t N, const Id* __restrict B, std::int32_t M,
                                   std::int32_t limit) {
  const std::int32_t max = (N + M + 1) / 2;
  const std::int32_t delta = N - M;
  const bool odd = (delta & 1) != 0;
  const std::size_t width = static_cast<std::size_t>(2 * max + 3);
  // A long file's changed rows each search a few short token lists, on several threads at
  // once: the arrays are kept per thread rather than allocated per search.
  thread_local std::vector<std::int32_t> forward, backward;
  forward.assign(width, 0);
  backward.assign(width, 0);
  // Diagonal k lives at k + max + 1.
  std::int32_t* __restrict VF = forward.data() + max + 1;
  std::int32_t* __restrict VB = backward.data() + max + 1;
  const Id* __restrict A_end = A + N - 1;  // A_end[-u] is the u-th item from the end
  const Id* __restrict B_end = B + M - 1;
  constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();

  // Cycle 0: one diagonal each way, which starts from the untouched zeros.
  {
    std::int32_t x = 0;
    while (x < N && x < M && A[x] == B[x]) ++x;
    VF[0] = x;
    std::int32_t u = 0;
    while (u < N && u < M && A_end[-u] == B_end[-u]) ++u;
    VB[0] = u;
    if (!odd && delta == 0 && u + VF[0] >= N) {
      return Region{std::size_t(N - u), std::size_t(M - u), std::size_t(N), std::size_t(M)};
    }
  }

  Region found{};
  // One pass over diagonals [first, last] (same parity as the cycle), hit test or not.
  auto forward_pass = [&]<bool test>(std::int32_t first, std::int32_t last) {
    for (std::int32_t k = first; k <= last; k += 2) {
      std::int32_t from, x0, x;
      if (VF[k - 1] < VF[k + 1]) {
        from = k + 1;
        x0 = VF[k + 1];
        x = x0;
      } else {
        from = k - 1;
        x0 = VF[k - 1];
        x = x0 + 1;
      }
      std::int32_t y = x - k;
      while (x < N && y < M && A[x] == B[y]) ++x, ++y;
      VF[k] = x;
      if constexpr (test) {
        if (x + VB[delta - k] >= N) {
          found = {std::size_t(x0), std::size_t(x0 - from), std::size_t(x), std::size_t(y)};
          return true;
        }
      }
    }
    return false;
  };
  auto backward_pass = [&]<bool test>(std::int32_t first, std::int32_t last) {
    for (std::int32_t k = first; k <= last; k += 2) {
      std::int32_t from, u0, u;
      if (VB[k - 1] < VB[k + 1]) {
        from = k + 1;
        u0 = VB[k + 1];
        u = u0;
      } else {
        from = k - 1;
        u0 = VB[k - 1];
        u = u0 + 1;
      }
      std::int32_t v = u - k;
      while (u < N && v < M && A_end[-u] == B_end[-v]) ++u, ++v;
      VB[k] = u;
      if constexpr (test) {
        if (u + VF[delta - k] >= N) {
          found = {std::size_t(N - u), std::size_t(M - v), std::size_t(N - u0), std::size_t(M - (u0 - from))};
          return true;
        }
      }
    }
    return false;
  };
  // Runs diagonals -D..D in ascending order, testing only those within [low, high].
  auto cycle = [&](auto& pass, std::int32_t D, std::int32_t low, std::int32_t high) {
    // First tested diagonal on the cycle's parity, and last.
    std::int32_t first = std::max(low, -D);
    if (((first + D) & 1) != 0) ++first;
    std::int32_t last = std::min(high, D);
    if (((last + D) & 1) != 0) --last;
    if (first > last) return pass.template operator()<false>(-D, D);
    if (pass.template operator()<false>(-D, first - 2)) return true;
    if (pass.template operator()<true>(first, last)) return true;
    return pass.template operator()<false>(last + 2, D);
  };

  const std::int32_t last_cycle = std::min(max, limit);
  for (std::int32_t D = 1; D <= last_cycle; ++D) {
    // The first diagonal steps down from k+1, the last steps right from k-1.
    VF[-D - 1] = kLowest;
    VF[D + 1] = kLowest;
    const bool forward_hit = odd ? cycle(forward_pass, D, delta - (D - 1), delta + (D - 1))
                                 : forward_pass.template operator()<false>(-D, D);
    if (forward_hit) return found;
    VB[-D - 1] = kLowest;
    VB[D + 1] = kLowest;
    const bool backward_hit =
        odd ? backward_pass.template operator()<false>(-D, D) : cycle(backward_pass, D, delta - D, delta + D);
    if (backward_hit) return found;
  }
  if (last_cycle < max) return std::nullopt;
  // The two frontiers always meet by the last cycle; reaching here is a broken invariant.
  std::fprintf(stderr, "internal error: entered unreachable code: the frontiers did not meet in %d steps\n",
               max);
  std::abort();
}

constexpr std::int32_t kUnbounded = std::numeric_limits<std::int32_t>::max();

// Appends the steps from A to B, every index shifted by the offsets. The part before
// each region recurses; the part after it is handled by the loop. Only the first search
// is held to `limit`: when it gives up, nothing has been appended and the answer is false.
// The later searches' differences add up to no more than the first one's.
template <typename Out>
bool divide(const Id* A, std::size_t N, const Id* B, std::size_t M, std::size_t a, std::size_t b, Out& out,
            std::int32_t limit = kUnbounded) {
  for (;;) {
    if (N == 0) {
      emit_insertions(b, M, out);
      return true;
    }
    if (M == 0) {
      emit_deletions(a, N, out);
      return true;
    }

    const std::optional<Region> found = middle_snake(A, std::int32_t(N), B, std::int32_t(M), limit);
    if (!found) return false;
    limit = kUnbounded;
    const Region r = *found;
    divide(A, r.xs, B, r.ys, a, b, out);

    std::size_t x = r.xs, y = r.ys;
    while (x < r.xe && y < r.ye && A[x] == B[y]) {
      out.push_back(Edit::equal(a + x, b + y));
      ++x, ++y;
    }
    const std::size_t rx = r.xe - x, ry = r.ye - y;
    if (rx > ry) {
      out.push_back(Edit::deletion(a + x));
      ++x;
    } else if (ry > rx) {
      out.push_back(Edit::insertion(b + y));
      ++y;
    }
    while (x < r.xe && y < r.ye) {
      out.push_back(Edit::equal(a + x, b + y));
      ++x, ++y;
    }

    A += r.xe, N -= r.xe, a += r.xe;
    B += r.ye, M -= r.ye, b += r.ye;
  }
}

std::size_t common_prefix(Ids A, Ids B) {
  const std::size_t limit = std::min(A.size(), B.size());
  std::size_t p = 0;
  while (p < limit && A[p] == B[p]) ++p;
  return p;
}

std::size_t common_suffix(Ids A, Ids B, std::size_t prefix) {
  const std::size_t limit = std::min(A.size(), B.size()) - prefix;
  std::size_t s = 0;
  while (s < limit && A[A.size() - 1 - s] == B[B.size() - 1 - s]) ++s;
  return s;
}

template <typename Out>
void solve(Ids A, Ids B, std::size_t a, std::size_t b, Out& out);

// A middle past the search limit. Searching it whole would take time in the product
// of its size and its differences, and answering it all-deleted then all-inserted turns
// two small edits in a long generated file into one change the size of the file. So it
// is cut at lines that occur exactly once on each side, kept in an order both sides
// share (the longest increasing run of their positions), and each piece between two
// such anchors is diffed on its own, under the same limit.
template <typename Out>
void split_large_middle(Ids A, Ids B, std::size_t a, std::size_t b, Out& out) {
  struct Count {
    std::uint32_t in_old = 0, in_new = 0;
    std::uint32_t new_position = 0;
  };
  // Ids from interned texts are dense; ids given by a caller may not be, and are then
  // made dense first.
  std::vector<Id> dense_a, dense_b;
  Id limit = 0;
  for (Id id : A) limit = std::max(limit, id);
  for (Id id : B) limit = std::max(limit, id);
  const bool sparse = limit > 4 * (A.size() + B.size());
  if (sparse) {
    std::unordered_map<Id, Id> dense;
    auto remap = [&](Ids from, std::vector<Id>& to) {
      to.reserve(from.size());
      for (Id id : from) to.push_back(dense.try_emplace(id, static_cast<Id>(dense.size())).first->second);
    };
    remap(A, dense_a);
    remap(B, dense_b);
    limit = static_cast<Id>(dense.size());
  }
  const Ids a_ids = sparse ? Ids(dense_a) : A;
  const Ids b_ids = sparse ? Ids(dense_b) : B;
  std::vector<Count> counts(std::size_t(limit) + 1);
  for (Id id : a_ids) ++counts[id].in_old;
  for (std::size_t j = 0; j < b_ids.size(); ++j) {
    Count& c = counts[b_ids[j]];
    ++c.in_new;
    c.new_position = static_cast<std::uint32_t>(j);
  }

  // Candidates in old order, each with its new position.
  std::vector<std::pair<std::size_t, std::size_t>> candidates;
  for (std::size_t i = 0; i < a_ids.size(); ++i) {
    const Count& c = counts[a_ids[i]];
    if (c.in_old == 1 && c.in_new == 1) candidates.emplace_back(i, c.new_position);
  }

  // Longest strictly increasing run of new positions (patience sorting).
  std::vector<std::size_t> tails;  // candidate index ending the best run of each length
  std::vector<std::ptrdiff_t> previous(candidates.size(), -1);
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const std::size_t j = candidates[c].second;
    // most candidates extend the longest run: the search would end past the last tail anyway
    auto at = !tails.empty() && candidates[tails.back()].second < j
                  ? tails.end()
                  : std::lower_bound(tails.begin(), tails.end(), j, [&](std::size_t t, std::size_t value) {
                      return candidates[t].second < value;
                    });
    if (at != tails.begin()) previous[c] = std::ptrdiff_t(*(at - 1));
    if (at == tails.end()) {
      tails.push_back(c);
    } else {
      *at = c;
    }
  }
  if (tails.empty()) {
    emit_deletions(a, A.size(), out);
    emit_insertions(b, B.size(), out);
    return;
  }
  std::vector<std::pair<std::size_t, std::size_t>> anchors;
  for (std::ptrdiff_t c = std::ptrdiff_t(tails.back()); c >= 0; c = previous[std::size_t(c)]) {
    anchors.push_back(candidates[std::size_t(c)]);
  }
  std::reverse(anchors.begin(), anchors.end());

  std::size_t i = 0, j = 0;
  for (auto [ai, aj] : anchors) {
    solve(A.subspan(i, ai - i), B.subspan(j, aj - j), a + i, b + j, out);
    out.push_back(Edit::equal(a + ai, b + aj));
    i = ai + 1;
    j = aj + 1;
  }
  solve(A.subspan(i), B.subspan(j), a + i, b + j, out);
}

// The steps of a shortest script from the pairs of a longest common run: between two pairs,
// the old items left out, then the new ones.
template <typename Out>
void emit_pairs(std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs, std::size_t N, std::size_t M,
                std::size_t a, std::size_t b, Out& out) {
  std::size_t i = 0, j = 0;
  for (auto [pi, pj] : pairs) {
    emit_deletions(a + i, pi - i, out);
    emit_insertions(b + j, pj - j, out);
    out.push_back(Edit::equal(a + pi, b + pj));
    i = std::size_t(pi) + 1;
    j = std::size_t(pj) + 1;
  }
  emit_deletions(a + i, N - i, out);
  emit_insertions(b + j, M - j, out);
}

// Below this many cells (old items times new), the diagonal search runs to its end whatever
// the differences: its cost is at most the cells.
constexpr std::size_t kAlwaysSearchedCells = std::size_t{1} << 20;

// How many cycles the first diagonal search of a larger middle may take. Its cost grows with
// the square of the differences, while the search by columns costs the cells over 64 whatever
// they are, less the lines found on one side only: past this point (a heavily rewritten file)
// the columns are cheaper, and both give a shortest script.
std::int32_t cycle_limit(std::size_t N, std::size_t M) {
  if (N * M <= kAlwaysSearchedCells) return kUnbounded;
  return std::int32_t(std::sqrt(double(N) * double(M) / 512));
}

// The changed middle, prefix and suffix already stripped.
template <typename Out>
void middle(Ids A, Ids B, std::size_t a, std::size_t b, Out& out) {
  if (A.size() > kMaxSearchedItems || B.size() > kMaxSearchedItems) {
    return split_large_middle(A, B, a, b, out);
  }
  if (divide(A.data(), A.size(), B.data(), B.size(), a, b, out, cycle_limit(A.size(), B.size()))) return;
  emit_pairs(longest_common_pairs(A, B), A.size(), B.size(), a, b, out);
}

template <typename Out>
void solve(Ids A, Ids B, std::size_t a, std::size_t b, Out& out) {
  const std::size_t p = common_prefix(A, B);
  const std::size_t s = common_suffix(A, B, p);
  for (std::size_t t = 0; t < p; ++t) out.push_back(Edit::equal(a + t, b + t));
  middle(A.subspan(p, A.size() - p - s), B.subspan(p, B.size() - p - s), a + p, b + p, out);
  for (std::size_t t = 0; t < s; ++t) {
    out.push_back(Edit::equal(a + A.size() - s + t, b + B.size() - s + t));
  }
}

// Gives each distinct text a small id, in order of first appearance. Open addressing
// over one flat table: a long file interns without an allocation per line.
class Interner {
 public:
  explicit Interner(std::size_t expected) {
    std::size_t size = 16;
    while (size < expected + expected / 2) size *= 2;
    slots_.assign(size, Slot{});
    texts_.reserve(expected);
  }

  Id id(std::string_view text) {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.id_plus_one == 0) {
        slot = {tag, static_cast<Id>(texts_.size() + 1)};
        texts_.push_back(text);
        return slot.id_plus_one - 1;
      }
      if (slot.tag == tag && texts_[slot.id_plus_one - 1] == text) return slot.id_plus_one - 1;
    }
  }

 private:
  struct Slot {
    std::uint32_t tag = 0;  // high bits of the hash, to skip most full compares
    Id id_plus_one = 0;     // 0: empty
  };
  std::vector<Slot> slots_;
  std::vector<std::string_view> texts_;
};

// Texts are compared once, when interned; the search then compares ids. Only the
// middles are interned, the prefix and suffix having been stripped on the texts.
template <typename Text>
EditScript edit_script_of_texts(std::span<const Text> old_items, std::span<const Text> new_items) {
  const std::size_t n = old_items.size(), m = new_items.size();
  const std::size_t limit = std::min(n, m);
  std::size_t p = 0;
  while (p < limit && old_items[p] == new_items[p]) ++p;
  std::size_t s = 0;
  while (s < limit - p && old_items[n - 1 - s] == new_items[m - 1 - s]) ++s;

  EditScript out;
  out.reserve(n + m);
  for (std::size_t t = 0; t < p; ++t) out.push_back(Edit::equal(t, t));

  Interner ids((n - p - s) + (m - p - s));
  const auto old_middle = old_items.subspan(p, n - p - s);
  const auto new_middle = new_items.subspan(p, m - p - s);
  std::vector<Id> A;
  A.reserve(old_middle.size());
  // where each old text stands last: a new line found there tells where the next one may be
  std::vector<std::uint32_t> old_at;
  old_at.reserve(old_middle.size());
  for (std::size_t i = 0; i < old_middle.size(); ++i) {
    const Id id = ids.id(std::string_view(old_middle[i]));
    A.push_back(id);
    if (id == old_at.size()) old_at.push_back(0);
    old_at[id] = static_cast<std::uint32_t>(i);
  }
  // A new line is first compared with the old line after the last one it matched: in a long
  // file most lines stand in the same order on both sides, and this compare of neighbouring
  // texts costs far less than a look-up in the table. Equal texts get the same id either way.
  std::vector<Id> B;
  B.reserve(new_middle.size());
  std::size_t next = 0;
  for (const Text& item : new_middle) {
    const std::string_view text(item);
    if (next < old_middle.size() && std::string_view(old_middle[next]) == text) {
      B.push_back(A[next++]);
      continue;
    }
    const Id id = ids.id(text);
    B.push_back(id);
    if (id < old_at.size()) next = std::size_t{old_at[id]} + 1;
  }
  middle(A, B, p, p, out);

  for (std::size_t t = 0; t < s; ++t) out.push_back(Edit::equal(n - s + t, m - s + t));
  return out;
}

std::string normalised(const std::string& line, WhitespaceHandling whitespace) {
  if (whitespace == WhitespaceHandling::IgnoreTrailing) {
    const std::string_view trimmed = text::trim(line);
    // trim strips both ends; keep the leading part untouched.
    const std::size_t end = static_cast<std::size_t>(trimmed.data() - line.data()) + trimmed.size();
    return trimmed.empty() ? std::string() : line.substr(0, end);
  }
  std::string result;
  result.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    // Find the end of the next character, then keep it unless it is white space.
    std::size_t len = 1;
    const unsigned char lead = static_cast<unsigned char>(line[i]);
    if (lead >= 0xF0) {
      len = 4;
    } else if (lead >= 0xE0) {
      len = 3;
    } else if (lead >= 0xC0) {
      len = 2;
    }
    len = std::min(len, line.size() - i);
    const std::string_view character(line.data() + i, len);
    if (!text::has_white_space(character)) result.append(character);
    i += len;
  }
  return result;
}

}  // namespace

EditScript edit_script_ids(std::span<const std::uint32_t> old_ids, std::span<const std::uint32_t> new_ids) {
  EditScript out;
  out.reserve(old_ids.size() + new_ids.size());
  solve(old_ids, new_ids, 0, 0, out);
  return out;
}

namespace {

// Keeps of a script only its runs of deletions and of insertions. The deletions of one region
// are consecutive old indices, and an Equal step between two regions takes an old index, so a
// deletion that continues the last run is part of the same region; insertions likewise.
struct RegionRanges {
  ChangedRanges ranges;

  static void extend(std::vector<IndexRange>& runs, std::size_t index) {
    if (!runs.empty() && runs.back().end == index) {
      ++runs.back().end;
      return;
    }
    runs.push_back({index, index + 1});
  }

  void push_back(const Edit& step) {
    if (step.is_delete()) extend(ranges.removed, step.old_index);
    if (step.is_insert()) extend(ranges.inserted, step.new_index);
  }
};

}  // namespace

ChangedRanges changed_ranges(std::span<const std::uint32_t> old_ids, std::span<const std::uint32_t> new_ids) {
  ChangedRanges ranges;
  changed_ranges(old_ids, new_ids, ranges);
  return ranges;
}

void changed_ranges(std::span<const std::uint32_t> old_ids, std::span<const std::uint32_t> new_ids, ChangedRanges& into) {
  RegionRanges out;
  into.removed.clear();
  into.inserted.clear();
  out.ranges = std::move(into);
  solve(old_ids, new_ids, 0, 0, out);
  into = std::move(out.ranges);
}

EditScript edit_script(std::span<const std::string> old_items, std::span<const std::string> new_items) {
  return edit_script_of_texts(old_items, new_items);
}

std::pair<EditScript, EditScript> edit_scripts_both_ways(std::span<const std::string_view> a,
                                                         std::span<const std::string_view> b) {
  Interner ids(a.size() + b.size());
  auto intern = [&](std::span<const std::string_view> items) {
    std::vector<Id> result;
    result.reserve(items.size());
    for (const std::string_view item : items) result.push_back(ids.id(item));
    return result;
  };
  const std::vector<Id> A = intern(a);
  const std::vector<Id> B = intern(b);
  // A thread costs more than a short search saves.
  constexpr std::size_t kWorthAThread = 50000;
  if (A.size() + B.size() < kWorthAThread) return {edit_script_ids(A, B), edit_script_ids(B, A)};
  auto backwards = std::async(std::launch::async, [&] { return edit_script_ids(B, A); });
  EditScript forwards = edit_script_ids(A, B);
  return {std::move(forwards), backwards.get()};
}

EditScript edit_script(std::span<const std::string_view> old_items,
                       std::span<const std::string_view> new_items) {
  return edit_script_of_texts(old_items, new_items);
}

EditScript line_edit_script(std::span<const std::string> old_lines, std::span<const std::string> new_lines,
                            WhitespaceHandling whitespace) {
  if (whitespace == WhitespaceHandling::Exact) return edit_script(old_lines, new_lines);
  std::vector<std::string> old_copy, new_copy;
  old_copy.reserve(old_lines.size());
  new_copy.reserve(new_lines.size());
  for (const auto& line : old_lines) old_copy.push_back(normalised(line, whitespace));
  for (const auto& line : new_lines) new_copy.push_back(normalised(line, whitespace));
  return edit_script(old_copy, new_copy);
}

std::vector<ChangedRegion> changed_regions(std::span<const Edit> script) {
  std::vector<ChangedRegion> regions;
  std::size_t old_position = 0, new_position = 0;
  std::size_t k = 0;
  while (k < script.size()) {
    if (script[k].is_equal()) {
      old_position = script[k].old_index + 1;
      new_position = script[k].new_index + 1;
      ++k;
      continue;
    }
    ChangedRegion region{{old_position, old_position}, {new_position, new_position}};
    for (; k < script.size() && !script[k].is_equal(); ++k) {
      if (script[k].is_delete()) {
        region.old_range.end = script[k].old_index + 1;
      } else {
        region.new_range.end = script[k].new_index + 1;
      }
    }
    old_position = region.old_range.end;
    new_position = region.new_range.end;
    regions.push_back(region);
  }
  return regions;
}

}  // namespace git::diff
