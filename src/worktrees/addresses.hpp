// Making and removing linked worktrees, and the local web address each one is served at,
// kept in the repository's git configuration as velmor.<path>.localurl so that a shell or
// a script can read and set it too. Nothing is cached; every call reads git.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime.hpp"
#include "git/runner.hpp"

namespace git {
class Repository;
}

namespace git::worktrees {

using UrlMap = std::map<std::string, std::string>;

// "velmor.<path>.localurl", the path exactly as given.
std::string localurl_key(std::string_view path);

// "https://<last folder of path>.localhost", or none when the path has no last folder.
// `*.localhost` names resolve to the loopback address everywhere, with no DNS set-up.
std::optional<std::string> default_url(std::string_view path);

// Reads the lines of `git config --get-regexp ^velmor\..*\.localurl$`. Pure.
UrlMap parse_worktree_urls(std::string_view output);

// Stores the trimmed URL under the path; a blank one forgets it (a missing key is no error).
runtime::Task<Result<void>> set_worktree_url(const Repository& repo, std::string path, std::string url);

// Every stored address by path; empty when none is stored or git cannot say.
runtime::Task<Result<UrlMap>> worktree_urls(const Repository& repo);

// `git worktree add` with the branch (made at HEAD with `create_branch`), then the default
// address for the new folder; a failure to store the address is dropped.
runtime::Task<Result<void>> create_worktree(const Repository& repo, std::string path, std::string branch,
                                            bool create_branch);

// `git worktree remove`; the branch and the stored address stay.
runtime::Task<Result<void>> remove_worktree(const Repository& repo, std::string path, bool force);

}  // namespace git::worktrees
