#include "shell/commands.hpp"

#include "commands/host.hpp"
#include "commands/registry.hpp"
#include "shell/theme.hpp"

namespace shell {
namespace {

using commands::Answer;
using commands::Call;
using commands::Json;

Answer remember_theme(Call& call) {
  auto chosen = theme::from_word(commands::text(call.args, "theme"));
  if (!chosen) return std::unexpected("unknown variant, expected one of `light`, `dark`, `system`");
  if (!call.host) return std::unexpected("the application's configuration folder is unknown");
  auto folder = call.host->folder(commands::Folder::config);
  if (!folder) return std::unexpected(folder.error());
  if (auto error = theme::remember(*folder, *chosen)) return std::unexpected(commands::failed(error));
  return Json(nullptr);
}

Answer window_chrome(Call& call) {
  commands::WindowChrome chrome;
  if (call.host) chrome = call.host->chrome().value_or(chrome);
  Json out = Json::object();
  out["leading"] = chrome.leading;
  out["trailing"] = chrome.trailing;
  out["menuBar"] = chrome.menu_bar;
  return out;
}

Answer toggle_devtools(Call& call) {
  if (call.host) call.host->toggle_devtools(call.window);
  return Json(nullptr);
}

}  // namespace

void register_commands(commands::Registry& registry) {
  registry.add("remember_theme", remember_theme);
  registry.add("window_chrome", window_chrome);
  registry.add("toggle_devtools", toggle_devtools);
}

}  // namespace shell
