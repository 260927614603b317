// The stash list: listing, making, restoring, dropping, renaming and inspecting entries.
// Each call asks git afresh; the only thing left behind is refs/velmor/renaming-stash,
// which holds a stash commit while it is out of the list during a rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "changes/status.hpp"
#include "git/held_stash.hpp"
#include "git/repository.hpp"
#include "git/runner.hpp"
#include "merge/stopped.hpp"

namespace git::stash {

// One entry in the stash list.
struct Stash {
  // Position in the list. Zero is the most recent.
  std::size_t index = 0;
  // The message, with git's "WIP on <branch>:" preamble stripped.
  std::string message;
  // The branch the stash was made on; empty when the subject names none.
  std::string branch;
  // ISO 8601, as git wrote it.
  std::string date;

  bool operator==(const Stash&) const = default;
};

// What a stash holds: the two revisions its changes sit between and the files that differ.
// Untracked files live in a third parent of the stash commit, outside that diff, so they
// are counted rather than listed.
struct StashContents {
  std::string base;  // the commit the stash was made against: its first parent
  std::string head;  // the stash commit itself
  std::vector<status::FileStatus> files;
  std::size_t untracked = 0;
};

void to_json(nlohmann::ordered_json& out, const Stash& stash);
void to_json(nlohmann::ordered_json& out, const StashContents& contents);

// "stash@{N}".
std::string selector(std::uint32_t index);

// The --pretty argument of the list: selector, author date and subject apart by U+001F.
std::string stash_list_format();

// Entries of the list lines; a line with fewer than three fields is skipped, its position
// used up all the same.
std::vector<Stash> parse_stash_list(const std::vector<std::string>& lines);

// "WIP on main: 1a2b3c4 Fix" -> ("main", "1a2b3c4 Fix"); a subject without ':' has no
// branch and keeps its whole text as the message.
std::pair<std::string, std::string> split_stash_subject(std::string_view subject);

// The message a renamed entry is stored under: git's "On <branch>" or "WIP on <branch>"
// preamble of `subject` kept in front of `message`, so the list still finds the branch.
std::string renamed_message(std::string_view subject, std::string_view message);

// The list, newest first; empty when git fails (outside a repository). An entry a rename
// cut short held aside goes back on top first.
runtime::Task<Result<std::vector<Stash>>> stashes(const Repository& repo);

// Stashes the working copy; false when there was nothing to stash. Told from git's exit
// status and the stash list before and after, never from git's wording.
runtime::Task<Result<bool>> create_stash(const Repository& repo, std::optional<std::string> message,
                                         bool include_untracked);

// `stash apply` (keep) or `stash pop`; a restore that conflicts is Conflicted, and git
// keeps the entry then.
runtime::Task<Result<operations::OperationOutcome>> apply_stash(const Repository& repo, std::uint32_t index,
                                                                bool keep);

runtime::Task<Result<void>> drop_stash(const Repository& repo, std::uint32_t index);

// Stores the entry again under a new message; it moves to the top of the list. The entry
// is dropped only while stash@{N} still names the commit read at the start: a stash made
// in between would otherwise be the one dropped. `before_drop` runs just before that check
// (tests use it to change the list at the worst moment). An entry a killed rename left only
// in the holding ref goes back on top of the list first.
runtime::Task<Result<void>> rename_stash(const Repository& repo, std::uint32_t index, std::string message,
                                         std::function<void()> before_drop = {});

runtime::Task<Result<StashContents>> stash_contents(const Repository& repo, std::uint32_t index);

}  // namespace git::stash
