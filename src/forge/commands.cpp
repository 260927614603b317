#include "forge/commands.hpp"

#include "commands/registry.hpp"
#include "forge/changes.hpp"
#include "forge/detect.hpp"
#include "forge/locate.hpp"

namespace commands {

ForgeReport forge_report(forge::Forge forge, std::optional<std::string> host, ForgeReason reason,
                         bool needs_authentication) {
  ForgeReport report{forge, "the forge", std::move(host), reason, "change", "#", needs_authentication};
  if (forge == forge::Forge::GitHub) {
    report.name = "GitHub";
    report.change_noun = "pull request";
  } else if (forge == forge::Forge::GitLab) {
    report.name = "GitLab";
    report.change_noun = "merge request";
    report.change_sigil = "!";
  }
  return report;
}

void to_json(Json& out, const ForgeReport& report) {
  out = Json::object();
  out["forge"] = forge::wire_name(report.forge);
  out["name"] = report.name;
  out["host"] = report.host ? Json(*report.host) : Json(nullptr);
  out["reason"] = forge::detect::wire_name(report.reason);
  out["changeNoun"] = report.change_noun;
  out["changeSigil"] = report.change_sigil;
  out["needsAuthentication"] = report.needs_authentication;
}

}  // namespace commands

namespace forge {
namespace {

using commands::Answer;
using commands::Call;
using commands::Json;

// The optional `key` argument; absent or null is none. The dispatcher has checked the name.
std::optional<Forge> forge_argument(const Json& args, std::string_view key) {
  const auto wire = commands::optional_text(args, key);
  return wire ? forge_named(*wire) : std::nullopt;
}

Answer forge_tools(Call&) { return Json(detect::installed_tools()); }

runtime::Task<Answer> forge_for_repository(Call call) {
  auto detected = co_await detect::detect(commands::text(call.args, "root"), forge_argument(call.args, "known"));
  if (!detected) co_return std::unexpected(commands::failed(detected.error()));
  co_return Json(commands::forge_report(detected->forge, std::move(detected->host), detected->reason,
                                        detected->needs_authentication));
}

runtime::Task<Answer> open_changes(Call call) {
  const Forge forge = forge_argument(call.args, "forge").value_or(Forge::Unknown);
  co_return Json(co_await changes::open_changes(commands::text(call.args, "root"), forge, open_changes_limit));
}

runtime::Task<Answer> create_change_in_browser(Call call) {
  const Forge forge = forge_argument(call.args, "forge").value_or(Forge::Unknown);
  co_return commands::answer(co_await changes::create_change_in_browser(commands::text(call.args, "root"), forge));
}

}  // namespace

void register_commands(commands::Registry& registry) {
  registry.add("forge_tools", forge_tools);
  registry.add("forge_for_repository", forge_for_repository);
  registry.add("open_changes", open_changes);
  registry.add("create_change_in_browser", create_change_in_browser);
}

}  // namespace forge
