// The shell's own commands: the remembered theme, the room the window controls take, and
// the calling window's inspector.
#pragma once

namespace commands {
class Registry;
}

namespace shell {

// Adds the bodies of the commands above.
void register_commands(commands::Registry& registry);

}  // namespace shell
