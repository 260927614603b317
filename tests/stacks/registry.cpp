#include "branches/commands.hpp"
#include "commands/registry.hpp"
#include "stacks/commands.hpp"
#include "support/call_body.hpp"

// The branch listing is here to show the stack reader these commands hand it.
const commands::Registry& commands_test::registry() {
  static const commands::Registry registry = [] {
    commands::Registry built;
    branches::register_commands(built);
    stacks::register_commands(built);
    return built;
  }();
  return registry;
}
