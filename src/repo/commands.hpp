// The repository commands: discovery, cloning and creation, identity, fetch, pull and push,
// sync state, the repository snapshot, pending work and owners, with the records they answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "base/runtime.hpp"
#include "forge/remote.hpp"
#include "git/repository.hpp"
#include "changes/status.hpp"
#include "merge/operations.hpp"

namespace commands {
class Registry;
}

namespace commands {

// The folder to run git in for `root`: the root itself unless it is blank, else HOME,
// else "/".
std::filesystem::path somewhere_to_run(const std::string& root);

}  // namespace commands

namespace commands {

// The branch's state relative to its remote, for the toolbar.
struct SyncState {
  // None when the branch has never been pushed, which is different from being level with a
  // remote, and the toolbar says so.
  std::optional<std::string> upstream;
  std::size_t ahead = 0;
  std::size_t behind = 0;

  bool operator==(const SyncState&) const = default;
};

void to_json(nlohmann::ordered_json& out, const SyncState& state);

// The upstream's name (from git or the tracking configuration) and git's own counts against
// @{upstream}; zero counts whenever git cannot count.
runtime::Task<git::Result<SyncState>> sync_state(const git::Repository& repo);

}  // namespace commands

namespace commands {

// Everything the main window needs in one call.
struct RepositorySnapshot {
  std::string root;  // as given
  std::optional<std::string> branch;
  std::vector<git::status::FileStatus> statuses;
  bool is_merging = false;
  bool is_rebasing = false;
  std::optional<git::operations::StoppedOperation> stopped;
  std::size_t stash_count = 0;
  std::size_t branch_count = 0;
  std::size_t worktree_count = 0;  // every listed worktree but the main one
  bool is_bare = false;            // the status read failed and the root has no work tree
  // A rebase stopped at a commit that has nothing left to change once replayed: continuing
  // would leave it out.
  bool empty_pick = false;
};

void to_json(nlohmann::ordered_json& out, const RepositorySnapshot& snapshot);

// The same JSON text, written once without building the tree; with `status_columns` the
// statuses are written as commands::write_status_columns writes them (with `held`).
std::string snapshot_json(const RepositorySnapshot& snapshot, bool status_columns = false, std::uint64_t held = 0);

runtime::Task<git::Result<RepositorySnapshot>> repository_snapshot(std::string root);

}  // namespace commands

namespace commands {

// What is pending in a repository, as much as a dot beside its name needs to say.
struct PendingWork {
  std::string root;  // as given
  bool has_changes = false;
  std::size_t changed_files = 0;
  bool has_conflicts = false;
  bool is_missing = false;

  bool operator==(const PendingWork&) const = default;
};

// Which organisation a repository belongs to, as its remote spells it (never with the
// address's user information).
struct RepositoryOwner {
  std::string root;  // as given
  std::optional<std::string> owner;
  forge::Forge forge = forge::Forge::Unknown;

  bool operator==(const RepositoryOwner&) const = default;
};

void to_json(nlohmann::ordered_json& out, const PendingWork& work);
void to_json(nlohmann::ordered_json& out, const RepositoryOwner& owner);

// How many roots are read at once: enough to keep the machine busy, few enough that a
// few hundred roots never run the process out of file descriptors.
inline constexpr std::size_t concurrent_roots = 12;

// Entries only for roots with pending work or a missing folder, in the order given.
runtime::Task<std::vector<PendingWork>> pending_work(std::vector<std::string> roots);

// One entry per root, in the order given.
runtime::Task<std::vector<RepositoryOwner>> repository_owners(std::vector<std::string> roots);

// The owner and forge named by an origin address.
RepositoryOwner owner_from_url(std::string root, std::string_view url);

}  // namespace commands

namespace repo {

// Adds the bodies of this folder's commands.
void register_commands(commands::Registry& registry);

}  // namespace repo
