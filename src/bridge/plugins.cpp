/*
 * Maps command names to small functions that read JSON arguments, call the host or the updater,
 * and answer through the reply. serve_plugin searches kTable, packs its parameters into a Request
 * and runs the matching function. The functions read optional arguments with defaults and let the
 * JSON library throw on wrong types, relying on serve_plugin to turn that into an error reply.
 */
#include "bridge/plugins.hpp"

#include <system_error>

#include "base/folders.hpp"
#include "bridge/updater.hpp"

namespace bridge {
namespace {

// Holds only references to serve_plugin's parameters, so work that outlasts the call must take its
// own copies, as the updater does with the reply.
struct Request {
  AppHost& host;
  const Caller& caller;
  const Json& args;
  commands::Reply& reply;
};

// A missing key and a value that is not a text both give an empty string, so callers that require
// the argument test for empty.
std::string text_arg(const Json& args, std::string_view key) {
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// The window a request names, or the caller's own.
std::string window_label(const Request& r) {
  auto found = r.args.find("label");
  return found != r.args.end() && found->is_string() ? found->get<std::string>() : r.caller.window;
}

// The page and window come from the caller, not from the arguments. The answer is the id from the
// host, which the page passes back as `eventId` to stop listening.
void listen(Request& r) {
  Listener listener;
  listener.page = r.caller.page;
  listener.window = r.caller.window;
  listener.event = text_arg(r.args, "event");
  if (auto target = r.args.find("target"); target != r.args.end() && target->is_string())
    listener.target = target->get<std::string>();
  auto handler = r.args.find("handler");
  // The lookup result is compared with end() before it is read, and the sign is checked before the
  // value is narrowed to an unsigned number.
  if (listener.event.empty() || handler == r.args.end() || !handler->is_number_integer() ||
      handler->get<long long>() < 0) {
    r.reply.error("invalid args for command listen: `event` and `handler` are required");
    return;
  }
  listener.handler = handler->get<std::uint32_t>();
  auto id = r.host.listen(std::move(listener));
  if (!id) return r.reply.error(id.error());
  r.reply.value(Json(*id));
}

// Answers null whatever the id is, so a missing or unusable `eventId` is not an error for the
// page.
void unlisten(Request& r) {
  auto id = r.args.find("eventId");
  if (id != r.args.end() && id->is_number_integer()) {
    auto number = id->get<long long>();
    // The range is tested on the wide number, since the cast would turn 4294967296 into 0 and name
    // a different listener.
    if (number >= 0 && number <= UINT32_MAX) r.host.unlisten(static_cast<std::uint32_t>(number));
  }
  r.reply.value(nullptr);
}

// One body serves both commands; the flag is fixed at compile time, so each instance is a plain
// function that fits the table.
template <bool to_target>
void emit(Request& r) {
  auto event = text_arg(r.args, "event");
  if (event.empty()) {
    r.reply.error("invalid args for command emit: `event` is required");
    return;
  }
  // The arguments are const, and operator[] on a const object must not be given a missing key, so
  // `contains` comes first and an absent payload becomes null.
  Json payload = r.args.contains("payload") ? r.args["payload"] : Json(nullptr);
  if constexpr (to_target) {
    r.host.emit(event, payload, text_arg(r.args, "target"));
  } else {
    r.host.emit(event, payload);
  }
  r.reply.value(nullptr);
}

// The named folders a page may ask for (the numbers are the page modules' own).
enum Directory {
  // Values count up from Audio = 1, giving Temp 12 and Home 21. Inserting or reordering a name
  // shifts those after it and breaks the match with the numbers pages send.
  Audio = 1, Cache, Config, Data, LocalData, Document, Download, Picture, Public, Video, Resource, Temp,
  AppConfig, AppData, AppLocalData, AppCache, AppLog, Desktop, Executable, Font, Home, Runtime, Template,
};

// Kinds without a case here, such as Audio or Font, end in the same "unknown path" error as
// numbers outside the enum.
folders::Found directory(const AppHost& host, int kind) {
  switch (kind) {
    case Home: return folders::home();
    case Cache: return folders::xdg("XDG_CACHE_HOME", ".cache");
    case Config: return folders::xdg("XDG_CONFIG_HOME", ".config");
    case Data:
    case LocalData: return folders::xdg("XDG_DATA_HOME", ".local/share");
    case Desktop: return folders::xdg("XDG_DESKTOP_DIR", "Desktop");
    case Document: return folders::xdg("XDG_DOCUMENTS_DIR", "Documents");
    case Download: return folders::xdg("XDG_DOWNLOAD_DIR", "Downloads");
    case Temp: {
      std::error_code error;
      // The overload with an error code reports failure without throwing; serve_plugin catches
      // only JSON exceptions.
      auto path = std::filesystem::temp_directory_path(error);
      if (error) return std::unexpected("the temporary folder is unknown: " + error.message());
      return path;
    }
    case AppConfig: return host.folder(commands::Folder::config);
    case AppData:
    case AppLocalData: return host.folder(commands::Folder::data);
    case AppCache: return host.folder(commands::Folder::cache);
    case AppLog: return host.folder(commands::Folder::log);
    default: return std::unexpected(std::string("unknown path"));
  }
}

void resolve_directory(Request& r) {
  auto kind = r.args.find("directory");
  auto path = kind != r.args.end() && kind->is_number_integer() ? directory(r.host, kind->get<int>())
                                                                 : std::unexpected(std::string("unknown path"));
  if (!path) return r.reply.error(path.error());
  // `path` is joined only when it is not empty, because appending an empty path would add a
  // trailing separator.
  if (auto rest = text_arg(r.args, "path"); !rest.empty()) *path /= rest;
  r.reply.value(Json(path->string()));
}

// Serves commands that need an answer but have nothing to do here; no stored update is released by
// it.
void answer_null(Request& r) { r.reply.value(nullptr); }

void check_for_update(Request& r) { updater::check(r.host, r.caller, r.args, r.reply); }
void download_and_install(Request& r) { updater::download_and_install(r.host, r.caller, r.args, r.reply); }

// Downloading and installing are one step here: a package is never kept unverified between them.
void separate_steps(Request& r) { r.reply.error("Updates download and install in one step: use download_and_install"); }

// The defaults apply only to absent keys. A key of the wrong type, such as a text for `width`,
// throws and becomes an "invalid args" reply before the host is asked for a window.
void create_window(Request& r) {
  auto options = r.args.value("options", Json::object());
  WindowOptions window;
  window.label = options.value("label", std::string());
  window.url = options.value("url", std::string("index.html"));
  window.title = options.value("title", std::string());
  window.width = options.value("width", 800.0);
  window.height = options.value("height", 600.0);
  window.min_width = options.value("minWidth", 0.0);
  window.min_height = options.value("minHeight", 0.0);
  auto opened = r.host.create_window(window);
  if (!opened) return r.reply.error(opened.error());
  r.reply.value(*opened);
}

void window_labels(Request& r) {
  Json labels = Json::array();
  for (auto& label : r.host.window_labels()) labels.push_back(std::move(label));
  r.reply.value(labels);
}

// The action is a template argument so that each instance has the signature kTable needs. The host
// gets both the caller and the window label, which may name another window.
template <WindowAction action>
void act_on_window(Request& r) {
  auto done = r.host.act_on_window(action, r.caller, window_label(r));
  if (!done) return r.reply.error(done.error());
  r.reply.value(nullptr);
}

template <bool save>
void choose_files(Request& r) {
  auto options = r.args.value("options", Json::object());
  FileDialog dialog;
  dialog.save = save;
  dialog.directory = options.value("directory", false);
  // Choosing several files applies only to opening, so a save dialog ignores `multiple`.
  dialog.multiple = options.value("multiple", false) && !save;
  dialog.title = options.value("title", std::string());
  dialog.default_path = options.value("defaultPath", std::string());
  for (const auto& filter : options.value("filters", Json::array())) {
    FileDialog::Filter f;
    f.name = filter.value("name", std::string());
    // Extensions that are not texts are skipped, whereas a filter that is not an object throws and
    // fails the request.
    for (const auto& extension : filter.value("extensions", Json::array()))
      if (extension.is_string()) f.extensions.push_back(extension.get<std::string>());
    dialog.filters.push_back(std::move(f));
  }
  // No answer is given here: the host receives the reply along with the dialog and the window
  // label.
  r.host.choose_files(dialog, window_label(r), r.reply);
}

void restart(Request& r) { r.host.restart(r.reply); }

struct Entry {
  std::string_view name;
  void (*serve)(Request&);
};

// Names are compared whole and the first match wins, so a second entry with the same name would
// not be reached. `set_focus` and `show` share the focus action.
constexpr Entry kTable[] = {
    {"plugin:event|listen", listen},
    {"plugin:event|unlisten", unlisten},
    {"plugin:event|emit", emit<false>},
    {"plugin:event|emit_to", emit<true>},
    {"plugin:path|resolve_directory", resolve_directory},
    {"plugin:resources|close", answer_null},
    {"plugin:updater|check", check_for_update},
    {"plugin:updater|download", separate_steps},
    {"plugin:updater|install", separate_steps},
    {"plugin:updater|download_and_install", download_and_install},
    {"plugin:webview|create_webview_window", create_window},
    {"plugin:window|get_all_windows", window_labels},
    {"plugin:window|close", act_on_window<WindowAction::close>},
    {"plugin:window|set_focus", act_on_window<WindowAction::focus>},
    {"plugin:window|show", act_on_window<WindowAction::focus>},
    {"plugin:window|unminimize", act_on_window<WindowAction::unminimize>},
    {"plugin:window|start_dragging", act_on_window<WindowAction::start_dragging>},
    {"plugin:window|internal_toggle_maximize", act_on_window<WindowAction::toggle_maximize>},
    {"plugin:dialog|open", choose_files<false>},
    {"plugin:dialog|save", choose_files<true>},
    {"plugin:process|restart", restart},
};

}  // namespace

// Returning false leaves the reply untouched, so the caller can still answer the command another
// way. True means the command was found, even if it failed.
bool serve_plugin(AppHost& host, const Caller& caller, std::string_view command, const Json& args,
                  commands::Reply& reply) {
  for (const auto& entry : kTable) {
    if (entry.name != command) continue;
    Request request{host, caller, args, reply};
    // An argument of the wrong type must not end the process: it fails this request alone.
    try {
      entry.serve(request);
    } catch (const Json::exception& error) {
      reply.error("invalid args for command " + std::string(command) + ": " + error.what());
    }
    return true;
  }
  return false;
}

std::vector<std::string_view> plugin_commands() {
  std::vector<std::string_view> names;
  for (const auto& entry : kTable) names.push_back(entry.name);
  return names;
}

}  // namespace bridge
