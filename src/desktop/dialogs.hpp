// The native open and save dialogs a page asks for: GTK's file chooser, modal to the page's
// window. The dialog lives until the user answers it.
#pragma once

#include "bridge/app_host.hpp"

typedef struct _GtkWindow GtkWindow;

namespace desktop {

// Shows the dialog; `reply` receives the chosen path (a list when several may be chosen),
// or null when the user cancelled.
void show_file_dialog(GtkWindow* parent, const bridge::FileDialog& dialog, commands::Reply reply);

}  // namespace desktop
