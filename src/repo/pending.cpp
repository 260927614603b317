/*
 * Turns the text lines of a remote listing into one record per remote name, merging the fetch and
 * push lines that share a name. Lines of another shape are skipped.
 */
#include "repo/pending.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

#include "git/repository.hpp"
#include "changes/status.hpp"

namespace git::pending {

std::vector<Remote> parse_remote_list(const std::vector<std::string>& lines) {
  std::vector<Remote> remotes;
  // Runs parallel to `remotes`, index for index, so both must grow together.
  std::vector<bool> push_listed;
  for (const std::string& line : lines) {
    const std::size_t tab = line.find('\t');
    // Searched from the end, so an address may itself contain " (": "origin\t/srv/a (b) (fetch)"
    // gives the address "/srv/a (b)".
    const std::size_t kind = line.rfind(" (");
    if (tab == std::string::npos || kind == std::string::npos || kind < tab) continue;
    const std::string name = line.substr(0, tab);
    const std::string url = line.substr(tab + 1, kind - tab - 1);
    const std::string_view word = std::string_view(line).substr(kind + 2);
    std::size_t index = 0;
    while (index < remotes.size() && remotes[index].name != name) ++index;
    if (index == remotes.size()) {
      remotes.push_back({name, {}, {}});
      push_listed.push_back(false);
    }
    Remote& remote = remotes[index];
    if (word == "fetch)") {
      if (remote.fetch_url.empty()) remote.fetch_url = url;
    } else if (word == "push)") {
      // The first push address listed wins; later ones for the same remote are ignored.
      if (!push_listed[index]) remote.push_url = url;
      push_listed[index] = true;
    }
  }
  for (std::size_t i = 0; i < remotes.size(); ++i) {
    if (!push_listed[i]) remotes[i].push_url = remotes[i].fetch_url;
  }
  return remotes;
}

}  // namespace git::pending
