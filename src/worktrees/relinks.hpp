// Settings whose local paths git resolves against the checkout it runs in: a remote's `url`
// and `pushurl` (`../remote.git`) and `core.hooksPath`. When a layout change moves the
// checkout, a relative one is rewritten to point where it pointed before; one that points
// into the checkout moves with it and stays as written. Relinks are planned once, before
// anything moves, and kept in the change's journal so that a run cut short and run again
// applies the same ones.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/runtime.hpp"
#include "git/runner.hpp"

namespace git {
class Repository;
}

namespace git::layout {

// One value of one key in the repository's configuration, and what it becomes.
struct Relink {
  std::string key;
  std::string from;
  std::string to;
  bool operator==(const Relink&) const = default;
};

// Whether git reads `value` as a path on this machine relative to where it runs: no scheme,
// no `host:path` form, not absolute, not `~`. Pure.
bool is_relative_local_path(std::string_view value);

// The relinks for the entries (key, value) when a checkout moves from `before` to `after`;
// entries at or under a name in `staying` (`.git`, `worktrees`) do not move with it. Pure.
std::vector<Relink> relinks_for(const std::vector<std::pair<std::string, std::string>>& entries,
                                const std::filesystem::path& before, const std::filesystem::path& after);

// Reads the repository's own configuration and plans the relinks for that move.
runtime::Task<Result<std::vector<Relink>>> plan_relinks(const Repository& repo, const std::filesystem::path& before,
                                                        const std::filesystem::path& after);

// Rewrites each value still as it was; one already rewritten is left. Runs again safely.
runtime::Task<Result<void>> apply_relinks(const Repository& repo, const std::vector<Relink>& relinks);

}  // namespace git::layout
