// What a file diff's reader keeps of the answer it holds.
#include "changes/diff_splice.hpp"

#include <algorithm>
#include <random>
#include <unordered_map>

#include "base/text.hpp"
#include "changes/differ.hpp"

namespace git::diff {

std::shared_ptr<HeldRows> rows_to_hold(std::string key, std::shared_ptr<const StoredText> old_side,
                                       std::shared_ptr<const StoredText> new_side) {
  auto rows = std::make_shared<HeldRows>();
  rows->key = std::move(key);
  rows->old_side = std::move(old_side);
  rows->new_side = std::move(new_side);
  rows->old_lines = rows->old_side->lines;
  rows->new_lines = rows->new_side->lines;
  return rows;
}

std::shared_ptr<HeldRows> rows_to_hold(std::string key, std::string old_text, std::string new_text) {
  return rows_to_hold(std::move(key), stored_text_of({}, std::move(old_text)), stored_text_of({}, std::move(new_text)));
}

namespace {

// The held answer's first `before` rows and last `after` rows stay.
struct Ends {
  std::size_t before = 0;
  std::size_t replaced = 0;
  std::size_t after = 0;
};

Ends common_ends(const HeldRows& held, const HeldRows& rows) {
  const std::size_t shorter = std::min(held.kinds.size(), rows.kinds.size());
  // A row from either end is the same row when its kind and the line on each side it has are.
  const auto same = [&](std::size_t a, std::size_t b, std::size_t old_at, std::size_t new_at, std::size_t held_old,
                        std::size_t held_new) {
    const char kind = held.kinds[a];
    if (kind != rows.kinds[b]) return false;
    if (kind != 'a' && held.old_lines[held_old] != rows.old_lines[old_at]) return false;
    return kind == 'r' || held.new_lines[held_new] == rows.new_lines[new_at];
  };
  Ends out;
  std::size_t old_at = 0, new_at = 0;
  while (out.before < shorter && same(out.before, out.before, old_at, new_at, old_at, new_at)) {
    const char kind = rows.kinds[out.before++];
    old_at += kind != 'a';
    new_at += kind != 'r';
  }
  // from the ends, each side's line counted back from its last
  std::size_t old_left = rows.old_lines.size(), new_left = rows.new_lines.size();
  std::size_t held_old = held.old_lines.size(), held_new = held.new_lines.size();
  while (out.before + out.after < shorter) {
    const std::size_t a = held.kinds.size() - 1 - out.after, b = rows.kinds.size() - 1 - out.after;
    const char kind = rows.kinds[b];
    const std::size_t o = old_left - (kind != 'a'), n = new_left - (kind != 'r');
    const std::size_t ho = held_old - (kind != 'a'), hn = held_new - (kind != 'r');
    if (!same(a, b, o, n, ho, hn)) break;
    old_left = o, new_left = n, held_old = ho, held_new = hn;
    ++out.after;
  }
  out.replaced = held.kinds.size() - out.before - out.after;
  return out;
}

// One row's content: its kind and the lines on the sides it has.
struct RowKey {
  char kind;
  std::string_view left;
  std::string_view right;
  bool operator==(const RowKey&) const = default;
};

struct RowKeyHash {
  std::size_t operator()(const RowKey& key) const {
    const std::hash<std::string_view> hash;
    return hash(key.left) * 31 + hash(key.right) * 7 + static_cast<unsigned char>(key.kind);
  }
};

// Each row's key, from row `from` on for `count` rows.
std::vector<RowKey> row_keys(const HeldRows& rows, std::size_t from, std::size_t count) {
  std::vector<RowKey> keys;
  keys.reserve(count);
  std::size_t old_at = 0, new_at = 0;
  for (std::size_t i = 0; i < from + count; ++i) {
    const char kind = rows.kinds[i];
    const std::string_view left = kind != 'a' ? rows.old_lines[old_at++] : std::string_view();
    const std::string_view right = kind != 'r' ? rows.new_lines[new_at++] : std::string_view();
    if (i >= from) keys.push_back({kind, left, right});
  }
  return keys;
}

// Below this many rows between the common ends, the rows go again as they are.
constexpr std::size_t kCompared = 64;

}  // namespace

std::vector<Hunk> hunks_between(const HeldRows& held, const HeldRows& rows) {
  const Ends ends = common_ends(held, rows);
  const std::size_t count = rows.kinds.size() - ends.before - ends.after;
  std::vector<Hunk> hunks;
  if (ends.replaced == 0 && count == 0) return hunks;
  if (ends.replaced < kCompared || count < kCompared) {
    hunks.push_back({ends.before, ends.replaced, ends.before, count});
    return hunks;
  }
  // the rows between the ends as ids, equal ids for equal rows
  std::unordered_map<RowKey, std::uint32_t, RowKeyHash> ids;
  ids.reserve(ends.replaced + count);
  const auto id_list = [&](const std::vector<RowKey>& keys) {
    std::vector<std::uint32_t> out;
    out.reserve(keys.size());
    for (const auto& key : keys) out.push_back(ids.try_emplace(key, static_cast<std::uint32_t>(ids.size())).first->second);
    return out;
  };
  const auto held_ids = id_list(row_keys(held, ends.before, ends.replaced));
  const auto new_ids = id_list(row_keys(rows, ends.before, count));
  for (const auto& region : changed_regions(edit_script_ids(held_ids, new_ids))) {
    hunks.push_back({ends.before + region.old_range.start, region.old_range.size(), ends.before + region.new_range.start,
                     region.new_range.size()});
  }
  return hunks;
}

std::shared_ptr<const HeldRows> HeldAnswers::find(std::string_view token, std::string_view key) const {
  const std::lock_guard lock(mutex_);
  for (const auto& answer : answers_) {
    if (answer->token == token && answer->key == key) return answer;
  }
  return nullptr;
}

std::shared_ptr<const HeldRows> HeldAnswers::latest(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  for (const auto& answer : answers_) {
    if (answer->key == key) return answer;
  }
  return nullptr;
}

std::string HeldAnswers::new_token() {
  const std::lock_guard lock(mutex_);
  // a token of an earlier run of the program must never name an answer of this one
  if (prefix_.empty()) prefix_ = std::to_string(std::random_device{}()) + "-";
  return prefix_ + std::to_string(++next_);
}

void HeldAnswers::hold(std::shared_ptr<const HeldRows> rows) {
  const std::lock_guard lock(mutex_);
  answers_.insert(answers_.begin(), std::move(rows));
  // Per comparison its last two answers (a reader may have asked again before the newer one
  // reached it), and only the comparisons held most lately: however often one file's diff is
  // read, the other side's stays held for when the pane turns to it.
  std::vector<std::string_view> keys;
  std::vector<int> counts;
  std::erase_if(answers_, [&](const auto& answer) {
    const auto seen = std::find(keys.begin(), keys.end(), answer->key);
    if (seen == keys.end()) {
      if (keys.size() == kept_) return true;
      keys.push_back(answer->key);
      counts.push_back(1);
      return false;
    }
    return ++counts[seen - keys.begin()] > 2;
  });
}

HeldAnswers& HeldAnswers::shared() {
  // a few comparisons of long files, tens of megabytes at most
  static HeldAnswers answers(4);
  return answers;
}

}  // namespace git::diff
