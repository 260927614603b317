#include "app/registration.hpp"

#include "branches/commands.hpp"
#include "changes/commands.hpp"
#include "commands/builtin.hpp"
#include "commands/registry.hpp"
#include "forge/changes.hpp"
#include "forge/commands.hpp"
#include "forge/locate.hpp"
#include "history/commands.hpp"
#include "merge/commands.hpp"
#include "repo/commands.hpp"
#include "shell/commands.hpp"
#include "shell/external_apps.hpp"
#include "stacks/commands.hpp"
#include "worktrees/commands.hpp"

namespace app {

const commands::Registry& registry() {
  static const commands::Registry everything = [] {
    commands::Registry registry;
    commands::register_commands(registry);
    repo::register_commands(registry);
    shell::register_commands(registry);
    changes::register_commands(registry);
    merge::register_commands(registry);
    worktrees::register_commands(registry);
    forge::register_commands(registry);
    // The forge opens its new-change page through the desktop's browser.
    forge::changes::set_url_opener([](const std::string& url) { return external_apps::open_url(url); });
    branches::register_commands(registry);
    history::register_commands(registry);
    stacks::register_commands(registry);
    return registry;
  }();
  return everything;
}

void register_states(commands::Host& host) { shell::register_states(host); }

void use_forge_tools_in(const char* folder) {
  // Lives for the process: the serve host never goes back to the real tools.
  static forge::detect::ScopedInstallFolders only_there({std::filesystem::path(folder)});
}

}  // namespace app
