#pragma once

// Which visuals GDK may give the program's windows, decided once before GTK opens the display.

namespace desktop {

/**
 * On an X server that no compositing manager runs on, keeps GDK on the display's default
 * visual: the GL-capable visual it would pick instead leaves new popups (menus, tooltips)
 * unpainted, black boxes over the window. Elsewhere it changes nothing.
 */
void choose_visuals();

}  // namespace desktop
