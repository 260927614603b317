#include "desktop/visuals.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

// Xlib is kept to this file: its macros (None, Status, True) collide with names elsewhere.
#include <X11/Xlib.h>

namespace desktop {
namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// GTK opens X only when it is asked for, or when no Wayland display is there to prefer.
bool opens_x11() {
  if (!set("DISPLAY")) return false;
  if (const char* backend = std::getenv("GDK_BACKEND"); backend && *backend)
    return std::string_view(backend).starts_with("x11");
  return !set("WAYLAND_DISPLAY");
}

// A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
bool composited(Display* display) {
  std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  Atom selection = XInternAtom(display, name.c_str(), False);
  return XGetSelectionOwner(display, selection) != None;
}

Display* probe = nullptr;

}  // namespace

void choose_visuals() {
  if (!opens_x11()) return;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  bool composites = composited(display);
  probe = display;
  // GDK picks its visuals for GL when GL is allowed; a choice the user made stays.
  if (!composites) setenv("GDK_GL", "disable", 0);
}

void release_visuals_probe() {
  if (probe) XCloseDisplay(probe);
  probe = nullptr;
}

}  // namespace desktop
