/*
 * Resolves folders in layers: an application's folder builds on an XDG folder, which falls back to
 * the home folder, whose error passes up unchanged. Paths are only composed; nothing is created or
 * checked on disk.
 */
#include "base/folders.hpp"

#include <cstdlib>

namespace folders {

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Found home(const Environment& env) {
  auto value = env("HOME");
  if (!value || value->empty()) return std::unexpected(std::string("the home folder is unknown (HOME is not set)"));
  return std::filesystem::path(*value);
}

Found xdg(const char* variable, std::string_view fallback, const Environment& env) {
  // An accepted value returns before HOME is read, so HOME may then be unset.
  if (auto value = env(variable); value && value->starts_with('/')) return std::filesystem::path(*value);
  auto base = home(env);
  if (!base) return base;
  return *base / fallback;
}

Found application(Kind kind, std::string_view identifier, const Environment& env) {
  Found root;
  switch (kind) {
    case Kind::config: root = xdg("XDG_CONFIG_HOME", ".config", env); break;
    case Kind::data: root = xdg("XDG_DATA_HOME", ".local/share", env); break;
    case Kind::cache: root = xdg("XDG_CACHE_HOME", ".cache", env); break;
    // Logs need no backing up: the XDG state folder is theirs.
    case Kind::log: root = xdg("XDG_STATE_HOME", ".local/state", env); break;
  }
  if (!root) return root;
  // The identifier must be a relative path: joining an absolute one would drop the root.
  auto folder = *root / identifier;
  if (kind == Kind::log) folder /= "logs";
  return folder;
}

}  // namespace folders
