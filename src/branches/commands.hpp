// The branch and remote commands: the list, the new-branch dialog's choices and name preview,
// creating, renaming, publishing, switching and deleting branches, and managing remotes.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "branches/choices.hpp"
#include "git/remotes.hpp"

namespace commands {
class Registry;
}

namespace commands {

// What the new-branch dialog offers.
struct BranchChoices {
  std::vector<git::branches::Branch> branches;
  std::vector<std::string> starting_points;  // local branches and remote-tracking ones, in that order
  std::optional<std::string> default_remote_branch;  // the remote's trunk; none when unknown
};

// One branch of a batch deletion: deleted, or git's refusal.
struct DeletionOutcome {
  std::string branch;
  bool deleted = false;
  std::optional<std::string> refusal;

  bool operator==(const DeletionOutcome&) const = default;
};

void to_json(nlohmann::ordered_json& out, const BranchChoices& choices);
void to_json(nlohmann::ordered_json& out, const DeletionOutcome& outcome);

}  // namespace commands

namespace git::branches {
void to_json(nlohmann::ordered_json& out, const Branch& branch);
}

namespace git::remotes {
// Addresses are shown with their user information as ***, so a token never reaches the screen.
void to_json(nlohmann::ordered_json& out, const Remote& remote);
}

namespace branches {

// Adds the bodies of this folder's commands.
void register_commands(commands::Registry& registry);

}  // namespace branches
