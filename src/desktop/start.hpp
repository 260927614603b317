// Start-up of the desktop program: logging, the application context on a thread of its
// own, GTK, and the setup step that builds the main window with the remembered theme's
// background and fits it to the screen. `run` is the whole program; `start` is everything
// before the main loop, for a test that drives the windows itself.
#pragma once

#include <expected>
#include <memory>

#include "desktop/host.hpp"

namespace desktop {

// Starts the application up to its main loop with the main window open; fails with the
// exit status when it cannot (no display, no main window). `argc` and `argv` lose the
// options GTK takes.
std::expected<std::unique_ptr<DesktopHost>, int> start(int& argc, char**& argv, Settings settings);

// Runs the application until its last window closes; the process ends there.
[[noreturn]] void run(int argc, char** argv);

}  // namespace desktop
