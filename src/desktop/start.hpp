// Start-up of the desktop program: logging, the application context on a thread of its
// own, the platform's main loop, and the setup step that builds the main window with the
// remembered theme's background and fits it to the screen.
#pragma once

namespace shell {

// Runs the application until its last window closes. Answers the exit status.
int run(int argc, char** argv);

}  // namespace shell
