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
#include <vector>

namespace git::diff {

// The held answer's first `before` rows and last `after` rows stay; the `replaced` rows
// between them give way to the new answer's rows between the same ends.
struct Splice {
  std::size_t before = 0;
  std::size_t replaced = 0;
  std::size_t after = 0;
};

// One answer as a later one is compared with it: its two sides and its row kinds.
struct HeldRows {
  std::string key;  // which comparison: the repository, the path and the side
  std::string old_text;
  std::string new_text;
  std::vector<std::string_view> old_lines;  // views into old_text and new_text
  std::vector<std::string_view> new_lines;
  std::string kinds;  // a letter per row: u, c, a, r
  std::string token;  // set when held
};

// Takes the two texts over and splits them into lines as the file-diff answers do.
std::shared_ptr<HeldRows> rows_to_hold(std::string key, std::string old_text, std::string new_text);

// The rows `rows` has in common with `held` at its start and at its end: a row is kept when
// its kind and the lines on both its sides are the same, which also makes its changed words
// the same. The two ends never overlap.
Splice splice_between(const HeldRows& held, const HeldRows& rows);

// The answers held for the process's callers, newest first.
class HeldAnswers {
 public:
  // Holds answers of at most `kept` comparisons.
  explicit HeldAnswers(std::size_t kept) : kept_(kept) {}

  // The answer given with `token` for the comparison `key`, or none.
  std::shared_ptr<const HeldRows> find(std::string_view token, std::string_view key) const;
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
