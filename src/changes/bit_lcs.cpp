#include "changes/bit_lcs.hpp"

#include <algorithm>
#include <unordered_map>

namespace git::diff {
namespace {

using Id = std::uint32_t;
using Ids = std::span<const Id>;
using Word = std::uint64_t;
using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

constexpr Id kNone = ~Id{0};
// An item found this often among the columns keeps its match bits ready; a rarer one sets
// its few bits for its row and clears them after, so the table stays small however many
// distinct items there are.
constexpr std::uint32_t kKeptFrom = 16;

// The columns of the search (one list), with each item's match bits over them.
class Columns {
 public:
  Columns(Ids y, Id limit)
      : words_((y.size() + 63) / 64), start_(std::size_t(limit) + 1, 0), slot_(limit, kNone), scratch_(words_, 0) {
    for (Id id : y) ++start_[id + 1];
    for (std::size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
    positions_.resize(y.size());
    std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
    for (std::size_t j = 0; j < y.size(); ++j) positions_[next[y[j]]++] = static_cast<std::uint32_t>(j);
    std::uint32_t kept = 0;
    for (Id id = 0; id < limit; ++id) {
      if (start_[id + 1] - start_[id] >= kKeptFrom) slot_[id] = kept++;
    }
    table_.assign(std::size_t(kept) * words_, 0);
    for (Id id = 0; id < limit; ++id) {
      if (slot_[id] != kNone) set(table_.data() + std::size_t(slot_[id]) * words_, id);
    }
  }

  std::size_t words() const { return words_; }

  // Calls `row` with the match bits of `id`; not at all when no column holds that item, since
  // such a row leaves the bits as they were.
  template <typename Row>
  void with_matches(Id id, Row&& row) {
    if (start_[id] == start_[id + 1]) return;
    if (slot_[id] != kNone) return row(table_.data() + std::size_t(slot_[id]) * words_);
    set(scratch_.data(), id);
    row(scratch_.data());
    for (std::uint32_t k = start_[id]; k < start_[id + 1]; ++k) scratch_[positions_[k] / 64] = 0;
  }

 private:
  void set(Word* bits, Id id) const {
    for (std::uint32_t k = start_[id]; k < start_[id + 1]; ++k) {
      bits[positions_[k] / 64] |= Word{1} << (positions_[k] % 64);
    }
  }

  std::size_t words_;
  std::vector<std::uint32_t> start_;      // item -> first of its positions
  std::vector<std::uint32_t> positions_;  // the columns of each item in turn
  std::vector<std::uint32_t> slot_;       // item -> its row in table_, or kNone
  std::vector<Word> table_;
  std::vector<Word> scratch_;
};

// One row of the search (Hyyrö's bit-vector form): a zero bit j in `V` says the longest
// common run of the rows so far grows by one at column j. `V` starts all ones.
void advance(Word* __restrict V, const Word* __restrict matches, std::size_t words) {
  bool carry = false;
  for (std::size_t w = 0; w < words; ++w) {
    const Word v = V[w];
    const Word u = v & matches[w];
    Word sum;
    const bool first = __builtin_add_overflow(v, u, &sum);
    const bool second = __builtin_add_overflow(sum, Word{carry}, &sum);
    carry = first || second;
    V[w] = sum | (v & ~matches[w]);
  }
}

bool bit(const Word* V, std::size_t j) { return ((V[j / 64] >> (j % 64)) & 1) != 0; }

// The bits after every row of `x` over the columns `y`.
std::vector<Word> last_row(Ids x, Ids y, Id limit) {
  Columns columns(y, limit);
  std::vector<Word> V(columns.words(), ~Word{0});
  for (Id id : x) columns.with_matches(id, [&](const Word* m) { advance(V.data(), m, V.size()); });
  return V;
}

// The search's lists and what it needs of them throughout.
struct Search {
  Id limit;                // one past the largest item
  std::size_t table_words; // rows of bits kept whole up to this size
  Pairs& out;
};

void solve(Ids x, Ids y, std::uint32_t xo, std::uint32_t yo, Search& search);

// Every row's bits kept, then walked back from the end. From a cell, a one bit in its own row
// means the column adds nothing (the new item is left out); else the old item is left out when
// the row above also grows at that column, and the two items are paired otherwise.
void walk_back(Ids x, Ids y, std::uint32_t xo, std::uint32_t yo, Search& search) {
  Pairs& out = search.out;
  Columns columns(y, search.limit);
  const std::size_t words = columns.words();
  std::vector<Word> rows((x.size() + 1) * words, ~Word{0});
  for (std::size_t i = 0; i < x.size(); ++i) {
    Word* row = rows.data() + (i + 1) * words;
    std::copy_n(row - words, words, row);
    columns.with_matches(x[i], [&](const Word* m) { advance(row, m, words); });
  }
  const std::size_t first = out.size();
  std::size_t i = x.size(), j = y.size();
  while (i > 0 && j > 0) {
    if (bit(rows.data() + i * words, j - 1)) {
      --j;
      continue;
    }
    --i;
    if (!bit(rows.data() + i * words, j - 1)) continue;
    --j;
    out.emplace_back(xo + i, yo + j);
  }
  std::reverse(out.begin() + std::ptrdiff_t(first), out.end());
}

// Too many rows to keep: splits them in half, and the columns where the first half's longest
// run over the columns before and the second half's over the columns after add up to the most
// (the first such column).
void halve(Ids x, Ids y, std::uint32_t xo, std::uint32_t yo, Search& search) {
  const Id limit = search.limit;
  const std::size_t mid = x.size() / 2;
  const std::vector<Word> forward = last_row(x.first(mid), y, limit);
  std::vector<Id> x_back(x.rbegin(), x.rend() - std::ptrdiff_t(mid));
  std::vector<Id> y_back(y.rbegin(), y.rend());
  const std::vector<Word> backward = last_row(x_back, y_back, limit);

  const std::size_t m = y.size();
  // after[k]: the second half's run over the last k columns
  std::vector<std::uint32_t> after(m + 1, 0);
  for (std::size_t k = 0; k < m; ++k) after[k + 1] = after[k] + (bit(backward.data(), k) ? 0 : 1);
  std::size_t best = 0;
  std::uint32_t best_total = after[m];
  std::uint32_t before = 0;
  for (std::size_t j = 1; j <= m; ++j) {
    before += bit(forward.data(), j - 1) ? 0 : 1;
    if (before + after[m - j] > best_total) {
      best_total = before + after[m - j];
      best = j;
    }
  }
  solve(x.first(mid), y.first(best), xo, yo, search);
  solve(x.subspan(mid), y.subspan(best), xo + std::uint32_t(mid), yo + std::uint32_t(best), search);
}

void solve(Ids x, Ids y, std::uint32_t xo, std::uint32_t yo, Search& search) {
  Pairs& out = search.out;
  std::size_t p = 0;
  while (p < x.size() && p < y.size() && x[p] == y[p]) {
    out.emplace_back(xo + p, yo + p);
    ++p;
  }
  x = x.subspan(p), y = y.subspan(p);
  xo += std::uint32_t(p), yo += std::uint32_t(p);
  std::size_t s = 0;
  while (s < x.size() && s < y.size() && x[x.size() - 1 - s] == y[y.size() - 1 - s]) ++s;
  const Ids xm = x.first(x.size() - s), ym = y.first(y.size() - s);
  if (!xm.empty() && !ym.empty()) {
    if (xm.size() == 1 || xm.size() * ((ym.size() + 63) / 64) <= search.table_words) {
      walk_back(xm, ym, xo, yo, search);
    } else {
      halve(xm, ym, xo, yo, search);
    }
  }
  for (std::size_t t = 0; t < s; ++t) {
    out.emplace_back(xo + std::uint32_t(xm.size() + t), yo + std::uint32_t(ym.size() + t));
  }
}

}  // namespace

std::vector<std::pair<std::uint32_t, std::uint32_t>> longest_common_pairs(std::span<const std::uint32_t> old_ids,
                                                                        std::span<const std::uint32_t> new_ids,
                                                                        std::size_t table_words) {
  // Ids made dense, as the tables of items are indexed by them.
  std::unordered_map<Id, Id> dense;
  std::uint64_t largest = 0;
  for (Id id : old_ids) largest = std::max<std::uint64_t>(largest, id);
  for (Id id : new_ids) largest = std::max<std::uint64_t>(largest, id);
  const bool sparse = largest >= 4 * (old_ids.size() + new_ids.size());
  Id limit = sparse ? 0 : Id(largest + 1);
  auto dense_id = [&](Id id) { return sparse ? dense.try_emplace(id, Id(dense.size())).first->second : id; };
  std::vector<Id> a, b;
  a.reserve(old_ids.size());
  b.reserve(new_ids.size());
  for (Id id : old_ids) a.push_back(dense_id(id));
  for (Id id : new_ids) b.push_back(dense_id(id));
  if (sparse) limit = Id(dense.size());

  // An item that the other list lacks is in no common run: dropping it first changes no
  // longest run, and in a rewritten file it is most of the lines.
  std::vector<std::uint8_t> in_a(limit, 0), in_b(limit, 0);
  for (Id id : a) in_a[id] = 1;
  for (Id id : b) in_b[id] = 1;
  std::vector<Id> x, y;
  std::vector<std::uint32_t> x_at, y_at;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!in_b[a[i]]) continue;
    x.push_back(a[i]);
    x_at.push_back(std::uint32_t(i));
  }
  for (std::size_t j = 0; j < b.size(); ++j) {
    if (!in_a[b[j]]) continue;
    y.push_back(b[j]);
    y_at.push_back(std::uint32_t(j));
  }

  Pairs pairs;
  Search search{limit, table_words, pairs};
  solve(x, y, 0, 0, search);
  for (auto& [i, j] : pairs) i = x_at[i], j = y_at[j];
  return pairs;
}

}  // namespace git::diff
