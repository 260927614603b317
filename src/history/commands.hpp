// The history commands: the commit log and its searches, file search, blame, the reflog,
// tags, stashes and history edits. Thin bodies over the modules of this folder.
#pragma once

namespace commands {
class Registry;
}

namespace history {

// Adds the bodies of this folder's commands.
void register_commands(commands::Registry& registry);

}  // namespace history
