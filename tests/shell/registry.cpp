/*
 * Builds the command registry once, on first use, and hands tests that same instance.
 */
#include "commands/registry.hpp"
#include "shell/commands.hpp"
#include "support/call_body.hpp"

const commands::Registry& commands_test::registry() {
  static const commands::Registry registry = [] {
    commands::Registry built;
    shell::register_commands(built);
    return built;
  }();
  return registry;
}
