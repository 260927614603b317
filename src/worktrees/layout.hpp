// Where a repository keeps its worktrees and what it would take to get there: the bare
// `.git` inside a container folder, every checkout in a folder of its own under the
// container's `worktrees` folder. Reads git and the disk, changes nothing; a plan that cannot
// run now carries the sentence that says why. Records are built fresh for every call.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime.hpp"
#include "git/runner.hpp"
#include "worktrees/list.hpp"

namespace git {
class Repository;
}

namespace git::layout {

// One checkout that conversion moves.
struct PlannedMove {
  std::string from;    // the checkout's folder now, as git lists it
  std::string to;      // home / name
  std::string name;    // the folder it lands in, which is also the address it is served at
  std::string branch;  // its branch, or "detached-<short hash>"

  bool operator==(const PlannedMove&) const = default;
};

// Everything conversion would move, and why it cannot run when it cannot.
struct LayoutConversion {
  PlannedMove main;
  std::vector<PlannedMove> strays;  // linked worktrees outside the home, git's order
  std::optional<std::string> refusal;

  bool operator==(const LayoutConversion&) const = default;
};

// A checkout flattening removes, named by its branch for the sentence that says so.
struct RetiredCheckout {
  std::string path;
  std::string name;

  bool operator==(const RetiredCheckout&) const = default;
};

// The layout undone: one checkout moved up to be the repository again, the others removed
// with their branches kept.
struct Flattening {
  std::string from;
  std::string to;
  std::string branch;  // empty when the kept checkout is detached
  std::vector<RetiredCheckout> others;
  std::optional<std::string> refusal;

  bool operator==(const Flattening&) const = default;
};

// Where a repository's worktrees are kept, and what it would take to get there.
struct WorktreeLayout {
  bool is_enforced = false;                    // bare, with its checkouts beside it
  std::string home;                            // <container>/worktrees
  std::string repository;                      // the container's folder name
  std::optional<LayoutConversion> conversion;  // exactly when not enforced
  std::optional<Flattening> flattening;        // exactly when enforced
  // Not sent: the common git directory the plan was made against, for the operations.
  std::string common_dir;
};

void to_json(nlohmann::ordered_json& out, const PlannedMove& move);
void to_json(nlohmann::ordered_json& out, const LayoutConversion& conversion);
void to_json(nlohmann::ordered_json& out, const RetiredCheckout& checkout);
void to_json(nlohmann::ordered_json& out, const Flattening& flattening);
void to_json(nlohmann::ordered_json& out, const WorktreeLayout& layout);

// A checkout's folder name: the repository name alone for the trunk, otherwise the branch
// with every '/' made '-', a '-' and the repository name. Pure.
std::string worktree_folder_name(std::string_view branch, std::string_view repository, std::string_view trunk);

// Up to the first seven characters of a commit id.
std::string short_hash(std::string_view head);

// Whether `path` is `folder` or lies inside it, compared component by component.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The linked worktrees that live outside `home` and so move in with the conversion: neither
// main, bare nor prunable; git's order. Pure.
std::vector<PlannedMove> stray_moves(const std::vector<worktrees::Worktree>& listed, const std::filesystem::path& home,
                                     std::string_view repository, std::string_view trunk);

// Two planned moves that would land in the same folder (or in folders a case-insensitive
// disk cannot tell apart): the sentence naming both, or none. Pure.
std::optional<std::string> colliding_targets(const std::vector<PlannedMove>& moves, bool case_insensitive);

// The repository's common git directory, absolute.
runtime::Task<Result<std::filesystem::path>> common_dir(const Repository& repo);

// The plan for the repository of `repo`; refusals travel inside it, never as errors.
runtime::Task<Result<WorktreeLayout>> worktree_layout(const Repository& repo, std::string trunk);

// Where the checkout a window is on has gone when its folder vanished under a layout
// change: the clone at the parent of its nearest `worktrees` ancestor, or none. Never fails.
runtime::Task<std::optional<std::string>> moved_checkout(std::string root);

// Why the checkouts of `moves` (the repository's own checkout first) cannot be carried
// across now, or none. `checkout` is that first checkout's folder.
runtime::Task<Result<std::optional<std::string>>> refusal_for(const std::string& checkout,
                                                              const std::filesystem::path& git_dir,
                                                              const std::vector<PlannedMove>& moves,
                                                              const std::vector<worktrees::Worktree>& listed);

}  // namespace git::layout
