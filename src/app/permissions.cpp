#include "app/permissions.hpp"

#include <algorithm>
#include <array>

namespace permissions {
namespace {

constexpr std::array<std::string_view, 2> kWindowPatterns{"main", "merge-*"};

// The interface capability: the default sets of the built-in areas, the updater's default
// set, and the commands granted one by one.
constexpr std::array<std::string_view, 105> kGranted{
    // app (default set)
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|supports_multiple_windows", "plugin:app|version",
    "plugin:app|platform_version",
    // dialog
    "plugin:dialog|open", "plugin:dialog|save",
    // event (default set)
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // image (default set)
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
    "plugin:image|size",
    // menu (default set)
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
    "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu", "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
    "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    // path (default set)
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    // process
    "plugin:process|restart",
    // resources (default set)
    "plugin:resources|close",
    // tray (default set)
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    // updater (its default set)
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
    "plugin:updater|install",
    // webview (default set, and window creation)
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position", "plugin:webview|webview_size", "plugin:webview|create_webview_window",
    // window (default set)
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
    "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
    "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
    "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
    "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|monitor_from_point",
    "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
    "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|theme",
    "plugin:window|title",
    // window (granted one by one)
    "plugin:window|close", "plugin:window|set_focus", "plugin:window|show", "plugin:window|start_dragging",
    "plugin:window|unminimize",
};

bool label_allowed(std::string_view label) {
  return std::ranges::any_of(kWindowPatterns, [&](std::string_view p) { return label_matches(p, label); });
}

}  // namespace

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking to the last star.
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

const std::vector<std::string_view>& granted_commands() {
  static const std::vector<std::string_view> all(kGranted.begin(), kGranted.end());
  return all;
}

bool granted(std::string_view command, std::string_view label, Content content) {
  if (content != Content::local || !label_allowed(label)) return false;
  return std::ranges::find(kGranted, command) != kGranted.end();
}

std::optional<std::string> check(std::string_view command, std::string_view label, Content content) {
  if (command == channel_data_command) return std::nullopt;
  if (command.starts_with("plugin:")) {
    if (granted(command, label, content)) return std::nullopt;
    return "Command " + std::string(command) + " not allowed by ACL";
  }
  // The application's commands run git and change files: only the application's own
  // pages may ask for them.
  if (content != Content::local) return "Command " + std::string(command) + " not allowed by ACL";
  return std::nullopt;
}

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

}  // namespace permissions
