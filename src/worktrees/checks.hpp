// What in one checkout stands in the way of carrying it across or removing it: uncommitted
// work, ignored files that removal would delete, submodules whose links break when their
// folder moves, a tracked folder named like the layout's own. Reads git only.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime.hpp"
#include "git/runner.hpp"

namespace git {
class Repository;
}

namespace git::layout {

// Anything git status counts (untracked files included); a status that cannot be read
// counts as work too, since nobody can say it is safe to delete.
runtime::Task<bool> has_uncommitted_changes(const Repository& repo);

// Whether HEAD holds commits that no branch, tag or remote-tracking ref contains, which
// removing a detached checkout would leave dangling (its reflog goes with it). A history
// that cannot be read counts as holding some.
runtime::Task<bool> holds_unreferenced_commits(const Repository& repo);

// The ignored entries git status lists (a wholly ignored folder is one entry, "build/").
// Empty when the status cannot be read.
runtime::Task<std::vector<std::string>> ignored_entries(const Repository& repo);

// What a checkout holds beyond files deleted from its folder whose committed contents HEAD
// still has: every other entry `git status` lists, ignored and untracked files included.
// A checkout half removed by git holds nothing else, so finishing its removal loses nothing.
runtime::Task<Result<std::vector<std::string>>> work_beyond_deletions(const Repository& repo);

// The ignored files removing a checkout deletes (git removes them without a word, forced
// or not): how many, and the first few in git's order, for the confirmation to name.
struct IgnoredFiles {
  std::size_t count = 0;
  std::vector<std::string> first;
  bool operator==(const IgnoredFiles&) const = default;
};
void to_json(nlohmann::ordered_json& out, const IgnoredFiles& ignored);
IgnoredFiles parse_ignored_files(std::string_view raw, std::size_t shown);
runtime::Task<Result<IgnoredFiles>> ignored_files(const Repository& repo);

struct TrackedShape {
  bool has_submodules = false;           // a gitlink in the index
  bool tracks_worktrees_folder = false;  // a tracked path at or under "worktrees"
};
runtime::Task<TrackedShape> tracked_shape(const Repository& repo);

// Pure readers of `git status --porcelain -z --ignored` and `git ls-files --stage -z`.
std::vector<std::string> parse_ignored(std::string_view raw);
std::vector<std::string> parse_work_beyond_deletions(std::string_view raw);
TrackedShape parse_tracked_shape(std::string_view raw);

std::string ignored_sentence(const std::string& name, const std::vector<std::string>& ignored);
std::string submodule_sentence(const std::string& checkout);

}  // namespace git::layout
