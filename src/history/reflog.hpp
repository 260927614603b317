// Where HEAD has been, from git's reflog of HEAD, with the entries whose commits no ref
// reaches any more marked as lost: the work a reset or a mistaken rebase left behind.
// Records are made per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "git/repository.hpp"
#include "git/runner.hpp"

namespace git::reflog {

// One place HEAD has been.
struct ReflogEntry {
  // Position in the list, which is the `n` in `HEAD@{n}`. Zero is where HEAD is now.
  std::size_t position = 0;
  std::string hash;
  std::string short_hash;
  // What git was doing: `commit`, `reset`, `rebase (finish)`, `checkout`.
  std::string action;
  // The rest of what git wrote about it — `moving to HEAD~1`, or a commit's subject.
  std::string detail;
  // The subject of the commit HEAD was on, which is not the same thing as `detail`: after a
  // reset, git's own note says where it was moving to and this says what was there.
  std::string subject;
  // ISO 8601, from the reflog's own clock rather than the commit's. A commit made in June and
  // cherry-picked today is here under today.
  std::string date;
  // Whether nothing but the reflog can still reach this commit.
  //
  // The reason to look: an entry still in the branch's history is a place you have been, and
  // one that is not is work that is otherwise gone.
  bool is_lost = false;

  bool operator==(const ReflogEntry&) const = default;
};

void to_json(nlohmann::ordered_json& out, const ReflogEntry& entry);

// The entries of the reflog lines (fields apart by U+001F), every isLost false. A line
// with fewer than five fields is skipped, its position used up all the same.
std::vector<ReflogEntry> parse_reflog(const std::vector<std::string>& lines);

// The date between the braces of a selector such as "HEAD@{2024-05-01T10:00:00+02:00}";
// empty for a plain position such as "HEAD@{3}" or a selector of another shape.
std::string date_in_selector(std::string_view selector);

// "reset: moving to HEAD~1" -> ("reset", "moving to HEAD~1"); without ": " all is action.
std::pair<std::string, std::string> split_reflog_subject(std::string_view subject);

// Up to `limit` entries, most recent first, with isLost set.
runtime::Task<Result<std::vector<ReflogEntry>>> reflog(const Repository& repo, std::uint32_t limit);

// Those of `hashes` that no ref reaches (HEAD, every worktree's HEAD, branches, remote
// branches, tags, the stash), as git rev-list printed them; none when rev-list fails.
runtime::Task<Result<std::set<std::string>>> commits_no_ref_reaches(const Repository& repo,
                                                                    std::vector<std::string> hashes);

}  // namespace git::reflog
