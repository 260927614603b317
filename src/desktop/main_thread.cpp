/*
 * Runs a callable once on GLib's default main context, which frees the heap copy afterwards.
 */
#include "desktop/main_thread.hpp"

#include <glib.h>

namespace desktop {

void on_main_thread(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Returning G_SOURCE_CONTINUE would run the work again.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace desktop
