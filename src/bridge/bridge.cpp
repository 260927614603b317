/*
 * Takes page requests through one entry point, `invoke`, which offers a `plugin:` name first to
 * `builtin` and then to the host's `plugin`, and sends other names to the command dispatcher.
 * Listen requests put entries in `listeners_`, which `emit` later matches and turns into messages
 * for the host's `deliver`. `mutex_` guards that list and the id counter, as requests and events
 * may come from different threads. The free functions at the end build event messages and decide
 * which addresses count as the application's own pages.
 */
#include "bridge/bridge.hpp"

#include <algorithm>

#include "app/registration.hpp"
#include "base/folders.hpp"
#include "commands/dispatcher.hpp"

namespace bridge {
namespace {

// A missing key and a value that is not a string both give an empty text, so callers test for
// empty instead of handling a wrong type.
std::string text_arg(const Json& args, std::string_view key) {
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// The named folders a page may ask for (the numbers are the page modules' own).
enum Directory {
  // The values follow from position, counting up from Audio at 1: Temp is 12, AppConfig 13 and
  // Home 21. Inserting or reordering a name would shift those after it, and a page's number would
  // then resolve to a different folder.
  Audio = 1, Cache, Config, Data, LocalData, Document, Download, Picture, Public, Video, Resource, Temp,
  AppConfig, AppData, AppLocalData, AppCache, AppLog, Desktop, Executable, Font, Home, Runtime, Template,
};

}  // namespace

AppHost::AppHost(context::AppContext context) : context_(std::move(context)) {}
AppHost::~AppHost() = default;

std::string AppHost::app_version() const { return context_.version.text(); }

std::optional<commands::WindowChrome> AppHost::chrome() const { return window_layout::overlay_chrome(context_); }

std::expected<std::filesystem::path, std::string> AppHost::folder(commands::Folder which) const {
  return folders::application(which, context_.identifier);
}

void AppHost::invoke(const Caller& caller, std::string name, Json args, commands::Reply reply) {
  // Runs before the arguments are looked at, so a refused command reaches neither a plugin nor the
  // dispatcher.
  if (auto refusal = permissions::check(name, caller.window, caller.content)) {
    reply.error(*refusal);
    return;
  }
  // Later lookups by key can then rely on an object, even when a page sent null or a list.
  if (!args.is_object()) args = Json::object();
  if (name.starts_with("plugin:")) {
    if (builtin(caller, name, args, reply)) return;
    if (plugin(caller, name, args, reply)) return;
    reply.error(permissions::not_found(name));
    return;
  }
  // `name` and `reply` are not moved here, because the next line still needs both to answer when
  // the dispatcher does not know the command.
  commands::Request request{name, std::move(args), caller.window, false, reply};
  if (!commands::dispatch(app::registry(), *this, std::move(request))) reply.error(commands::not_found_text(name));
}

// True means the request has been answered, with a value or an error; false means `reply` is
// untouched and the caller may offer the command to the host.
bool AppHost::builtin(const Caller& caller, std::string_view command, const Json& args, commands::Reply& reply) {
  if (command == "plugin:event|listen") {
    Listener listener;
    listener.page = caller.page;
    listener.window = caller.window;
    listener.event = text_arg(args, "event");
    if (auto target = args.find("target"); target != args.end() && target->is_string())
      listener.target = target->get<std::string>();
    auto handler = args.find("handler");
    if (listener.event.empty() || handler == args.end() || !handler->is_number_integer() || handler->get<long long>() < 0) {
      reply.error("invalid args for command listen: `event` and `handler` are required");
      return true;
    }
    listener.handler = handler->get<std::uint32_t>();
    // Taking the id and storing the entry under one lock keeps two simultaneous registrations from
    // getting the same id.
    std::lock_guard lock(mutex_);
    listener.id = next_listener_++;
    listeners_.push_back(listener);
    reply.value(Json(listener.id));
    return true;
  }
  if (command == "plugin:event|unlisten") {
    auto id = args.find("eventId");
    if (id != args.end() && id->is_number_integer()) {
      std::lock_guard lock(mutex_);
      // Compared in the wider type so an out-of-range id matches nothing: 4294967297 cut to 32
      // bits would be 1 and remove the first listener.
      std::erase_if(listeners_, [&](const Listener& l) { return static_cast<long long>(l.id) == id->get<long long>(); });
    }
    // Unlistening succeeds even when the id is missing or already gone, so a page may repeat it.
    reply.value(nullptr);
    return true;
  }
  if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
    auto event = text_arg(args, "event");
    if (event.empty()) {
      reply.error("invalid args for command emit: `event` is required");
      return true;
    }
    // The key is checked first because `[]` on a const object requires it to exist; an event
    // without a payload carries null.
    Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
    if (command == "plugin:event|emit_to") {
      emit(event, payload, text_arg(args, "target"));
    } else {
      emit(event, payload);
    }
    reply.value(nullptr);
    return true;
  }
  // The comma operator sends the answer and then yields true, the sign that the command was
  // served.
  if (command == "plugin:app|version") return reply.value(Json(context_.version.text())), true;
  if (command == "plugin:app|name") return reply.value(Json(context_.product_name)), true;
  if (command == "plugin:app|identifier") return reply.value(Json(context_.identifier)), true;
  if (command == "plugin:app|platform_version") return reply.value(Json("1.0.0")), true;
  if (command == "plugin:app|supports_multiple_windows") return reply.value(Json(true)), true;
  if (command == "plugin:path|resolve_directory") {
    auto kind = args.find("directory");
    auto path = kind != args.end() && kind->is_number_integer() ? directory(kind->get<int>())
                                                               : std::unexpected(std::string("unknown path"));
    if (!path) return reply.error(path.error()), true;
    // An empty rest is skipped because appending an empty path would add a trailing separator.
    if (auto rest = text_arg(args, "path"); !rest.empty()) *path /= rest;
    reply.value(Json(path->string()));
    return true;
  }
  if (command == "plugin:resources|close") return reply.value(nullptr), true;
  // No update service is wired up yet: the check finds nothing to install.
  if (command == "plugin:updater|check") return reply.value(nullptr), true;
  if (command == "plugin:updater|download" || command == "plugin:updater|install" ||
      command == "plugin:updater|download_and_install")
    return reply.error("There is no update to install"), true;
  return false;
}

// Kinds without a case, such as Audio or Font, get the same error as a number outside the enum.
std::expected<std::filesystem::path, std::string> AppHost::directory(int kind) const {
  switch (kind) {
    case Home: return folders::home();
    case Cache: return folders::xdg("XDG_CACHE_HOME", ".cache");
    case Config: return folders::xdg("XDG_CONFIG_HOME", ".config");
    case Data:
    case LocalData: return folders::xdg("XDG_DATA_HOME", ".local/share");
    case Desktop: return folders::xdg("XDG_DESKTOP_DIR", "Desktop");
    case Document: return folders::xdg("XDG_DOCUMENTS_DIR", "Documents");
    case Download: return folders::xdg("XDG_DOWNLOAD_DIR", "Downloads");
    case Temp: return std::filesystem::temp_directory_path();
    case AppConfig: return folder(commands::Folder::config);
    case AppData:
    case AppLocalData: return folder(commands::Folder::data);
    case AppCache: return folder(commands::Folder::cache);
    case AppLog: return folder(commands::Folder::log);
    default: return std::unexpected(std::string("unknown path"));
  }
}

bool AppHost::has_listener(std::string_view event, std::string_view label) {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(listeners_, [&](const Listener& l) {
    return l.event == event && l.window == label && (!l.target || *l.target == label);
  });
}

void AppHost::forget_page(const std::string& page) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.page == page; });
}

// With target "a", a listener in window "b" that named "a" hears the event, while one in window
// "a" that named "b" does not.
void AppHost::emit(std::string_view event, const Json& payload, std::optional<std::string_view> target) {
  std::vector<std::pair<std::string, std::string>> out;
  {
    std::lock_guard lock(mutex_);
    for (const auto& listener : listeners_) {
      if (listener.event != event) continue;
      // To one window: listeners that named it, and listeners in it that named none.
      if (target && !(listener.target ? *listener.target == *target : listener.window == *target)) continue;
      out.emplace_back(listener.page, event_message(event, listener.id, listener.handler, payload));
    }
  }
  // Delivery waits until the lock is released: `mutex_` is not recursive, so a host that called
  // `forget_page` or `has_listener` from `deliver` would otherwise deadlock.
  for (auto& [page, message] : out) deliver(page, std::move(message));
}

std::string event_message(std::string_view event, std::uint32_t id, std::uint32_t handler, const Json& payload) {
  Json message = Json::object();
  message["kind"] = "event";
  message["event"] = event;
  message["id"] = id;
  message["handler"] = handler;
  message["payload"] = payload;
  // Invalid UTF-8 in a payload becomes the replacement character; the default handler would throw
  // instead.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> page_address(std::string_view url, std::string_view app_scheme, std::string_view dev_url) {
  // Only a path of the application: no scheme, no host.
  if (url.starts_with("//") || url.starts_with("\\")) return std::nullopt;
  // A colon means a scheme only when it precedes the first slash, question mark or hash.
  // "merge.html?x=a:b" passes, its colon at 14 coming after the question mark at 10, while "x:y"
  // is refused.
  auto colon = url.find(':');
  if (colon != std::string_view::npos && colon < url.find_first_of("/?#")) return std::nullopt;
  while (url.starts_with('/')) url.remove_prefix(1);
  if (!dev_url.empty()) {
    std::string base(dev_url);
    if (!base.ends_with('/')) base += '/';
    return base + std::string(url);
  }
  return std::string(app_scheme) + "://localhost/" + std::string(url);
}

std::string window_exists_text(std::string_view label) {
  return "a window with label `" + std::string(label) + "` already exists";
}

bool is_app_address(std::string_view uri, std::string_view app_scheme, std::string_view dev_url) {
  // Requiring "://" right after the scheme keeps out a longer scheme that merely begins with the
  // same letters.
  if (!app_scheme.empty() && uri.starts_with(app_scheme) && uri.substr(app_scheme.size()).starts_with("://"))
    return true;
  if (dev_url.empty()) return false;
  auto base = dev_url;
  if (base.ends_with('/')) base.remove_suffix(1);
  // The base must end the address or be followed by a slash, so a base ending in port 80 does not
  // match port 8080. The size test comes first, keeping the index in range.
  return uri.starts_with(base) && (uri.size() == base.size() || uri[base.size()] == '/');
}

}  // namespace bridge
