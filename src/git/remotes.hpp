// The two remote reads every layer above git needs: the names of the configured remotes and
// the address of one of them. Read from git's configuration each time; nothing is cached.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "git/repository.hpp"

namespace git::remotes {

// `git remote`: the names in git's order. A non-zero exit is the run's GitError.
runtime::Task<Result<std::vector<std::string>>> remote_names(const Repository& repo);

// `git remote get-url <name>`: the address, or none when git refuses (no such remote) or
// prints nothing. Only a failure to start git is an error.
runtime::Task<Result<std::optional<std::string>>> remote_url(const Repository& repo, std::string name);

}  // namespace git::remotes
