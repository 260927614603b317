// A merge window's first view, read before its page asks for it. Serving the merge page (or
// opening the merge window) starts reading the view of the file it names with no side taken;
// the page's first ask for that file takes the answer, provided the index lists, when the page
// asks, the same unmerged entries the view was made from, else the ask reads afresh. A long file's view
// takes the backend about as long as the page takes to load, and the window's first rows wait
// for both one after the other otherwise. The state lives with its host.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace commands {
class Host;
class Registry;
}  // namespace commands

namespace app::early_merge_view {

// Wraps the registry's merge_view: an ask as the merge page's first (no side taken, the
// panes as columns) takes the early answer for its file while it is fresh.
void wrap(commands::Registry& registry);

// Registers the state the wrapped command and `start` share.
void register_state(commands::Host& host);

// Starts reading the view of `path` in `root`; an earlier answer not taken yet is dropped.
void start(commands::Host& host, std::string root, std::string path);

// Whether the last early read has its answer, how many reads began and how many asks took
// one (for tests and diagnostics).
bool answered(commands::Host& host);
std::size_t begun(commands::Host& host);
std::size_t taken(commands::Host& host);

// Starts the wait after which an early answer nobody took is let go: `let_go` is called once
// `after` has passed. By default a sleep on the runtime, put back by an empty one. Tests put their own in, to
// let answers go when they say.
using Timer = std::function<void(std::chrono::milliseconds after, std::function<void()> let_go)>;
void set_timer(Timer timer);

}  // namespace app::early_merge_view
