// Refusals of paths a staging or discarding command could not act on, checked before
// anything changes: each would otherwise answer success having done nothing.
#pragma once

#include <string>
#include <vector>

#include "git/repository.hpp"

namespace git::staging {

// A name that is not valid UTF-8 reaches the interface with U+FFFD in place of the bytes it
// cannot show, and comes back as a name no file has. Fails for a path holding U+FFFD that
// names nothing on disk, in the index or in HEAD.
runtime::Task<Result<void>> refuse_unreadable_names(const Repository& repo, const std::vector<std::string>& paths);

// Discarding puts back only the commit recorded for a submodule, never its checkout or the
// files in it: fails for a path that is a submodule's checkout.
Result<void> refuse_submodules(const Repository& repo, const std::vector<std::string>& paths);

}  // namespace git::staging
