// GTK and WebKit are called on the main thread only; answers and events that arrive on other
// threads are posted to the main context with this.
#pragma once

#include <functional>

namespace desktop {

// Runs `work` on the main thread (at once when called there).
void on_main_thread(std::function<void()> work);

}  // namespace desktop
