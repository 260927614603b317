// The branch overview: every local branch and every remote-tracking ref of "origin" folded
// into one row per branch name, measured against the trunk. One `for-each-ref` read for
// names, dates and authors, and one history walk for every ahead and behind count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "branches/ahead_behind.hpp"
#include "branches/pruning.hpp"
#include "branches/unpushed.hpp"
#include "git/repository.hpp"

namespace git::overview {

// Where a branch exists.
struct BranchPlaces {
  bool local = false;   // a local branch: deletable with `git branch -d`
  bool remote = false;  // a remote-tracking ref of "origin": deleting it is a push others see

  bool operator==(const BranchPlaces&) const = default;
};

// One branch name's row against the trunk.
struct BranchOverviewRow {
  std::string name;  // without the remote prefix: feat/thing, never origin/feat/thing
  BranchPlaces places;
  bool is_current = false;
  std::int64_t last_commit = 0;       // seconds since the epoch of the newest commit on it
  std::optional<std::string> author;  // of that newest commit
  // None when git could not count (the trunk does not resolve); never 0 in its place,
  // since 0 would read as "nothing here".
  std::optional<std::uint32_t> ahead;
  std::optional<std::uint32_t> behind;
  bool is_merged_into_trunk = false;  // every ref of the name has nothing the trunk lacks
  bool is_trunk = false;
  bool is_remote_default = false;     // the remote's own default branch, protected

  bool operator==(const BranchOverviewRow&) const = default;
};

// The branch a remote-tracking ref's short name stands for ("origin/feat" gives "feat"), or
// none for a remote's symbolic HEAD ("origin/HEAD", "origin") and for "origin/" alone. The
// refs of other remotes keep their whole name. The answer is part of the input.
std::optional<std::string_view> branch_name_of(std::string_view short_name);

// Folds `for-each-ref` lines into sorted rows. Each line holds, separated by U+001F: the full
// ref name, the counts "<ahead> <behind>" (empty when git did not count), the committer date,
// the full object name, the author, and "*" for the checked-out branch. Counts missing from a
// line are looked up by object name in `walked`. Runs nothing.
std::vector<BranchOverviewRow> parse_overview(const std::vector<std::string>& lines, std::string_view trunk,
                                              const std::optional<std::string>& remote_default,
                                              const std::unordered_map<std::string, AheadBehind>& walked = {});

// Whether `ref` names a commit (the object name when it does).
runtime::Task<Result<std::optional<std::string>>> resolve_commit(const Repository& repo, std::string ref);

// Every branch against `trunk` (a ref name such as "origin/main" or "main"); the remote's
// default is detected for "origin".
runtime::Task<Result<std::vector<BranchOverviewRow>>> branch_overview(const Repository& repo, std::string trunk);

// The rows against `trunk`, or against the remote's detected trunk, else "origin/main", and,
// from the same ref listing, every local branch's details (none counted as merged into the
// trunk). The ref listing, the history walk and the trunk detection run at once; on a git
// with the %(ahead-behind:…) atom the listing counts by itself.
struct OverviewRead {
  std::vector<BranchOverviewRow> rows;
  std::vector<github::pruning::BranchDetail> details;
  std::string trunk;  // the trunk measured against
  // the history walked for the counts, when it was (for the unpushed counts of the details)
  std::optional<git::branches::WalkedHistory> walked;
};
runtime::Task<Result<OverviewRead>> read_overview(const Repository& repo, std::optional<std::string> trunk);

// Whether the running git has the %(ahead-behind:…) atom; asked once per process.
runtime::Task<bool> ahead_behind_atom_available(const Repository& repo);

// Writes a row's fields into `out`, an object, in order (the branch list flattens rows).
void write_row(nlohmann::ordered_json& out, const BranchOverviewRow& row);

}  // namespace git::overview
