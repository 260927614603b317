/*
 * Counts, for many tips in one pass over the text of a commit walk, the commits each has beyond a
 * trunk and the trunk's commits it lacks. read_walk turns the lines into a Graph,
 * topological_order puts children before parents, and count_from_walk hands bit sets of reaching
 * tips down that order, adding them to two Counters. The Graph's names are views into the walk
 * text, which must outlive it. A separate check tells from git's version line whether it is 2.41
 * or newer.
 */
#include "branches/ahead_behind.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

namespace git::overview {
namespace {

constexpr std::uint32_t none = UINT32_MAX;

// Object names are hexadecimal digests: sixteen of their characters are already well mixed.
struct NameHash {
  // The two loads read 16 bytes, so a shorter name must go to the standard hash. Names alike in
  // those bytes merely collide; the map still compares them whole.
  std::size_t operator()(std::string_view name) const {
    if (name.size() < 16) return std::hash<std::string_view>{}(name);
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, name.data(), 8);
    std::memcpy(&b, name.data() + 8, 8);
    return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull) ^ (b + (a >> 29)));
  }
};

// Counts kept bit-sliced: plane p holds bit p of every tip's count, so adding one word of
// tips costs a few word operations instead of one increment per tip.
class Counters {
 public:
  explicit Counters(std::size_t words) : words_(words), planes_(32 * words, 0) {}

  // Adds one to the count of each tip set in `bits`: XOR flips the plane, AND is the carry into
  // the next. A tip at 1 has plane 0 set; adding it again clears that and sets plane 1, which
  // reads as 2.
  void add(std::size_t word, std::uint64_t bits) {
    for (std::size_t plane = 0; bits != 0 && plane < 32; ++plane) {
      std::uint64_t& slot = planes_[plane * words_ + word];
      const std::uint64_t carry = slot & bits;
      slot ^= bits;
      bits = carry;
    }
  }

  std::uint32_t value(std::size_t tip) const {
    std::uint32_t total = 0;
    for (std::size_t plane = 0; plane < 32; ++plane) {
      total |= static_cast<std::uint32_t>((planes_[plane * words_ + tip / 64] >> (tip % 64)) & 1u) << plane;
    }
    return total;
  }

 private:
  std::size_t words_;
  std::vector<std::uint64_t> planes_;
};

// The commit graph as the walk printed it: dense ids, each listed commit's parents.
struct Graph {
  std::unordered_map<std::string_view, std::uint32_t, NameHash> ids;
  std::vector<std::uint32_t> parent_begin;  // per id; none for an id seen only as a parent
  std::vector<std::uint32_t> parent_count;
  std::vector<std::uint32_t> parents;

  // A new id is the arrays' current length and both grow with it, so ids stay dense enough to
  // index plain vectors. A commit first met as a parent keeps its id when its own line comes.
  std::uint32_t intern(std::string_view name) {
    const auto [found, added] = ids.try_emplace(name, static_cast<std::uint32_t>(parent_begin.size()));
    if (added) {
      parent_begin.push_back(none);
      parent_count.push_back(0);
    }
    return found->second;
  }
  bool listed(std::uint32_t id) const { return parent_begin[id] != none; }
  std::size_t size() const { return parent_begin.size(); }
};

Graph read_walk(std::string_view walk) {
  Graph graph;
  graph.ids.reserve(walk.size() / 41 + 1);
  std::size_t start = 0;
  while (start < walk.size()) {
    std::size_t end = walk.find('\n', start);
    if (end == std::string_view::npos) end = walk.size();
    std::string_view line = walk.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t blank = line.find(' ');
    const std::string_view name = line.substr(0, blank);
    if (name.empty()) continue;
    const std::uint32_t id = graph.intern(name);
    if (graph.listed(id)) continue;  // listed twice: the first line holds
    // Set before the parents are appended, so they lie in one run from here. It also marks the
    // commit as listed, even one without parents.
    graph.parent_begin[id] = static_cast<std::uint32_t>(graph.parents.size());
    // For "c a b" the name is c and the loop takes a, then b, which runs to the end of the line.
    // Doubled or trailing blanks give empty pieces, which are skipped.
    while (blank != std::string_view::npos) {
      const std::size_t next = line.find(' ', blank + 1);
      const std::string_view parent = line.substr(blank + 1, next == std::string_view::npos ? next : next - blank - 1);
      if (!parent.empty()) {
        graph.parents.push_back(graph.intern(parent));
        ++graph.parent_count[id];
      }
      blank = next;
    }
  }
  return graph;
}

// Children before parents, over the listed commits; parents the walk did not list (the edge
// of a shallow clone) are left out.
std::vector<std::uint32_t> topological_order(const Graph& graph) {
  // Child edges not yet emitted. A parent named twice on a line is counted twice here and taken
  // off twice below, so it still reaches zero.
  std::vector<std::uint32_t> waiting(graph.size(), 0);
  for (std::uint32_t id = 0; id < graph.size(); ++id) {
    if (!graph.listed(id)) continue;
    for (std::uint32_t k = 0; k < graph.parent_count[id]; ++k) ++waiting[graph.parents[graph.parent_begin[id] + k]];
  }
  std::vector<std::uint32_t> ready;
  for (std::uint32_t id = 0; id < graph.size(); ++id) {
    if (graph.listed(id) && waiting[id] == 0) ready.push_back(id);
  }
  std::vector<std::uint32_t> order;
  order.reserve(graph.size());
  while (!ready.empty()) {
    const std::uint32_t id = ready.back();
    ready.pop_back();
    order.push_back(id);
    for (std::uint32_t k = 0; k < graph.parent_count[id]; ++k) {
      const std::uint32_t parent = graph.parents[graph.parent_begin[id] + k];
      if (graph.listed(parent) && --waiting[parent] == 0) ready.push_back(parent);
    }
  }
  return order;
}

}  // namespace

std::vector<std::optional<AheadBehind>> count_from_walk(std::string_view walk, std::string_view trunk,
                                                        const std::vector<std::string_view>& tips) {
  std::vector<std::optional<AheadBehind>> answer(tips.size());
  Graph graph = read_walk(walk);
  const auto trunk_found = graph.ids.find(trunk);
  // The ids also hold commits seen only as parents, hence the second test. Without a listed trunk
  // every answer stays empty.
  if (trunk_found == graph.ids.end() || !graph.listed(trunk_found->second)) return answer;
  const std::uint32_t trunk_id = trunk_found->second;

  // One bit per distinct tip commit (local and remote refs often share one), then the trunk's.
  std::unordered_map<std::uint32_t, std::uint32_t> bit_of_commit;
  std::vector<std::uint32_t> bit_of_tip(tips.size(), none);
  for (std::size_t i = 0; i < tips.size(); ++i) {
    const auto found = graph.ids.find(tips[i]);
    if (found == graph.ids.end() || !graph.listed(found->second)) continue;
    const auto [slot, added] = bit_of_commit.try_emplace(found->second, static_cast<std::uint32_t>(bit_of_commit.size()));
    bit_of_tip[i] = slot->second;
  }
  const std::size_t tip_bits = bit_of_commit.size();
  // With 64 distinct tips the trunk is bit 64: two words are needed, and it sits at bit 0 of the
  // second.
  const std::size_t words = (tip_bits + 1 + 63) / 64;
  const std::size_t trunk_word = tip_bits / 64;
  const std::uint64_t trunk_mask = std::uint64_t{1} << (tip_bits % 64);
  std::vector<std::uint64_t> tip_mask(words, 0);
  for (std::size_t bit = 0; bit < tip_bits; ++bit) tip_mask[bit / 64] |= std::uint64_t{1} << (bit % 64);

  std::vector<std::uint32_t> own_bit(graph.size(), none);
  for (const auto& [commit, bit] : bit_of_commit) own_bit[commit] = bit;

  // Which tips reach each commit, held only while the commit waits to be visited.
  std::vector<std::uint64_t> pool;
  std::vector<std::uint32_t> free_slots;
  std::vector<std::uint32_t> slot_of(graph.size(), none);
  // Reached by every tip and the trunk: counts nothing, and neither do its ancestors.
  std::vector<std::uint8_t> settled(graph.size(), 0);
  // Takes a slot on first use and clears a recycled one of its former owner's bits. The pointer
  // holds only until the next call, since growing the pool may move it.
  auto slot = [&](std::uint32_t id) -> std::uint64_t* {
    if (slot_of[id] == none) {
      if (free_slots.empty()) {
        slot_of[id] = static_cast<std::uint32_t>(pool.size() / words);
        pool.resize(pool.size() + words, 0);
      } else {
        slot_of[id] = free_slots.back();
        free_slots.pop_back();
        std::fill_n(pool.data() + std::size_t{slot_of[id]} * words, words, 0);
      }
    }
    return pool.data() + std::size_t{slot_of[id]} * words;
  };
  auto release = [&](std::uint32_t id) {
    if (slot_of[id] == none) return;
    free_slots.push_back(slot_of[id]);
    slot_of[id] = none;
  };

  Counters ahead(words), behind(words);
  std::vector<std::uint64_t> reached(words);
  // Children come first, so a commit's set is complete when it is visited and can be counted once.
  for (const std::uint32_t id : topological_order(graph)) {
    const std::uint32_t first = graph.parent_begin[id];
    const std::uint32_t count = graph.parent_count[id];
    if (settled[id]) {
      for (std::uint32_t k = 0; k < count; ++k) settled[graph.parents[first + k]] = 1;
      // A commit settled through a settled child may still hold a slot that another child filled.
      release(id);
      continue;
    }
    // Copied out because the slot is released before the parents take theirs, and they may reuse
    // it or move the pool.
    if (slot_of[id] != none) std::copy_n(slot(id), words, reached.begin());
    else std::fill(reached.begin(), reached.end(), 0);
    release(id);
    if (own_bit[id] != none) reached[own_bit[id] / 64] |= std::uint64_t{1} << (own_bit[id] % 64);
    if (id == trunk_id) reached[trunk_word] |= trunk_mask;

    const bool in_trunk = (reached[trunk_word] & trunk_mask) != 0;
    bool everyone = in_trunk;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t tips_here = reached[w] & tip_mask[w];
      if (tips_here != tip_mask[w]) everyone = false;
      // Take trunk T and tip F, both with parent B: F adds one to ahead, T adds one to behind, and
      // B, reached by both, adds nothing. The mask keeps the trunk's bit and the unused high bits
      // out.
      if (in_trunk) behind.add(w, ~tips_here & tip_mask[w]);
      else ahead.add(w, tips_here);
    }
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t parent = graph.parents[first + k];
      if (!graph.listed(parent) || settled[parent]) continue;
      if (everyone) {
        settled[parent] = 1;
        release(parent);
        continue;
      }
      std::uint64_t* into = slot(parent);
      for (std::size_t w = 0; w < words; ++w) into[w] |= reached[w];
    }
  }

  for (std::size_t i = 0; i < tips.size(); ++i) {
    // A tip the walk did not list keeps an empty answer; tips on one commit read the same bit.
    if (bit_of_tip[i] == none) continue;
    answer[i] = AheadBehind{ahead.value(bit_of_tip[i]), behind.value(bit_of_tip[i])};
  }
  return answer;
}

// Compares numbers, not text, so 2.9 ranks below 2.41. Parsing stops at the first non-digit:
// "2.41.0" gives minor 41.
bool has_ahead_behind_atom(std::string_view version) {
  constexpr std::string_view lead = "git version ";
  const std::size_t at = version.find(lead);
  if (at == std::string_view::npos) return false;
  std::string_view rest = version.substr(at + lead.size());
  unsigned major = 0, minor = 0;
  auto [after_major, major_error] = std::from_chars(rest.data(), rest.data() + rest.size(), major);
  if (major_error != std::errc() || after_major == rest.data() + rest.size() || *after_major != '.') return false;
  auto [after_minor, minor_error] = std::from_chars(after_major + 1, rest.data() + rest.size(), minor);
  if (minor_error != std::errc()) return false;
  return major > 2 || (major == 2 && minor >= 41);
}

}  // namespace git::overview
