// Changing the repository's remotes: add, remove, rename and retarget. The reads live in
// git/remotes.hpp, since layers below this one need them too.
#pragma once

#include <string>

#include "git/repository.hpp"

namespace git::remotes {

runtime::Task<Result<void>> add_remote(const Repository& repo, std::string name, std::string url);
runtime::Task<Result<void>> remove_remote(const Repository& repo, std::string name);
runtime::Task<Result<void>> rename_remote(const Repository& repo, std::string from, std::string to);

// Sets the fetch address and then the push address to `url`; a failure of the first leaves
// the push address untouched.
runtime::Task<Result<void>> set_remote_url(const Repository& repo, std::string name, std::string url);

}  // namespace git::remotes
