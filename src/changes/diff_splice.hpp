// A file diff's answer told as a change to the answer its reader already holds: the rows kept
// at either end and the new rows between them. A line staged in a long file changes a few of
// its hundred thousand rows, and the reader then receives those few instead of the whole file
// again. The last few answers given this way are held in memory, each with the two texts it
// compared, until newer ones push them out.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "changes/blob_texts.hpp"

namespace git::diff {

// Held rows [at, at + replaced) give way to the new answer's rows [from, from + count); the
// held rows between hunks stay.
struct Hunk {
  std::size_t at = 0;
  std::size_t replaced = 0;
  std::size_t from = 0;
  std::size_t count = 0;
  friend bool operator==(const Hunk&, const Hunk&) = default;
};

// One answer as a later one is compared with it: its two sides and its row kinds.
struct HeldRows {
  std::string key;  // which comparison: the repository, the path and the side
  std::shared_ptr<const StoredText> old_side;
  std::shared_ptr<const StoredText> new_side;
  std::span<const std::string_view> old_lines;  // the sides' lines
  std::span<const std::string_view> new_lines;
  std::string kinds;  // a letter per row: u, c, a, r
  std::string steps;  // the script the rows come from (see script_of_steps)
  std::vector<std::pair<std::size_t, std::size_t>> collapsed;  // the answer's collapsible ranges
  std::string token;                                           // set when held
};

// Rows to hold of the two sides, cut into lines as the file-diff answers cut them.
std::shared_ptr<HeldRows> rows_to_hold(std::string key, std::shared_ptr<const StoredText> old_side,
                                       std::shared_ptr<const StoredText> new_side);
std::shared_ptr<HeldRows> rows_to_hold(std::string key, std::string old_text, std::string new_text);

// The hunks that turn `held`'s rows into `rows`'s, in order: a row stays when its kind and the
// lines on both its sides are the same, which also makes its changed words the same. Rows the
// two have in common at either end always stay; between them the rows are compared as the
// differ compares lines, so a side turned over at many scattered places (a file staged whole)
// is told as that many small hunks.
std::vector<Hunk> hunks_between(const HeldRows& held, const HeldRows& rows);

// The answers held for the process's callers, newest first.
class HeldAnswers {
 public:
  // Holds answers of at most `kept` comparisons.
  explicit HeldAnswers(std::size_t kept) : kept_(kept) {}

  // The answer given with `token` for the comparison `key`, or none.
  std::shared_ptr<const HeldRows> find(std::string_view token, std::string_view key) const;
  // The answer given last for the comparison `key`, or none.
  std::shared_ptr<const HeldRows> latest(std::string_view key) const;
  // A token no other answer of this process had.
  std::string new_token();
  // Holds `rows` under its token; the answers of the comparison least lately held go first.
  void hold(std::shared_ptr<const HeldRows> rows);

  static HeldAnswers& shared();

 private:
  std::size_t kept_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const HeldRows>> answers_;
  std::string prefix_;
  std::size_t next_ = 0;
};

}  // namespace git::diff
