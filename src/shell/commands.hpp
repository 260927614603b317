// The shell's own commands: the remembered theme, the window's chrome and inspector, the
// menu's list and its shortcuts, external editors, terminals, file manager and browser, and
// the repository watcher, the monospaced font list, and support details and requests.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shell/external_apps.hpp"
#include "shell/menu.hpp"
#include "shell/support.hpp"

namespace commands {
class Host;
class Registry;
struct WindowChrome;
}  // namespace commands

namespace shell {

// Adds the bodies of the commands above.
void register_commands(commands::Registry& registry);

// Registers the states these commands read: installs the menu with its default keys (which
// creates the menu's list) and an empty watcher registry. A failed menu install is reported on
// standard error and start-up goes on.
void register_states(commands::Host& host);

// As register_states without the menu, for a host answering one command that reads no menu
// list: building the menu would be all the menu costs it.
void register_states_without_menu(commands::Host& host);

// Starts the monospaced font discovery on the blocking pool and does not wait for it, so the
// first monospace_fonts call usually finds the list ready.
void warm_fonts();

// Builds the menu with these bindings, hands it to the host's native menu if it has one, and
// then records the list in `MenuActions` (registered by the first install). On failure the
// menu and the list stay as they were.
std::expected<std::vector<MenuAction>, std::string> install_menu(commands::Host& host, const Bindings& bindings);

// Checks every key, then rebuilds the menu with these bindings over the defaults (a later
// binding for an id replaces an earlier one) and answers the installed list.
std::expected<std::vector<MenuAction>, std::string> set_menu_shortcuts(commands::Host& host,
                                                                        const std::vector<MenuBinding>& bound);

// The JSON the commands above answer, one writer per record.
nlohmann::ordered_json chrome_json(const commands::WindowChrome& chrome);
nlohmann::ordered_json menu_json(const std::vector<MenuAction>& actions);
nlohmann::ordered_json apps_json(const std::vector<external_apps::ExternalApp>& apps);
nlohmann::ordered_json support_details_json(const std::vector<support::SupportDetail>& details);
nlohmann::ordered_json support_outcome_json(bool filed);

}  // namespace shell
