// The two searches: the commits whose changes added or removed a text (git's pickaxe), and
// the lines of the tracked working files that hold a text (git grep), with the reader of
// grep's output. Nothing is kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "git/repository.hpp"
#include "git/runner.hpp"
#include "history/log.hpp"

namespace git::search {

// One line of one file that matched.
struct SearchHit {
  std::string path;  // relative to the root, with '/' separators, as git grep printed it
  std::uint32_t line = 0;  // One-based, as git counts and as every editor does.
  std::string text;  // The line itself, as it is in the file.

  bool operator==(const SearchHit&) const = default;
};

void to_json(nlohmann::ordered_json& out, const SearchHit& hit);

// The most hits a file search answers.
inline constexpr std::size_t kMaxHits = 500;

// The hits of `git grep -n -z` output, in order; lines of another shape are skipped.
std::vector<SearchHit> parse_grep(std::string_view text);
// One line of that output (without its line feed), or none when it has another shape.
std::optional<SearchHit> parse_grep_line(std::string_view line);

// Counts the hits in a growing output, reading each complete line once: tells a file
// search when it has read enough.
class HitCounter {
 public:
  // The hits in the complete lines of `output`, which must extend what was given before.
  std::size_t count(std::string_view output);

 private:
  std::size_t scanned_ = 0;
  std::size_t hits_ = 0;
};

// The commits, newest first and at most `limit`, that change the number of times `query`
// occurs (or, as a regular expression, whose changed lines match it). A blank query
// answers an empty list without running git.
runtime::Task<Result<std::vector<history::Commit>>> search_history(const Repository& repo, std::string query,
                                                                   bool is_regex, std::uint32_t limit);

// The first kMaxHits lines of the tracked working files, in git's order, that hold
// `query`; git's run ends once they are read. A blank query answers an empty list.
runtime::Task<Result<std::vector<SearchHit>>> search_files(const Repository& repo, std::string query,
                                                           bool is_regex, bool is_case_sensitive);

}  // namespace git::search
