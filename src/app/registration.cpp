#include "app/registration.hpp"

#include <algorithm>

#include "app/context.hpp"
#include "app/early_merge_view.hpp"
#include "app/early_snapshot.hpp"

#include "branches/commands.hpp"
#include "changes/commands.hpp"
#include "commands/builtin.hpp"
#include "commands/catalogue.hpp"
#include "commands/host.hpp"
#include "commands/registry.hpp"
#include "forge/changes.hpp"
#include "forge/commands.hpp"
#include "forge/locate.hpp"
#include "forge/notices.hpp"
#include "history/commands.hpp"
#include "merge/commands.hpp"
#include "repo/commands.hpp"
#include "shell/commands.hpp"
#include "shell/external_apps.hpp"
#include "shell/notifications.hpp"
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
    early_snapshot::wrap(registry);
    early_merge_view::wrap(registry);
    // The typed description is built when first asked for (by `describe`), not here: a
    // process answering one call never asks.
    return registry;
  }();
  return everything;
}

namespace {

// The states of every subsystem but the shell's.
void register_other_states(commands::Host& host) {
  forge::register_states(host);
  early_snapshot::register_state(host);
  early_merge_view::register_state(host);
  // Forge notices go to the desktop's notification service, named as the application. Made
  // by the first notice, not at start (a host answering one call never shows one, and would
  // pay for the service's thread and libraries), and never destroyed: a notification may be
  // clicked until the process ends.
  forge::notices::set_announcer([](const std::string& heading, const std::string& body,
                                   std::function<void()> clicked) {
    static notifications::DesktopNotifications* desktop = [] {
      const auto app = context::build();
      return new notifications::DesktopNotifications(app ? app->product_name : std::string(),
                                                     app ? app->identifier : std::string());
    }();
    desktop->show(heading, body, std::move(clicked));
  });
}

}  // namespace

void register_states(commands::Host& host) {
  shell::register_states(host);
  register_other_states(host);
}

void register_states_for(commands::Host& host, std::string_view name) {
  const auto* command = commands::catalogue::find(name);
  const bool reads_menu =
      command && std::ranges::find(command->injected, commands::state::menu_actions) != command->injected.end();
  if (reads_menu) shell::register_states(host);
  else shell::register_states_without_menu(host);
  register_other_states(host);
}

void start_background_work() { shell::warm_fonts(); }

void use_forge_tools_in(const char* folder) {
  // Lives for the process: the serve host never goes back to the real tools.
  static forge::detect::ScopedInstallFolders only_there({std::filesystem::path(folder)});
}

}  // namespace app
