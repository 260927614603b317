// The remote reads every layer above git needs: the names of the configured remotes, their
// records with fetch and push addresses, and the address of one of them. Read from git's
// configuration each time; nothing is cached.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "git/repository.hpp"

namespace git::remotes {

// A configured remote and where it points. `push_url` differs from `fetch_url` only when a
// push URL was set explicitly.
struct Remote {
  std::string name;
  std::string fetch_url;
  std::string push_url;

  bool operator==(const Remote&) const = default;
};

// Reads `git remote -v` lines ("<name>\t<address> (fetch|push)") into one record per name, in
// order of first appearance. Never fails: lines it cannot read are skipped.
std::vector<Remote> parse_remote_list(const std::vector<std::string>& lines);

// `git remote`: the names in git's order. A non-zero exit is the run's GitError.
runtime::Task<Result<std::vector<std::string>>> remote_names(const Repository& repo);

// `git remote -v` as records. A non-zero exit is the run's GitError.
runtime::Task<Result<std::vector<Remote>>> remote_list(const Repository& repo);

// `git remote get-url <name>`: the address, or none when git refuses (no such remote) or
// prints nothing. Only a failure to start git is an error.
runtime::Task<Result<std::optional<std::string>>> remote_url(const Repository& repo, std::string name);

}  // namespace git::remotes
