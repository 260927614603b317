// The main window's first repository snapshot, read before its page asks for it. Serving the
// main page (or opening the main window) starts reading the repository the main window asked
// about last; the page's first ask for that root takes the answer, provided the root's watch
// saw nothing written from the moment the read began, else the ask reads afresh. A large
// working tree's status takes longer than the page takes to load, and the window's first
// complete paint waits for it. The state lives with its host.
#pragma once

#include <cstddef>

namespace commands {
class Host;
class Registry;
}  // namespace commands

namespace app::early_snapshot {

// Wraps the registry's repository_snapshot: the main window's ask notes its root, and takes
// the early answer for that root while it is fresh.
void wrap(commands::Registry& registry);

// Registers the state the wrapped command and `start` share.
void register_state(commands::Host& host);

// Starts reading the noted root when it is watched (its watch is what shows an early answer
// to be fresh). A read of that root begun since its last write is kept instead (a page asked
// for twice, its icon answered with the page); any other answer not taken yet is dropped.
void start(commands::Host& host);

// Whether the last early read has its answer, and how many asks took one (for tests and
// diagnostics).
bool answered(commands::Host& host);
std::size_t taken(commands::Host& host);

}  // namespace app::early_snapshot
