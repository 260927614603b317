// The stash a rename holds aside: while a stash is being given a new message it is out of
// the stash list, kept reachable by one ref. A rename cut short there leaves it only in that
// ref; every read of the list puts it back first, so no listing ever hides it.
#pragma once

#include <string_view>

#include "git/repository.hpp"

namespace git::stash {

// The ref that keeps a stash commit reachable while a rename has it out of the list.
inline constexpr std::string_view kRenamingRef = "refs/velmor/renaming-stash";

// Puts an entry held only by kRenamingRef back on top of the list, under the message it
// had, and deletes the ref; answers whether an entry went back. Takes the folder's
// index-writer lock, so a rename under way in this program is never cut into.
runtime::Task<Result<bool>> restore_held_stash(const Repository& repo);

// The same, for a caller that already holds that lock.
runtime::Task<Result<bool>> restore_held_stash_locked(const Repository& repo);

}  // namespace git::stash
