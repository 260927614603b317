/*
 * Finds a tool by walking a folder list that is built anew on each call, so a changed HOME or
 * override takes effect at the next lookup. An override set by ScopedInstallFolders replaces the
 * built-in list entirely. The override is shared by the whole process, and overrides_mutex guards
 * each access to it.
 */
#include "forge/locate.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace forge::detect {
namespace {

namespace fs = std::filesystem;

std::mutex overrides_mutex;
std::optional<std::vector<fs::path>> overridden;

std::optional<fs::path> home_folder() {
  // An empty HOME counts as unset and falls through to the password database.
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return fs::path(entry->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ForgeTools& tools) {
  out = nlohmann::ordered_json::object();
  out["gh"] = tools.gh;
  out["glab"] = tools.glab;
}

std::vector<fs::path> install_folders() {
  {
    std::lock_guard lock(overrides_mutex);
    // Returns a copy made under the lock, so the caller can walk it while another thread changes
    // the override.
    if (overridden) return *overridden;
  }
  std::vector<fs::path> folders{"/usr/local/bin", "/usr/bin", "/home/linuxbrew/.linuxbrew/bin"};
  const auto home = home_folder();
  // Without a known home, the folders beneath it are left out and the others keep their order.
  if (home) folders.push_back(*home / ".linuxbrew/bin");
  folders.emplace_back("/snap/bin");
  if (home) {
    folders.push_back(*home / ".local/bin");
    folders.push_back(*home / ".nix-profile/bin");
  }
  folders.emplace_back("/run/current-system/sw/bin");
  // Where Homebrew and MacPorts install on a Mac.
  folders.emplace_back("/opt/homebrew/bin");
  folders.emplace_back("/opt/local/bin");
  return folders;
}

std::optional<fs::path> locate(std::string_view tool) {
  for (const fs::path& folder : install_folders()) {
    fs::path candidate = folder / tool;
    // The error_code form of status reports failure without throwing, so an unreadable folder just
    // passes the search on to the next.
    std::error_code error;
    // Metadata through symbolic links, as Homebrew and Nix install links.
    if (fs::status(candidate, error).type() != fs::file_type::not_found && !error) return candidate;
  }
  return std::nullopt;
}

ForgeTools installed_tools() { return {locate("gh").has_value(), locate("glab").has_value()}; }

ScopedInstallFolders::ScopedInstallFolders(std::vector<fs::path> folders) {
  std::lock_guard lock(overrides_mutex);
  // Keeps the outer override, or none, for the destructor to put back. Nested instances must
  // therefore end in reverse order of creation.
  previous_ = std::exchange(overridden, std::move(folders));
}

ScopedInstallFolders::~ScopedInstallFolders() {
  std::lock_guard lock(overrides_mutex);
  overridden = std::move(previous_);
}

}  // namespace forge::detect
