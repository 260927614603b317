// The commands this application serves: every subsystem's bodies, added from one list.
// Built once, on first use, and kept for the life of the process.
#pragma once

namespace commands {
class Registry;
}

namespace app {

const commands::Registry& registry();

}  // namespace app
