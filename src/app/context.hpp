// The application context: the constant record the shell starts from (identity, the
// configured windows, the update plugin's settings). Built once at start-up on a thread
// of its own, then read-only for the rest of the process.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace context {

struct Position {
  double x = 0;
  double y = 0;
};

// One configured window.
struct WindowConfig {
  std::string label;
  bool create = true;  // false: the shell's setup step builds it, the platform does not
  std::string url;     // a page of the embedded files
  std::string title;
  double width = 800;
  double height = 600;
  double min_width = 0;
  double min_height = 0;
  std::optional<Position> traffic_light_position;
  bool resizable = true;
  bool decorations = true;
};

struct SemVer {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  std::string pre;    // pre-release part, without the '-'
  std::string build;  // build part, without the '+'
  std::string text() const;
};

// Parses "major.minor.patch[-pre][+build]".
std::optional<SemVer> parse_semver(std::string_view text);

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // the base64 text of a minisign public-key file; empty: nothing installs
  std::string windows_install_mode;
};

struct AppContext {
  std::string product_name;
  SemVer version;
  std::string identifier;
  std::string description;
  std::string package_name;
  std::string authors;
  std::vector<WindowConfig> windows;
  UpdaterConfig updater;
  std::string dev_url;  // the development server the windows use while developing
  std::string site;     // the maker's web site, without a trailing slash
};

// Builds the context; fails only if a constant does not parse.
std::expected<AppContext, std::string> build();

// The configured window with exactly this label, if any.
const WindowConfig* find_window(const AppContext& context, std::string_view label);

}  // namespace context
