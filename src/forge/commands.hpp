// The forge commands: which forge tools are installed, which forge serves a repository,
// its open changes, and the forge's page for a new change. The only file of this folder
// that knows the command layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "forge/detect.hpp"
#include "forge/github/inbox.hpp"
#include "forge/github/merge_method.hpp"
#include "forge/remote.hpp"

namespace commands {
class Host;
class Registry;

using forge::detect::ForgeReason;

// Which forge serves a repository, and how that was decided. The interface remembers the
// answer against the host, so the names it needs for its sentences come along.
struct ForgeReport {
  forge::Forge forge = forge::Forge::Unknown;
  std::string name;                 // "GitHub", "GitLab" or "the forge"
  std::optional<std::string> host;  // what the interface remembers the answer against
  ForgeReason reason = ForgeReason::Unclaimed;
  std::string change_noun;   // "pull request", "merge request" or "change"
  std::string change_sigil;  // "!" for GitLab, "#" otherwise
  bool needs_authentication = false;
  bool operator==(const ForgeReport&) const = default;
};

// The report with the forge's name, noun and sigil filled in.
ForgeReport forge_report(forge::Forge forge, std::optional<std::string> host, ForgeReason reason,
                         bool needs_authentication);

void to_json(nlohmann::ordered_json& out, const ForgeReport& report);

// Whether this repository can merge a stack the way a stack needs, and what to say if not.
struct MergeMethodWarning {
  std::optional<github::merge_policy::MergeMethod> method;  // what a stack would get; none when nothing will do
  bool fixable_here = false;  // turning merge commits on here would let it merge with them
  bool operator==(const MergeMethodWarning&) const = default;
};

void to_json(nlohmann::ordered_json& out, const MergeMethodWarning& warning);

// The organisation inbox's answer; `reached_the_limit` says more may exist than were fetched.
nlohmann::ordered_json inbox_json(const std::vector<github::inbox::InboxRequest>& requests, bool reached_the_limit);

}  // namespace commands

namespace forge {

// The number of open changes the open_changes command asks for.
inline constexpr std::uint32_t open_changes_limit = 50;

// Adds the bodies of this folder's commands.
void register_commands(commands::Registry& registry);

// Registers the forge poll's state (one watched repository for the application) unless a
// host registered its own, as tests do to poll faster.
void register_states(commands::Host& host);

}  // namespace forge
