// The sidebar's two questions about every open repository at once: what is pending in
// each (uncommitted work, conflicts, a folder that has gone) and who owns each (from the
// origin remote). One answer per call, in the order of the roots given.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "forge/remote.hpp"
#include "git/runner.hpp"

namespace git::pending {

// One remote as `git remote -v` lists it.
struct Remote {
  std::string name;
  std::string fetch_url;
  std::string push_url;

  bool operator==(const Remote&) const = default;
};

// Reads `git remote -v` lines ("<name>\t<url> (fetch|push)") into remotes in order of
// first appearance; the push address is the fetch address unless one is listed apart.
std::vector<Remote> parse_remote_list(const std::vector<std::string>& lines);

}  // namespace git::pending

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
