// The shell's own commands: the remembered theme, the room the window controls take, and
// the calling window's inspector.
#include "bridge/bridge.hpp"
#include "commands/host.hpp"
#include "commands/registry.hpp"
#include "theme.hpp"
#include "window_layout.hpp"

namespace {

// The word is checked before the host and its folder, so an unknown theme is refused without
// touching the disk; "system" is accepted and stored as that word.
commands::Answer remember_theme(commands::Call& call) {
  auto chosen = theme::from_word(commands::text(call.args, "theme"));
  if (!chosen) return std::unexpected("unknown variant, expected one of `light`, `dark`, `system`");
  if (!call.host) return std::unexpected("the application's configuration folder is unknown");
  auto folder = call.host->folder(commands::Folder::config);
  if (!folder) return std::unexpected(folder.error());
  // An error code tests true on failure, so this branch covers both a folder that cannot be
  // created and a write that fails.
  if (auto error = theme::remember(*folder, *chosen)) return std::unexpected(commands::failed(error));
  return commands::Json(nullptr);
}

commands::Answer window_chrome(commands::Call& call) {
  window_layout::WindowChrome chrome;
  // The cast gives null for a missing host as well as for another kind of host, and both fall
  // through to a layout worked out from a freshly built context.
  if (auto* host = dynamic_cast<bridge::AppHost*>(call.host)) {
    chrome = host->chrome();
  } else if (auto context = context::build()) {
    // If no context can be built either, `chrome` keeps its initial state and is still answered.
    chrome = window_layout::overlay_chrome(*context);
  }
  commands::Json out = commands::Json::object();
  out["leading"] = chrome.leading;
  out["trailing"] = chrome.trailing;
  out["menuBar"] = chrome.menu_bar;
  return out;
}

commands::Answer toggle_devtools(commands::Call& call) {
  // Without an `AppHost` nothing is toggled, yet the caller gets the same null answer.
  if (auto* host = dynamic_cast<bridge::AppHost*>(call.host)) host->toggle_devtools(call.window);
  return commands::Json(nullptr);
}

}  // namespace

VELMOR_COMMAND(remember_theme, remember_theme);
VELMOR_COMMAND(window_chrome, window_chrome);
VELMOR_COMMAND(toggle_devtools, toggle_devtools);
