// Where the forge tools gh and glab are installed: a fixed list of install folders tried in
// order, never the search path, so a folder a shell or project puts first cannot swap in
// another program. Pure file-system metadata reads; the list lives for the process.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace forge::detect {

// Which forge tools are installed on this machine.
struct ForgeTools {
  bool gh = false;
  bool glab = false;
  bool operator==(const ForgeTools&) const = default;
};

void to_json(nlohmann::ordered_json& out, const ForgeTools& tools);

// The install folders, in the order they are tried: the Linux package managers' folders
// first (with "~" as the user's home), then the macOS ones. A test's override replaces them.
std::vector<std::filesystem::path> install_folders();

// The first install folder's entry called `tool` whose metadata can be read; none when no
// folder holds one. Nothing checks that it is an executable file.
std::optional<std::filesystem::path> locate(std::string_view tool);

// Whether gh and glab are found.
ForgeTools installed_tools();

// Replaces the install folders for as long as it lives (tests: a folder of fake tools).
// Process-wide; an inner one gives way to the outer one when it goes.
class ScopedInstallFolders {
 public:
  explicit ScopedInstallFolders(std::vector<std::filesystem::path> folders);
  ~ScopedInstallFolders();
  ScopedInstallFolders(const ScopedInstallFolders&) = delete;
  ScopedInstallFolders& operator=(const ScopedInstallFolders&) = delete;

 private:
  std::optional<std::vector<std::filesystem::path>> previous_;
};

}  // namespace forge::detect
