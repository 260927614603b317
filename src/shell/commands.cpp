/*
 * Answers the interface's shell commands: the handlers take their arguments from the call's JSON,
 * pass the work to the platform modules and return JSON or an error text. register_commands binds
 * names to handlers, while register_states installs the first menu and puts the shared watchers
 * into the host, where handlers look them up by key. Start-up and shortcut changes both go through
 * install_menu, which keeps the stored action list in step with the native menu. A call may come
 * without a host, so handlers that use it test the pointer first.
 */
#include "shell/commands.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/runtime.hpp"
#include "commands/builtin.hpp"
#include "commands/host.hpp"
#include "commands/registry.hpp"
#include "forge/locate.hpp"
#include "shell/external_apps.hpp"
#include "shell/fonts.hpp"
#include "shell/menu.hpp"
#include "shell/support.hpp"
#include "shell/theme.hpp"
#include "shell/watcher.hpp"

namespace shell {
namespace {

using commands::Answer;
using commands::Call;
using commands::Json;

// The word is checked before the folder is looked up, so an unknown theme never reaches the disk.
Answer remember_theme(Call& call) {
  auto chosen = theme::from_word(commands::text(call.args, "theme"));
  if (!chosen) return std::unexpected("unknown variant, expected one of `light`, `dark`, `system`");
  if (!call.host) return std::unexpected("the application's configuration folder is unknown");
  auto folder = call.host->folder(commands::Folder::config);
  if (!folder) return std::unexpected(folder.error());
  // theme::remember returns its error, so a true value here means that saving failed.
  if (auto error = theme::remember(*folder, *chosen)) return std::unexpected(commands::failed(error));
  return Json(nullptr);
}

Answer window_chrome(Call& call) {
  commands::WindowChrome chrome;
  // Without a host, or with one that knows no chrome, the answer is a default WindowChrome rather
  // than an error.
  if (call.host) chrome = call.host->chrome().value_or(chrome);
  return chrome_json(chrome);
}

Answer toggle_devtools(Call& call) {
  if (call.host) call.host->toggle_devtools(call.window);
  return Json(nullptr);
}

}  // namespace

Json chrome_json(const commands::WindowChrome& chrome) {
  Json out = Json::object();
  out["leading"] = chrome.leading;
  out["trailing"] = chrome.trailing;
  out["menuBar"] = chrome.menu_bar;
  return out;
}

Json menu_json(const std::vector<MenuAction>& actions) {
  Json out = Json::array();
  for (const auto& action : actions) {
    Json entry = Json::object();
    entry["id"] = action.id;
    entry["label"] = action.label;
    entry["menu"] = action.menu;
    entry["bindable"] = action.bindable;
    // A missing shortcut is written as null instead of being left out, so each entry has the same
    // five keys.
    entry["shortcut"] = action.shortcut ? Json(*action.shortcut) : Json(nullptr);
    out.push_back(std::move(entry));
  }
  return out;
}

Json apps_json(const std::vector<external_apps::ExternalApp>& apps) {
  Json out = Json::array();
  // nlohmann reads a braced list of pairs that each start with a string as an object, so this
  // appends {"id": ..., "name": ...} and not nested arrays.
  for (const auto& app : apps) out.push_back(Json{{"id", app.id}, {"name", app.name}});
  return out;
}

Json support_details_json(const std::vector<support::SupportDetail>& details) {
  Json out = Json::array();
  for (const auto& detail : details) out.push_back(Json{{"name", detail.name}, {"value", detail.value}});
  return out;
}

Json support_outcome_json(bool filed) { return Json{{"filed", filed}}; }

namespace {

Answer menu_actions(Call& call) {
  // A missing host and a host without a stored list both end as a null pointer and give the same
  // error.
  auto actions = call.host ? call.host->state<MenuActions>(commands::state::menu_actions) : nullptr;
  if (!actions) return std::unexpected(std::string("the menu is not installed"));
  return menu_json(actions->list());
}

Answer set_menu_shortcuts_command(Call& call) {
  if (!call.host) return std::unexpected(std::string("the menu is not installed"));
  std::vector<MenuBinding> bound;
  for (const auto& binding : call.args.at("bound")) {
    MenuBinding entry{binding.at("id").get<std::string>(), std::nullopt};
    // An absent, null or non-string shortcut leaves the entry without a value; the id is still
    // passed on, as an action with no shortcut.
    if (auto shortcut = binding.find("shortcut"); shortcut != binding.end() && shortcut->is_string())
      entry.shortcut = shortcut->get<std::string>();
    bound.push_back(std::move(entry));
  }
  auto installed = shell::set_menu_shortcuts(*call.host, bound);
  if (!installed) return std::unexpected(installed.error());
  return menu_json(*installed);
}

Answer installed_editors(Call&) { return apps_json(external_apps::installed(external_apps::editors())); }
Answer installed_terminals(Call&) { return apps_json(external_apps::installed(external_apps::terminals())); }

// A path relative to the root joined under it; an absolute one stands alone; none means the root.
std::filesystem::path joined(const std::string& root, const std::string& path) {
  // Joining an empty path would add a trailing separator: "/a" / "" is "/a/".
  if (path.empty()) return root;
  return std::filesystem::path(root) / path;
}

// Answers with the name of the application that was used, or null when there was none; that case
// is not reported as an error.
Answer open_in_editor(Call& call) {
  auto used = external_apps::open_editor(joined(commands::text(call.args, "root"), commands::text(call.args, "path")),
                                         commands::text(call.args, "preferred"));
  return used ? Json(used->name) : Json(nullptr);
}

Answer open_in_terminal(Call& call) {
  auto used = external_apps::open_terminal(commands::text(call.args, "root"), commands::text(call.args, "preferred"));
  return used ? Json(used->name) : Json(nullptr);
}

Answer reveal_in_file_manager(Call& call) {
  auto shown = external_apps::reveal(joined(commands::text(call.args, "root"), commands::text(call.args, "path")));
  if (!shown) return std::unexpected(shown.error());
  return Json(nullptr);
}

Answer open_in_browser(Call& call) {
  auto opened = external_apps::open_url(commands::text(call.args, "url"));
  if (!opened) return std::unexpected(opened.error());
  return Json(nullptr);
}

runtime::Task<Answer> watch_repository(Call call) {
  auto root = commands::text(call.args, "root");
  auto* host = call.host;
  auto watchers = host ? host->state<watcher::Watchers>(commands::state::watchers) : nullptr;
  if (!watchers) co_return std::unexpected(std::string("the repository watcher is not running"));
  // Asking again for a watched root is harmless: it answers null and starts no second watch.
  if (watchers->is_watching(root)) co_return Json(nullptr);
  // A folder that is not there yet is not remembered: a later call tries again.
  std::error_code error;
  // The error_code overload does not throw; a path that cannot be examined counts as no folder.
  if (!std::filesystem::is_directory(root, error)) co_return Json(nullptr);
  // The callback owns a copy of root but only a plain pointer to the host, so the host must
  // outlive the watch. The event carries the root, which tells listeners which repository changed.
  auto watch = watcher::watch(root, [host, root] { host->emit("repository-changed", Json(root)); });
  if (!watch) co_return std::unexpected(watch.error());
  // Stored only after the watch has started, so a failed start is not remembered and the next call
  // tries again.
  watchers->insert(root, std::move(*watch));
  co_return Json(nullptr);
}

runtime::Task<Answer> monospace_fonts(Call) {
  // The lambda fills this by reference, which works because the coroutine frame stays suspended
  // until the work is done.
  fonts::Families families;
  co_await runtime::on_blocking_pool([&families] { families = fonts::monospace_families(); });
  Json out = Json::array();
  for (auto& family : families) out.push_back(std::move(family));
  co_return out;
}

// The call is taken by value so that the frame owns it across the awaits.
runtime::Task<Answer> support_details(Call call) {
  support::Facts facts;
  facts.app_version = call.host ? call.host->app_version() : commands::project_version();
  facts.platform = support::platform();
  // When git's version cannot be had, the field keeps its default and the rest of the details are
  // still gathered.
  if (auto git = co_await commands::git_version()) facts.git_version = *git;
  auto tools = forge::detect::installed_tools();
  facts.gh = tools.gh;
  facts.glab = tools.glab;
  co_return support_details_json(support::gather(facts));
}

runtime::Task<Answer> send_support_request(Call call) {
  auto message = commands::text(call.args, "message");
  auto from = commands::optional_text(call.args, "from");
  std::vector<support::SupportDetail> details;
  for (const auto& detail : call.args.at("details")) {
    // The decoder has checked each element: an object with both names, or a pair.
    if (detail.is_array()) details.push_back({detail.at(0).get<std::string>(), detail.at(1).get<std::string>()});
    else details.push_back({detail.at("name").get<std::string>(), detail.at("value").get<std::string>()});
  }
  auto base = support::site_base(call.host ? call.host->site_base() : commands::configured_site());
  // Stays false unless send reports success. The lambda reaches this and the other locals by
  // reference, so they must live in the frame until the await ends.
  bool filed = false;
  // The exchange may take its whole 15 seconds: a thread of its own, not a worker's.
  co_await runtime::on_own_thread([&] { filed = support::send(base, message, from, details); });
  // A request that was not filed is a normal answer, {"filed": false}, and not a command error.
  co_return support_outcome_json(filed);
}

}  // namespace

// Builds the menu from the bindings, hands it to the native menu if the host has one, then stores
// the action list. A host without a native menu still gets the list.
std::expected<std::vector<MenuAction>, std::string> install_menu(commands::Host& host, const Bindings& bindings) {
  BuiltMenu built = build_menu(bindings);
  if (auto native = host.state<NativeMenu>(native_menu_state)) {
    // Returning here leaves the earlier action list untouched, matching the menu that was not
    // replaced.
    if (auto installed = native->install(built); !installed) return std::unexpected(installed.error());
  }
  // The list is stored only once the menu is in place, so it always describes what is installed.
  if (auto actions = host.state<MenuActions>(commands::state::menu_actions)) actions->replace(built.actions);
  else host.manage(commands::state::menu_actions, std::make_shared<MenuActions>(built.actions));
  // Moved from only now; moving earlier would leave an empty list to store.
  return std::move(built.actions);
}

// The bindings are built afresh from bound, with nothing merged from an earlier call. All keys are
// checked before anything is installed, so one bad key leaves the current menu as it is.
std::expected<std::vector<MenuAction>, std::string> set_menu_shortcuts(commands::Host& host,
                                                                        const std::vector<MenuBinding>& bound) {
  Bindings bindings;
  for (const auto& binding : bound) {
    // A menu accepts a key that does not exist and then never fires it; refuse it here instead.
    if (binding.shortcut && !is_a_real_key(*binding.shortcut))
      return std::unexpected(*binding.shortcut + " names a key that does not exist");
    // When an id occurs twice, the later entry wins.
    bindings.insert_or_assign(binding.id, binding.shortcut);
  }
  return install_menu(host, bindings);
}

// These strings are the names callers use, so renaming a handler is free but changing a string
// breaks its callers.
void register_commands(commands::Registry& registry) {
  registry.add("remember_theme", remember_theme);
  registry.add("window_chrome", window_chrome);
  registry.add("toggle_devtools", toggle_devtools);
  registry.add("menu_actions", menu_actions);
  registry.add("set_menu_shortcuts", set_menu_shortcuts_command);
  registry.add("installed_editors", installed_editors);
  registry.add("installed_terminals", installed_terminals);
  registry.add("open_in_editor", open_in_editor);
  registry.add("open_in_terminal", open_in_terminal);
  registry.add("reveal_in_file_manager", reveal_in_file_manager);
  registry.add("open_in_browser", open_in_browser);
  registry.add("watch_repository", watch_repository);
  registry.add("monospace_fonts", monospace_fonts);
  registry.add("support_details", support_details);
  registry.add("send_support_request", send_support_request);
}

// A menu that cannot be installed is only reported on stderr; the watchers are registered
// regardless, so watch_repository still works.
void register_states(commands::Host& host) {
  if (auto installed = install_menu(host, {}); !installed)
    std::fprintf(stderr, "could not install the menu: %s\n", installed.error().c_str());
  register_states_without_menu(host);
}

// Adds the watchers only when there are none, so a repeated call does not replace the set and lose
// the watches it holds.
void register_states_without_menu(commands::Host& host) {
  if (!host.state<watcher::Watchers>(commands::state::watchers))
    host.manage(commands::state::watchers, std::make_shared<watcher::Watchers>());
}

// Only queues the scan and does not wait for it.
void warm_fonts() {
  // The answer is dropped: the list stays in its cell for the first monospace_fonts call.
  runtime::post_blocking([] { (void)fonts::monospace_families(); });
}

}  // namespace shell
