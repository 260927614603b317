// Blame: for every line of one file, the commit that last touched it. The reader of git's
// porcelain output keeps each commit's details, which git prints once, and copies them into
// every line of that commit. Records are made per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "git/repository.hpp"
#include "git/runner.hpp"

namespace git::blame {

// One line of a file, with the commit that last touched it.
struct BlameLine {
  std::size_t line_number = 0;  // One-based line number in the file.
  std::string text;             // without its line feed
  std::string commit_hash;      // forty zeros for a line that is not committed
  std::string short_hash;       // the first 8 characters of commit_hash
  std::string author_name;
  // Seconds since the epoch, as git reports it. Left as a number because the
  // interface formats it, and a blame view formats the same handful of commits
  // hundreds of times.
  std::int64_t timestamp = 0;
  std::string summary;
  bool is_uncommitted = false;  // True when a line is not committed yet.

  bool operator==(const BlameLine&) const = default;
};

// What one parse learns of a commit; never leaves the parse.
struct CommitDetails {
  std::string author_name;
  std::string summary;
  std::int64_t author_time = 0;
};

void to_json(nlohmann::ordered_json& out, const BlameLine& line);

// One BlameLine per content line of `git blame --porcelain` output; never fails: lines of
// another shape are skipped, numbers that do not read are 0, missing details "" and 0.
std::vector<BlameLine> parse_blame(std::string_view text);

// Blames `path` at `revision`, or the working copy when there is none. A path or revision
// git cannot blame answers an empty list; the revision never reaches git as an option.
runtime::Task<Result<std::vector<BlameLine>>> blame(const Repository& repo, std::string path,
                                                    std::optional<std::string> revision);

}  // namespace git::blame
