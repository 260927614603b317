/*
 * Supplies the command registry that the worktree tests dispatch through, filled on first use and
 * shared afterwards.
 */
#include "commands/registry.hpp"
#include "worktrees/commands.hpp"
#include "support/call_body.hpp"

const commands::Registry& commands_test::registry() {
  static const commands::Registry registry = [] {
    commands::Registry built;
    worktrees::register_commands(built);
    return built;
  }();
  return registry;
}
