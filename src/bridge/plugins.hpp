// The one table of `plugin:` commands both hosts serve: the page's event listeners, named
// folders, windows, file dialogs, restart, and the update check. Each entry reads its
// arguments and calls the bridge itself or the host's window services.
#pragma once

#include <string_view>
#include <vector>

#include "bridge/app_host.hpp"

namespace bridge {

// Serves `command` from the table; false when the table has no such command.
bool serve_plugin(AppHost& host, const Caller& caller, std::string_view command, const Json& args,
                  commands::Reply& reply);

// Every command of the table, in its order.
std::vector<std::string_view> plugin_commands();

}  // namespace bridge
