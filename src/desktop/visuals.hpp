#pragma once

// Which visuals GDK may give the program's windows, decided once before GTK opens the display.

namespace desktop {

/**
 * On an X server that no compositing manager runs on, keeps GDK on the display's default
 * visual: the GL-capable visual it would pick instead leaves new popups (menus, tooltips)
 * unpainted, black boxes over the window. Elsewhere it changes nothing.
 */
void choose_visuals();

// Closes the X connection `choose_visuals` opened, once GTK holds its own: the server resets
// when its last client leaves, and GTK connecting during that reset cannot open the display.
void release_visuals_probe();

}  // namespace desktop
