#include "changes/changed_words.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>

#include "changes/diff.hpp"
#include "changes/differ.hpp"

namespace git::diff {
namespace {

enum class CharClass : std::uint8_t { Word, Space, Other };

CharClass classify(UChar32 c) {
  if (c < 0) return CharClass::Other;  // an invalid byte stands alone
  if (c < 0x80) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      return CharClass::Word;
    }
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return CharClass::Space;
    return CharClass::Other;
  }
  if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return CharClass::Space;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return CharClass::Word;
  const auto type = u_charType(c);
  if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) {
    return CharClass::Word;
  }
  return CharClass::Other;
}

// Most text is ASCII: its classes are read from a table rather than worked out per byte.
constexpr std::array<CharClass, 128> kAsciiClasses = [] {
  std::array<CharClass, 128> classes{};
  for (int c = 0; c < 128; ++c) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    const bool space = c == ' ' || (c >= 0x09 && c <= 0x0D);
    classes[std::size_t(c)] = word ? CharClass::Word : space ? CharClass::Space : CharClass::Other;
  }
  return classes;
}();

// Calls `visit(start, end)` for each token of text[from, to), both ends being token boundaries.
template <typename Visit>
void each_token(std::string_view text, std::size_t from, std::size_t to, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(to);
  std::int32_t i = static_cast<std::int32_t>(from);
  std::int32_t start = i;
  CharClass run = CharClass::Other;
  bool open = false;  // a word or space run is being gathered
  while (i < length) {
    const std::int32_t at = i;
    CharClass cls;
    if (bytes[i] < 0x80) {
      cls = kAsciiClasses[bytes[i]];
      ++i;
    } else {
      UChar32 c;
      U8_NEXT(bytes, i, length, c);
      cls = classify(c);
    }
    if (open && cls == run) continue;
    if (open) visit(std::size_t(start), std::size_t(at));
    if (cls == CharClass::Other) {
      visit(std::size_t(at), std::size_t(i));
      open = false;
    } else {
      start = at;
      run = cls;
      open = true;
    }
  }
  if (open) visit(std::size_t(start), std::size_t(length));
}

using Id = std::uint32_t;

// Gives each distinct token a small id, in order of first appearance: one flat table that
// grows with the distinct tokens, not with all of them (a long line repeats a few). Most
// tokens are short: up to eight bytes are held in the slot itself, so finding one reads
// nothing else; a longer one's slot holds its hash and the token is compared in the line.
class TokenIds {
 public:
  explicit TokenIds(std::size_t expected = 0) { reset(expected); }

  // Forgets every token; the table keeps its room unless far larger than needed.
  void reset(std::size_t expected) {
    std::size_t size = 16;
    while (size < 2 * expected) size *= 2;
    if (slots_.size() < size || slots_.size() > 4 * size) {
      slots_.assign(size, Slot{});
      slots_.shrink_to_fit();
    } else {
      std::fill(slots_.begin(), slots_.end(), Slot{});
    }
    long_tokens_.clear();
  }

  Id id(std::string_view token) {
    const bool is_short = token.size() <= 8;
    std::uint64_t word = 0;
    if (is_short) {
      std::memcpy(&word, token.data(), token.size());
    } else {
      word = std::hash<std::string_view>{}(token);
    }
    const auto length = static_cast<std::uint32_t>(token.size());
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash_of(word, length) & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.id_plus_one == 0) {
        slot = {word, length, static_cast<Id>(long_tokens_.size() + 1)};
        long_tokens_.push_back(is_short ? std::string_view() : token);
        if (2 * long_tokens_.size() > slots_.size()) grow();
        return static_cast<Id>(long_tokens_.size() - 1);
      }
      if (slot.word == word && slot.length == length && (is_short || long_tokens_[slot.id_plus_one - 1] == token)) {
        return slot.id_plus_one - 1;
      }
    }
  }

 private:
  struct Slot {
    std::uint64_t word = 0;  // the bytes of a short token, the hash of a long one
    std::uint32_t length = 0;
    Id id_plus_one = 0;  // 0: empty
  };

  static std::size_t hash_of(std::uint64_t word, std::uint32_t length) {
    std::uint64_t x = word ^ (std::uint64_t(length) << 59);
    x = (x ^ (x >> 33)) * 0xFF51AFD7ED558CCDull;
    x = (x ^ (x >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return static_cast<std::size_t>(x ^ (x >> 33));
  }

  void grow() {
    std::vector<Slot> old(2 * slots_.size());
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id_plus_one == 0) continue;
      std::size_t at = hash_of(slot.word, slot.length) & mask;
      while (slots_[at].id_plus_one != 0) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string_view> long_tokens_;  // per id; empty for a short token
};

// One side's tokens between the common ends: where each ends in the line.
struct Tokens {
  std::string_view text;
  std::size_t from = 0;
  std::vector<std::uint32_t> ends;

  std::size_t size() const { return ends.size(); }
  std::size_t start(std::size_t i) const { return i == 0 ? from : ends[i - 1]; }
  std::string_view token(std::size_t i) const { return text.substr(start(i), ends[i] - start(i)); }
};

void middle_tokens(std::string_view text, std::size_t from, std::size_t to, Tokens& tokens) {
  tokens.text = text;
  tokens.from = from;
  tokens.ends.clear();
  // A token takes at least a byte: reserved pages that are never written cost nothing, and
  // two million tokens are never copied as the list grows.
  tokens.ends.reserve(to - from);
  each_token(text, from, to, [&](std::size_t, std::size_t end) { tokens.ends.push_back(static_cast<std::uint32_t>(end)); });
}

void ids_of(const Tokens& tokens, std::size_t first, std::size_t last, TokenIds& ids, std::vector<Id>& out) {
  out.clear();
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) out.push_back(ids.id(tokens.token(i)));
}

std::vector<Id> ids_of(const Tokens& tokens, std::size_t first, std::size_t last, TokenIds& ids) {
  std::vector<Id> out;
  ids_of(tokens, first, last, ids, out);
  return out;
}

// What a thread keeps from one row to the next: a long file's changed rows are marked on
// several threads at once, and allocating afresh for each row cost more than the marking.
struct Scratch {
  Tokens left, right;
  TokenIds ids;
  std::vector<Id> left_ids, right_ids;
  ChangedRanges to_left, to_right;

  // A minified line leaves lists of millions: they are not kept for the short rows after it.
  void trim() {
    constexpr std::size_t kKept = 1 << 16;
    for (auto* list : {&left.ends, &right.ends, &left_ids, &right_ids}) {
      if (list->capacity() > kKept) std::vector<std::uint32_t>().swap(*list);
    }
  }
};

bool continues_character(std::string_view text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// Where the two lines' middles lie: left[from, left_to) and right[from, right_to). The tokens
// before `from` are the same on both sides, and so are those after each middle, so the token
// script strips them as its common prefix and suffix whatever the middles hold. Each cut
// stands where a token ends in both lines: a word or space run that reaches the first
// differing byte may go on differently on the two sides, so a cut never splits one.
struct Cut {
  std::size_t from, left_to, right_to;
};

Cut cut_common_ends(std::string_view left, std::string_view right) {
  const auto* l = reinterpret_cast<const std::uint8_t*>(left.data());
  const std::size_t shorter = std::min(left.size(), right.size());
  const std::size_t prefix = std::size_t(std::mismatch(left.begin(), left.begin() + std::ptrdiff_t(shorter), right.begin()).first - left.begin());

  std::size_t from = prefix;
  while (from > 0 && (continues_character(left, from) || continues_character(right, from))) --from;
  if (from > 0) {
    auto at = static_cast<std::int32_t>(from);
    UChar32 c;
    U8_PREV(l, 0, at, c);
    const CharClass run = classify(c);
    if (run != CharClass::Other) {
      from = std::size_t(at);
      while (from > 0) {
        U8_PREV(l, 0, at, c);
        if (classify(c) != run) break;
        from = std::size_t(at);
      }
    }
  }

  // The suffix never reaches into the bytes both lines start with, as the token script's
  // suffix never overlaps its prefix.
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && left[left.size() - 1 - suffix] == right[right.size() - 1 - suffix]) ++suffix;
  std::size_t to = left.size() - suffix;
  while (to < left.size() && continues_character(left, to)) ++to;
  if (to < left.size()) {
    auto at = static_cast<std::int32_t>(to);
    const auto length = static_cast<std::int32_t>(left.size());
    UChar32 c;
    U8_NEXT(l, at, length, c);
    const CharClass run = classify(c);
    if (run != CharClass::Other) {
      to = std::size_t(at);
      while (to < left.size()) {
        U8_NEXT(l, at, length, c);
        if (classify(c) != run) break;
        to = std::size_t(at);
      }
    }
  }
  suffix = left.size() - to;
  return {from, left.size() - suffix, right.size() - suffix};
}

// Each side's changed token ranges, as marked.
struct Marked {
  std::vector<IndexRange> left, right;
};

void mark(std::vector<IndexRange>& ranges, std::size_t index) {
  if (!ranges.empty() && ranges.back().end == index) {
    ++ranges.back().end;
    return;
  }
  ranges.push_back({index, index + 1});
}

void mark_range(std::vector<IndexRange>& ranges, std::size_t start, std::size_t end) {
  for (std::size_t i = start; i < end; ++i) mark(ranges, i);
}

// A line pair whose middles are short enough to search whole: each side is marked with the
// insertions of the script from the other side to it.
void search_whole(Scratch& scratch) {
  scratch.ids.reset(scratch.left.size() + scratch.right.size());
  ids_of(scratch.left, 0, scratch.left.size(), scratch.ids, scratch.left_ids);
  ids_of(scratch.right, 0, scratch.right.size(), scratch.ids, scratch.right_ids);
  const std::vector<Id>& l = scratch.left_ids;
  const std::vector<Id>& r = scratch.right_ids;
  // A thread costs more than a short search saves.
  constexpr std::size_t kWorthAThread = 10000;
  if (l.size() + r.size() < kWorthAThread) {
    changed_ranges(r, l, scratch.to_left);
    changed_ranges(l, r, scratch.to_right);
    return;
  }
  auto backwards = std::async(std::launch::async, [&] { changed_ranges(r, l, scratch.to_left); });
  changed_ranges(l, r, scratch.to_right);
  backwards.get();
}

// A line pair past the search limit: a minified file's one line has millions of tokens,
// mostly the same on both sides. Giving each of them an id and searching them whole takes
// seconds, so the sides are walked together instead: equal tokens are passed over, and at
// each difference a window of tokens from each side is searched; its script is taken up to
// the last run of equal tokens in the window's first half, and the walk goes on from there.
// Where a window shows no such run, or the windows cost too much, the rest is searched whole
// as a short line would be, but in one direction. Both sides are marked from the same
// script, so the tokens left plain are the same on both sides, in the same order.
Marked walked_in_windows(const Tokens& left, const Tokens& right) {
  constexpr std::size_t kWindow = 512;   // tokens a side
  constexpr std::size_t kSync = 8;       // equal tokens that end a difference
  constexpr std::size_t kBudget = 50'000'000;  // search steps (window size times differences)
  Marked marked;
  std::size_t i = 0, j = 0, spent = 0;
  const std::size_t n = left.size(), m = right.size();
  for (;;) {
    while (i < n && j < m && left.token(i) == right.token(j)) ++i, ++j;
    if (i == n || j == m) {
      mark_range(marked.left, i, n);
      mark_range(marked.right, j, m);
      return marked;
    }
    const std::size_t wl = std::min(kWindow, n - i), wr = std::min(kWindow, m - j);
    const bool whole = wl == n - i && wr == m - j;
    TokenIds ids(wl + wr);
    const std::vector<Id> a = ids_of(left, i, i + wl, ids);
    const std::vector<Id> b = ids_of(right, j, j + wr, ids);
    const EditScript script = edit_script_ids(a, b);
    std::size_t taken = whole ? script.size() : 0;
    std::size_t run = 0, differences = 0;
    for (std::size_t k = 0; k < script.size(); ++k) {
      const Edit& step = script[k];
      if (!step.is_equal()) {
        run = 0;
        ++differences;
        continue;
      }
      if (whole) continue;
      if (2 * step.old_index >= wl || 2 * step.new_index >= wr) break;
      if (++run >= kSync) taken = k + 1;
    }
    spent += (wl + wr) * (differences + 1);
    if (taken == 0 || spent > kBudget) {
      TokenIds rest_ids(n - i + m - j);
      const std::vector<Id> rest_left = ids_of(left, i, n, rest_ids);
      const std::vector<Id> rest_right = ids_of(right, j, m, rest_ids);
      const ChangedRanges rest = changed_ranges(rest_left, rest_right);
      for (const auto& range : rest.removed) mark_range(marked.left, i + range.start, i + range.end);
      for (const auto& range : rest.inserted) mark_range(marked.right, j + range.start, j + range.end);
      return marked;
    }
    for (std::size_t k = 0; k < taken; ++k) {
      if (script[k].is_delete()) mark(marked.left, i + script[k].old_index);
      if (script[k].is_insert()) mark(marked.right, j + script[k].new_index);
    }
    if (whole) return marked;
    i += script[taken - 1].old_index + 1;
    j += script[taken - 1].new_index + 1;
  }
}

// The marked ranges of one side as bytes of its line; none when nothing or everything changed
// (a line with nothing marked and one with everything marked both read as plain).
void kept_bytes(const std::vector<IndexRange>& ranges, const Tokens& tokens, bool has_common_tokens, ByteRanges& into) {
  into.clear();
  std::size_t changed = 0;
  for (const auto& range : ranges) changed += range.size();
  if (changed == 0 || (!has_common_tokens && changed >= tokens.size())) return;
  for (const auto& range : ranges) into.emplace_back(tokens.start(range.start), tokens.ends[range.end - 1]);
}

}  // namespace

std::vector<std::string_view> tokenize(std::string_view text) {
  std::vector<std::string_view> tokens;
  each_token(text, 0, text.size(), [&](std::size_t start, std::size_t end) { tokens.push_back(text.substr(start, end - start)); });
  return tokens;
}

ChangedBytes changed_bytes(std::string_view left, std::string_view right) {
  ChangedBytes changed;
  changed_bytes(left, right, changed);
  return changed;
}

void changed_bytes(std::string_view left, std::string_view right, ChangedBytes& into) {
  thread_local Scratch scratch;
  const Cut cut = cut_common_ends(left, right);
  const bool has_common_tokens = cut.from > 0 || cut.left_to < left.size();
  middle_tokens(left, cut.from, cut.left_to, scratch.left);
  middle_tokens(right, cut.from, cut.right_to, scratch.right);
  const Tokens& l = scratch.left;
  const Tokens& r = scratch.right;
  if (l.size() <= kMaxSearchedItems && r.size() <= kMaxSearchedItems) {
    search_whole(scratch);
    kept_bytes(scratch.to_left.inserted, l, has_common_tokens, into.left);
    kept_bytes(scratch.to_right.inserted, r, has_common_tokens, into.right);
  } else {
    const Marked marked = walked_in_windows(l, r);
    kept_bytes(marked.left, l, has_common_tokens, into.left);
    kept_bytes(marked.right, r, has_common_tokens, into.right);
  }
  scratch.trim();
}

}  // namespace git::diff
