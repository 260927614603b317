/*
 * Encodes one sample value per type with the shell's JSON functions and returns each result under
 * a title and a type name. The two menu items cover both states of an optional shortcut, one set
 * and one std::nullopt.
 */
#include "support/encoding_samples.hpp"

#include "commands/host.hpp"
#include "shell/commands.hpp"

namespace encoding_samples {

std::vector<Sample> shell() {
  return {
      {"window chrome", "WindowChrome", ::shell::chrome_json(commands::WindowChrome{72, 0, false})},
      {"menu", "MenuAction[]",
       ::shell::menu_json({{"open", "Open…", "File", true, "Ctrl+O"}, {"quit", "Quit", "File", false, std::nullopt}})},
      {"editors", "ExternalApp[]", ::shell::apps_json({{"code", "Visual Studio Code"}})},
      {"support details", "SupportDetail[]", ::shell::support_details_json({{"Version", "1.0"}})},
      {"support request filed", "SupportOutcome", ::shell::support_outcome_json(true)},
  };
}

}  // namespace encoding_samples
