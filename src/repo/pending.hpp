// The sidebar's two questions about every open repository at once: what is pending in
// each (uncommitted work, conflicts, a folder that has gone) and who owns each (from the
// origin remote). One answer per call, in the order of the roots given.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "forge/remote.hpp"
#include "git/runner.hpp"

namespace git::pending {

// One remote as `git remote -v` lists it.
struct Remote {
  std::string name;
  std::string fetch_url;
  std::string push_url;

  bool operator==(const Remote&) const = default;
};

// Reads `git remote -v` lines ("<name>\t<url> (fetch|push)") into remotes in order of
// first appearance; the push address is the fetch address unless one is listed apart.
std::vector<Remote> parse_remote_list(const std::vector<std::string>& lines);

}  // namespace git::pending
