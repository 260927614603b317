// Restarting the desktop program in place, with the arguments it was started with.
#pragma once

namespace desktop {

// Keeps the program's arguments for a restart; called once at start.
void remember_arguments(char** argv);

// Replaces this process with a fresh start of the program. Comes back only when that failed.
void restart_in_place();

}  // namespace desktop
