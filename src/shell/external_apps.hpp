// Handing work to other applications: which known editors and terminals are installed (their
// desktop entries, read from the XDG applications folders once per table and process),
// opening a file or a folder in one of them, showing a file in the file manager and opening
// a web address in the browser. Everything is launched through GIO, never through a shell.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace external_apps {

// An application the app knows how to hand a path to: `id` is its desktop-entry id (the
// first of its row that is installed), `name` the row's display name.
struct ExternalApp {
  std::string id;
  std::string name;
  bool operator==(const ExternalApp&) const = default;
};

// One application: its display name and the desktop-entry ids it is packaged under, in order
// of preference. A table's rows are in order of preference too.
struct Row {
  std::string_view name;
  std::vector<std::string_view> ids;
};
using Table = std::vector<Row>;

const Table& editors();
const Table& terminals();

// Installed desktop-entry id -> the entry file that provides it.
using Entries = std::map<std::string, std::filesystem::path, std::less<>>;

// The applications folders in order of precedence: $XDG_DATA_HOME's, each of $XDG_DATA_DIRS',
// then the Flatpak and Snap export folders.
std::vector<std::filesystem::path> application_folders();

// The table's ids that have an entry in these folders. The first folder holding an id decides:
// an entry marked Hidden, or whose TryExec program is missing, counts as not installed.
Entries find_entries(const Table& table, const std::vector<std::filesystem::path>& folders);

// `find_entries` over `application_folders()`, once per table and process.
Entries installed_entries(const Table& table);

// The installed rows, most preferred first, each with its first installed id.
std::vector<ExternalApp> installed(const Table& table, const Entries& entries);
std::vector<ExternalApp> installed(const Table& table);

// The preferred application when its row is installed, else the first installed one.
std::optional<ExternalApp> resolve(const Table& table, const Entries& entries, std::string_view preferred);

// Starts an entry's application with one file (an editor), or in one folder (a terminal:
// the folder becomes its working folder). Not waited for.
std::expected<void, std::string> launch_with_file(const std::filesystem::path& entry, const std::filesystem::path& file);
std::expected<void, std::string> launch_in_folder(const std::filesystem::path& entry, const std::filesystem::path& folder);

// The application used, or none when nothing is installed or it could not be started.
std::optional<ExternalApp> open_editor(const std::filesystem::path& file, std::string_view preferred);
std::optional<ExternalApp> open_terminal(const std::filesystem::path& folder, std::string_view preferred);

// Shows the path selected in the file manager (the freedesktop file-manager call), or else
// opens the folder that holds it.
std::expected<void, std::string> reveal(const std::filesystem::path& path);

// Whether an address is an http or https address with something after the "://".
bool is_web_url(std::string_view address);

inline constexpr std::string_view not_a_web_address = "Only http and https addresses can be opened in a browser";

// Opens a web address in the default browser; anything but http and https is refused.
std::expected<void, std::string> open_url(std::string_view address);

}  // namespace external_apps
