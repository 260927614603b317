// What a file diff's reader keeps of the answer it holds.
#include "changes/diff_splice.hpp"

#include <algorithm>
#include <random>

#include "base/text.hpp"

namespace git::diff {

std::shared_ptr<HeldRows> rows_to_hold(std::string key, std::string old_text, std::string new_text) {
  auto rows = std::make_shared<HeldRows>();
  rows->key = std::move(key);
  rows->old_text = std::move(old_text);
  rows->new_text = std::move(new_text);
  // split once the texts are in place: a short text moved would leave views of its old home
  rows->old_lines = text::split_lines(rows->old_text);
  rows->new_lines = text::split_lines(rows->new_text);
  return rows;
}

Splice splice_between(const HeldRows& held, const HeldRows& rows) {
  const std::size_t shorter = std::min(held.kinds.size(), rows.kinds.size());
  // A row from either end is the same row when its kind and the line on each side it has are.
  const auto same = [&](std::size_t a, std::size_t b, std::size_t old_at, std::size_t new_at, std::size_t held_old,
                        std::size_t held_new) {
    const char kind = held.kinds[a];
    if (kind != rows.kinds[b]) return false;
    if (kind != 'a' && held.old_lines[held_old] != rows.old_lines[old_at]) return false;
    return kind == 'r' || held.new_lines[held_new] == rows.new_lines[new_at];
  };
  Splice out;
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

std::shared_ptr<const HeldRows> HeldAnswers::find(std::string_view token, std::string_view key) const {
  const std::lock_guard lock(mutex_);
  for (const auto& answer : answers_) {
    if (answer->token == token && answer->key == key) return answer;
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
