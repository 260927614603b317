// Requests from a window's page: the script-message handler "velmor" that hands each request
// to the bridge and sends its answer back as the message's reply, on the main thread.
#pragma once

#include "desktop/windows.hpp"

namespace desktop {

// Installs the handler in the window's content manager.
void handle_requests(Window* window);

}  // namespace desktop
