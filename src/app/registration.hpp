// The commands this application serves: every subsystem's bodies, added from one list.
// Built once, on first use, and kept for the life of the process. Also the one list of the
// states those commands read, which every host registers before its pages can call anything.
#pragma once

#include <string_view>

namespace commands {
class Host;
class Registry;
}  // namespace commands

namespace app {

const commands::Registry& registry();

// Registers the managed states of every subsystem with the host (the menu's list, the
// watcher registry). A host that draws a native menu registers it first.
void register_states(commands::Host& host);

// As register_states, for a host that answers the one command `name` and ends: the menu's
// list is built only when that command reads it.
void register_states_for(commands::Host& host, std::string_view name);

// What a host that shows windows starts at launch without waiting for it: the monospaced
// font list, so the first monospace_fonts call finds it ready.
void start_background_work();

// Browser tests' serve host: gh and glab are looked up in `folder` alone from now on, so a
// folder of fake tools stands in for the real ones. Not for the desktop application.
void use_forge_tools_in(const char* folder);

}  // namespace app
