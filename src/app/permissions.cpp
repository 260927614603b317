#include "app/permissions.hpp"

#include <algorithm>
#include <array>

namespace permissions {
namespace {

constexpr std::array<std::string_view, 2> kWindowPatterns{"main", "merge-*"};

// The interface capability: exactly the commands the hosts answer (the bridge's one table
// of them; a test holds the two equal), so a name that nothing serves is refused before
// anything looks for it.
constexpr std::array<std::string_view, 21> kGranted{
    "plugin:dialog|open",         "plugin:dialog|save",
    "plugin:event|emit",          "plugin:event|emit_to",
    "plugin:event|listen",        "plugin:event|unlisten",
    "plugin:path|resolve_directory",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:updater|check",       "plugin:updater|download",
    "plugin:updater|download_and_install", "plugin:updater|install",
    "plugin:webview|create_webview_window",
    "plugin:window|close",        "plugin:window|get_all_windows",
    "plugin:window|internal_toggle_maximize", "plugin:window|set_focus",
    "plugin:window|show",         "plugin:window|start_dragging",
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
