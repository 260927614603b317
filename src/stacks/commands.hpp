// The stack and chain commands: the stack's status and view, registering, submitting and
// merging it, and the chains of open changes with their merging. The only file of this
// folder that knows the command layer.
#pragma once

namespace commands {
class Registry;
}

namespace stacks {

// Adds the bodies of this folder's commands, and hands the branch listing its reader of
// the stack's branch names.
void register_commands(commands::Registry& registry);

}  // namespace stacks
