/*
 * Finds which applications of a preference table are installed on a Linux desktop, starts them,
 * and hands paths and web addresses to the desktop's defaults. open_editor and open_terminal take
 * the same path: installed_entries maps desktop-entry ids to entry files, resolve picks one
 * application, and a launch function starts its file. The lookups sit in a process-wide map behind
 * a mutex, so an application installed after a table's first lookup is not noticed until the
 * program restarts. reveal asks the file manager over D-Bus first and falls back to open_default,
 * where open_url also ends once is_web_url has accepted the address.
 */
#include "shell/external_apps.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "shell/late_gio.hpp"

namespace external_apps {
namespace {

namespace fs = std::filesystem;

// Frees a GLib object or value when it goes out of scope.
template <class T, void (*Free)(T*)>
struct Owned {
  T* value = nullptr;
  Owned() = default;
  explicit Owned(T* v) : value(v) {}
  // Copying is deleted because two owners of one pointer would each free it.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (value) Free(value);
  }
  T* get() const { return value; }
  // For GLib's output parameters, such as GError**. The call overwrites the pointer without
  // freeing an earlier value, and GLib expects an error to be null beforehand, so use a fresh
  // object for each call.
  T** out() { return &value; }
};
void free_error(GError* error) { g_error_free(error); }
using Error = Owned<GError, free_error>;
void free_key_file(GKeyFile* file) { g_key_file_unref(file); }
using KeyFile = Owned<GKeyFile, free_key_file>;
// g_free takes a void*, which does not match the void (*)(char*) that Owned<char, ...> asks for;
// this wrapper supplies the right type.
void free_text(char* text) { g_free(text); }
using Text = Owned<char, free_text>;

std::string message_of(const Error& error, std::string_view fallback) {
  return error.get() && error.get()->message ? std::string(error.get()->message) : std::string(fallback);
}

// Joins all ids of a table with commas, in table order, as its key in the lookup cache. Row names
// are left out because find_entries depends only on ids and folders: two tables with the same ids
// in the same order can share one result.
std::string table_key(const Table& table) {
  std::string key;
  for (const auto& row : table)
    for (auto id : row.ids) {
      if (!key.empty()) key += ',';
      key += id;
    }
  return key;
}

// An unset variable and one set to nothing both come back empty, so callers test only for empty.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Whether a TryExec program exists: a path as given, else a name on the search path.
bool program_exists(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  std::string path = environment("PATH");
  // Walks the colon-separated folders. For "/usr/bin:/bin" the first colon is at 8, giving
  // "/usr/bin"; start becomes 9, no further colon is found, and the rest, "/bin", is the last
  // folder tried. Empty elements are skipped, so they never stand for the current directory.
  for (std::size_t start = 0; start <= path.size();) {
    auto colon = path.find(':', start);
    auto folder = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

// Whether an entry file offers its application: a readable desktop entry, not hidden, whose
// TryExec program (if it names one) exists.
bool usable(const fs::path& entry) {
  KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr)) return false;
  if (!g_key_file_has_group(file.get(), G_KEY_FILE_DESKTOP_GROUP)) return false;
  // A missing Hidden key reads as false, so only an entry that sets it is dropped here.
  if (g_key_file_get_boolean(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr)) return false;
  Text try_exec(g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr));
  // The string is null when the entry has no TryExec; a missing or empty value places no condition
  // on the entry.
  return !try_exec.get() || !*try_exec.get() || program_exists(try_exec.get());
}

// The caller keeps ownership of both the application and the list; a null list starts the
// application without files. Success means the start worked, not that the application has
// finished.
std::expected<void, std::string> launch(GAppInfo* application, GList* files) {
  Error error;
  // GIO splits the entry's Exec line into arguments itself and starts the program directly.
  if (!g_app_info_launch(application, files, nullptr, error.out()))
    return std::unexpected(message_of(error, "the application could not be started"));
  return {};
}

std::string uri_of(const fs::path& path) {
  // The GFile is needed only to build the URI, which is a separate allocation that Text frees, so
  // the file can be released before the URI is returned.
  GFile* file = g_file_new_for_path(path.c_str());
  Text uri(g_file_get_uri(file));
  g_object_unref(file);
  return uri.get() ? uri.get() : "";
}

std::expected<void, std::string> open_default(const std::string& uri) {
  Error error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out()))
    return std::unexpected(message_of(error, "no application opens " + uri));
  return {};
}

// A session bus exists: without one, GLib would try to start a bus of its own on X11.
bool session_bus_exists() {
  if (!environment("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
  auto runtime = environment("XDG_RUNTIME_DIR");
  std::error_code error;
  // The error_code overload does not throw on a file system error; such a failure simply counts as
  // no bus.
  return !runtime.empty() && fs::exists(fs::path(runtime) / "bus", error);
}

// Blocks the calling thread until the file manager replies, for at most 5000 ms. Any failure, from
// a missing bus to an error reply, gives false, which is the signal for reveal to open the folder
// instead.
bool show_in_file_manager(const fs::path& path) {
  if (!session_bus_exists()) return false;
  Error error;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (!bus) return false;
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri_of(path).c_str());
  // g_variant_new takes over the builder's contents, and the call takes over the resulting
  // floating tuple, so neither is freed here. The type "(ass)" is a tuple of a string array and
  // one string.
  GVariant* result = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // Released before the result is checked, so both the failing and the successful path give the
  // connection back.
  g_object_unref(bus);
  if (!result) return false;
  g_variant_unref(result);
  return true;
}

}  // namespace

// Linux packagings of the editors people hand files to: distribution packages, the vendors'
// own packages, Flatpak and Snap ids.
const Table& editors() {
  // Row order decides which editor opens when no preference applies, and id order decides which
  // packaging represents a row. The views point at string literals, so they stay valid for the
  // whole process.
  static const Table table = {
      {"Visual Studio Code",
       {"code.desktop", "code-insiders.desktop", "com.visualstudio.code.desktop", "code_code.desktop",
        "code-oss.desktop", "com.visualstudio.code.oss.desktop"}},
      {"VSCodium", {"codium.desktop", "com.vscodium.codium.desktop", "codium_codium.desktop"}},
      {"Cursor", {"cursor.desktop", "cursor_cursor.desktop"}},
      {"Zed", {"dev.zed.Zed.desktop", "dev.zed.Zed-Preview.desktop", "zed.desktop"}},
      {"Sublime Text", {"sublime_text.desktop", "com.sublimetext.three.desktop", "sublime-text_subl.desktop"}},
      {"JetBrains Fleet", {"jetbrains-fleet.desktop"}},
      {"IntelliJ IDEA",
       {"jetbrains-idea.desktop", "jetbrains-idea-ce.desktop", "com.jetbrains.IntelliJ-IDEA-Ultimate.desktop",
        "com.jetbrains.IntelliJ-IDEA-Community.desktop", "intellij-idea-ultimate_intellij-idea-ultimate.desktop",
        "intellij-idea-community_intellij-idea-community.desktop"}},
      {"RustRover", {"jetbrains-rustrover.desktop", "rustrover_rustrover.desktop"}},
      {"WebStorm", {"jetbrains-webstorm.desktop", "com.jetbrains.WebStorm.desktop", "webstorm_webstorm.desktop"}},
      {"PhpStorm", {"jetbrains-phpstorm.desktop", "com.jetbrains.PhpStorm.desktop", "phpstorm_phpstorm.desktop"}},
      {"PyCharm",
       {"jetbrains-pycharm.desktop", "jetbrains-pycharm-ce.desktop", "com.jetbrains.PyCharm-Professional.desktop",
        "com.jetbrains.PyCharm-Community.desktop", "pycharm-professional_pycharm-professional.desktop",
        "pycharm-community_pycharm-community.desktop"}},
      {"Kate", {"org.kde.kate.desktop"}},
      {"GNOME Text Editor", {"org.gnome.TextEditor.desktop"}},
      {"gedit", {"org.gnome.gedit.desktop", "gedit.desktop"}},
      {"Emacs", {"emacs.desktop", "org.gnu.emacs.desktop", "emacsclient.desktop"}},
      {"GVim", {"gvim.desktop", "org.vim.Vim.desktop"}},
      {"Mousepad", {"org.xfce.mousepad.desktop", "mousepad.desktop"}},
  };
  return table;
}

// The terminals, the desktop's own last: a dedicated terminal someone installed is the one
// they mean.
const Table& terminals() {
  // Order matters here as it does for the editors: with both kitty and Konsole installed and no
  // preference, kitty is chosen because its row comes first.
  static const Table table = {
      {"Ghostty", {"com.mitchellh.ghostty.desktop", "com.mitchellh.ghostty-debug.desktop", "ghostty.desktop"}},
      {"Warp", {"dev.warp.Warp.desktop", "dev.warp.WarpPreview.desktop"}},
      {"kitty", {"kitty.desktop"}},
      {"Alacritty", {"Alacritty.desktop", "org.alacritty.Alacritty.desktop"}},
      {"WezTerm", {"org.wezfurlong.wezterm.desktop"}},
      {"Rio", {"rio.desktop", "com.raphaelamorim.rio.desktop"}},
      {"Wave", {"waveterm.desktop"}},
      {"Tabby", {"tabby.desktop"}},
      {"Contour", {"org.contourterminal.Contour.desktop"}},
      {"Hyper", {"hyper.desktop"}},
      {"Extraterm", {"extraterm.desktop", "com.extraterm.ExtratermQt.desktop"}},
      {"Cool Retro Term", {"cool-retro-term.desktop"}},
      {"foot", {"foot.desktop", "org.codeberg.dnkl.foot.desktop"}},
      {"Tilix", {"com.gexperts.Tilix.desktop"}},
      {"Terminator", {"terminator.desktop"}},
      {"Konsole", {"org.kde.konsole.desktop"}},
      {"Xfce Terminal", {"xfce4-terminal.desktop", "org.xfce.terminal.desktop"}},
      {"Ptyxis", {"org.gnome.Ptyxis.desktop"}},
      {"Console", {"org.gnome.Console.desktop"}},
      {"GNOME Terminal", {"org.gnome.Terminal.desktop"}},
      {"XTerm", {"xterm.desktop", "debian-xterm.desktop"}},
  };
  return table;
}

std::vector<fs::path> application_folders() {
  std::vector<fs::path> folders;
  // Drops relative folders and repeats. A repeated folder keeps its earliest position, and so its
  // highest precedence: "/usr/share:/usr/share" adds one folder.
  auto add = [&](const fs::path& folder) {
    if (folder.is_absolute() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  };
  auto home = environment("HOME");
  auto data_home = environment("XDG_DATA_HOME");
  // With neither XDG_DATA_HOME nor HOME set, data_home stays empty and both per-user folders are
  // left out.
  if (data_home.empty() && !home.empty()) data_home = home + "/.local/share";
  if (!data_home.empty()) add(fs::path(data_home) / "applications");
  auto data_dirs = environment("XDG_DATA_DIRS");
  if (data_dirs.empty()) data_dirs = "/usr/local/share:/usr/share";
  for (std::size_t start = 0; start <= data_dirs.size();) {
    auto colon = data_dirs.find(':', start);
    auto dir = data_dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) add(fs::path(dir) / "applications");
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // The export folders come last; if XDG_DATA_DIRS already named one of them, add ignores it here
  // and the earlier position holds.
  if (!data_home.empty()) add(fs::path(data_home) / "flatpak/exports/share/applications");
  add("/var/lib/flatpak/exports/share/applications");
  add("/var/lib/snapd/desktop/applications");
  return folders;
}

// Looks for each id in the folders in order and stops at the first regular file with that name. A
// user's code.desktop marked Hidden therefore masks the one in /usr/share: the search ends there
// and the id stays out of the result. Ids found nowhere are simply absent.
Entries find_entries(const Table& table, const std::vector<fs::path>& folders) {
  Entries found;
  for (const auto& row : table) {
    for (auto id : row.ids) {
      for (const auto& folder : folders) {
        fs::path entry = folder / id;
        std::error_code error;
        if (!fs::is_regular_file(entry, error)) continue;
        // The first folder holding the id decides, even when it hides the application.
        if (usable(entry)) found.emplace(std::string(id), entry);
        break;
      }
    }
  }
  return found;
}

Entries installed_entries(const Table& table) {
  static std::mutex mutex;
  static std::map<std::string, Entries, std::less<>> lookups;
  auto key = table_key(table);
  {
    // The lock covers only the map access, and a hit is copied out while it is held, so callers
    // never share the cached map.
    std::lock_guard lock(mutex);
    if (auto cached = lookups.find(key); cached != lookups.end()) return cached->second;
  }
  // Read outside the lock: two first callers may both read, and the later store wins.
  Entries entries = find_entries(table, application_folders());
  std::lock_guard lock(mutex);
  lookups.insert_or_assign(std::move(key), entries);
  return entries;
}

// Gives at most one application per row. With code.desktop and code_code.desktop both present,
// only code.desktop is listed for Visual Studio Code, since the inner loop stops at the first
// installed id.
std::vector<ExternalApp> installed(const Table& table, const Entries& entries) {
  std::vector<ExternalApp> apps;
  for (const auto& row : table) {
    for (auto id : row.ids) {
      if (entries.contains(id)) {
        apps.push_back({std::string(id), std::string(row.name)});
        break;
      }
    }
  }
  return apps;
}

std::vector<ExternalApp> installed(const Table& table) { return installed(table, installed_entries(table)); }

// The preference is a desktop-entry id, but it selects its whole row: a remembered
// code_code.desktop still leads to Visual Studio Code when only code.desktop is installed, and the
// answer then carries code.desktop. An unknown id, or a row with nothing installed, falls through
// to the first installed application.
std::optional<ExternalApp> resolve(const Table& table, const Entries& entries, std::string_view preferred) {
  auto apps = installed(table, entries);
  if (!preferred.empty()) {
    for (const auto& row : table) {
      if (std::find(row.ids.begin(), row.ids.end(), preferred) == row.ids.end()) continue;
      for (const auto& app : apps)
        if (app.name == row.name) return app;
      break;
    }
  }
  if (apps.empty()) return std::nullopt;
  return apps.front();
}

std::expected<void, std::string> launch_with_file(const fs::path& entry, const fs::path& file) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  if (!info) return std::unexpected(entry.string() + " is not a desktop entry that can be started");
  GFile* target = g_file_new_for_path(file.c_str());
  GList* files = g_list_append(nullptr, target);
  auto launched = launch(G_APP_INFO(info), files);
  // g_list_free releases only the list nodes; the GFile they point to has its own reference,
  // dropped on the next line. Both must outlive the launch above, which reads them.
  g_list_free(files);
  g_object_unref(target);
  g_object_unref(info);
  return launched;
}

// Edits a copy of the entry in memory and launches that copy, leaving the file on disk unchanged.
// The folder travels as the entry's Path key, not as an argument, which is why launch gets no
// files.
std::expected<void, std::string> launch_in_folder(const fs::path& entry, const fs::path& folder) {
  KeyFile file(g_key_file_new());
  Error error;
  if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, error.out()))
    return std::unexpected(message_of(error, "the desktop entry could not be read"));
  // A terminal starts in its working folder; an entry started over D-Bus would ignore it.
  g_key_file_set_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_PATH, folder.c_str());
  // An entry without this key makes the removal fail, which is harmless, so the result is ignored.
  g_key_file_remove_key(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_DBUS_ACTIVATABLE, nullptr);
  GDesktopAppInfo* info = g_desktop_app_info_new_from_keyfile(file.get());
  if (!info) return std::unexpected(entry.string() + " is not a desktop entry that can be started");
  auto launched = launch(G_APP_INFO(info), nullptr);
  g_object_unref(info);
  return launched;
}

namespace {

// The preferred installed application of a table (else the first installed one), started.
template <class Launch>
std::optional<ExternalApp> open_with(const Table& table, std::string_view preferred, Launch launch) {
  auto entries = installed_entries(table);
  auto app = resolve(table, entries, preferred);
  // resolve answers only ids contained in the same entries, so at() finds the file. When the
  // launch fails its message is dropped and no other application is tried.
  if (!app || !launch(entries.at(app->id))) return std::nullopt;
  return app;
}

}  // namespace

std::optional<ExternalApp> open_editor(const fs::path& file, std::string_view preferred) {
  return open_with(editors(), preferred, [&](const fs::path& entry) { return launch_with_file(entry, file); });
}

std::optional<ExternalApp> open_terminal(const fs::path& folder, std::string_view preferred) {
  return open_with(terminals(), preferred, [&](const fs::path& entry) { return launch_in_folder(entry, folder); });
}

std::expected<void, std::string> reveal(const fs::path& path) {
  if (show_in_file_manager(path)) return {};
  // The root folder has no folder above it and is opened itself; "/home/a/x.txt" opens "/home/a".
  auto parent = path.has_parent_path() && path != path.root_path() ? path.parent_path() : path;
  return open_default(uri_of(parent));
}

bool is_web_url(std::string_view address) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  auto start = address.find_first_not_of(blanks);
  if (start == std::string_view::npos) return false;
  address = address.substr(start, address.find_last_not_of(blanks) - start + 1);
  auto separator = address.find("://");
  if (separator == std::string_view::npos || separator + 3 == address.size()) return false;
  auto scheme = address.substr(0, separator);
  auto is = [&](std::string_view word) {
    if (scheme.size() != word.size()) return false;
    // Compares without regard to case, so "HTTPS" passes. The cast to unsigned char is required
    // because std::tolower is undefined for negative char values.
    for (std::size_t i = 0; i < word.size(); ++i)
      if (static_cast<char>(std::tolower(static_cast<unsigned char>(scheme[i]))) != word[i]) return false;
    return true;
  };
  return is("http") || is("https");
}

std::expected<void, std::string> open_url(std::string_view address) {
  if (!is_web_url(address)) return std::unexpected(std::string(not_a_web_address));
  constexpr std::string_view blanks = " \t\r\n\v\f";
  // A blank address was already refused by is_web_url, so start is a real position here. The
  // blanks must match the set used there, so that the text opened is the text that was checked.
  auto start = address.find_first_not_of(blanks);
  auto trimmed = address.substr(start, address.find_last_not_of(blanks) - start + 1);
  return open_default(std::string(trimmed));
}

}  // namespace external_apps
