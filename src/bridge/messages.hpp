// What the bridge sends to a page: the answer to a request in its envelope, and events with
// the names of the events a host sends about its windows. Both hosts use these, so a page
// reads the same texts from the desktop window and from the loopback host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/host.hpp"

namespace bridge {

using Json = commands::Json;

// Names of the events a host sends about its windows, as the pages listen to them.
namespace window_event {
inline constexpr std::string_view destroyed = "velmor://destroyed";
inline constexpr std::string_view close_requested = "velmor://close-requested";
}  // namespace window_event

// The answer to one request: {"ok":true,"value":…} or {"ok":false,"error":…}, around the
// JSON text a Reply carries.
std::string envelope(bool ok, std::string_view json);

// The message a page receives for an event.
std::string event_message(std::string_view event, std::uint32_t id, std::uint32_t handler, const Json& payload);

}  // namespace bridge
