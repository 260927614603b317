/*
 * Answers two questions about a list of repository roots by making one git-reading task per root
 * and gathering the results. The command handlers take the roots from the call, pending_work and
 * repository_owners fan them out to pending_in and owner_of_root, and the to_json overloads shape
 * the records for the reply. The tasks share no state: each owns its root string and its
 * Repository. A git failure in one root is folded into that root's answer instead of failing the
 * call.
 */
#include "git/pending.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

#include "commands/registry.hpp"
#include "git/repository.hpp"
#include "git/status.hpp"

namespace git::pending {

std::vector<Remote> parse_remote_list(const std::vector<std::string>& lines) {
  std::vector<Remote> remotes;
  // Runs parallel to `remotes`, one flag per entry, so both vectors must grow together.
  std::vector<bool> push_listed;
  for (const std::string& line : lines) {
    const std::size_t tab = line.find('\t');
    // Searching from the right keeps a folder address whole: in "origin\t/src/app (old) (fetch)"
    // the last " (" is the one before "fetch)", so the address is "/src/app (old)".
    const std::size_t kind = line.rfind(" (");
    // A " (" left of the tab belongs to the name, and letting it through would make kind - tab - 1
    // wrap around.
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
    // Bound only after the push_back above, which may move the elements.
    Remote& remote = remotes[index];
    if (word == "fetch)") {
      if (remote.fetch_url.empty()) remote.fetch_url = url;
    } else if (word == "push)") {
      // The first push line wins, so a remote with several push addresses keeps the first one
      // listed.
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

namespace commands {
namespace {

namespace fs = std::filesystem;

runtime::Task<std::optional<PendingWork>> pending_in(std::string root) {
  std::error_code error;
  // A plain file, or a path that cannot be inspected, also counts as missing, and git is not run
  // there.
  if (!fs::is_directory(root, error) || error) {
    co_return PendingWork{std::move(root), false, 0, false, true};
  }
  const git::Repository repo(root);
  auto count = co_await git::status::count_uncommitted_changes(repo);
  // A folder that cannot be read (not a repository, git missing) is left out, as clean.
  if (!count || *count == 0) co_return std::nullopt;
  std::vector<std::string> args{"ls-files", "--unmerged"};
  auto unmerged = co_await repo.git(std::move(args));
  // git prints a line for each unmerged stage, so any output means a conflict; a failed listing
  // counts as none.
  const bool conflicts = unmerged && !unmerged->text().empty();
  co_return PendingWork{std::move(root), true, *count, conflicts, false};
}

runtime::Task<std::optional<RepositoryOwner>> owner_of_root(std::string root) {
  const git::Repository repo(root);
  std::vector<std::string> args{"remote", "-v"};
  auto listed = co_await repo.git(std::move(args));
  if (listed) {
    for (const auto& remote : git::pending::parse_remote_list(listed->lines())) {
      if (remote.name == "origin") co_return owner_from_url(std::move(root), remote.fetch_url);
    }
  }
  // Reached when git fails or there is no origin. The result holds a value on both paths, so
  // repository_owners keeps one entry per root.
  co_return RepositoryOwner{std::move(root), std::nullopt, forge::Forge::Unknown};
}

runtime::Task<Answer> pending_work_command(Call call) {
  co_return Json(co_await pending_work(texts(call.args, "roots")));
}

runtime::Task<Answer> repository_owners_command(Call call) {
  co_return Json(co_await repository_owners(texts(call.args, "roots")));
}

}  // namespace

void to_json(Json& out, const PendingWork& work) {
  out = Json::object();
  out["root"] = work.root;
  out["hasChanges"] = work.has_changes;
  out["changedFiles"] = work.changed_files;
  out["hasConflicts"] = work.has_conflicts;
  out["isMissing"] = work.is_missing;
}

void to_json(Json& out, const RepositoryOwner& owner) {
  out = Json::object();
  out["root"] = owner.root;
  out["owner"] = owner.owner ? Json(*owner.owner) : nullptr;
  out["forge"] = std::string(forge::wire_name(owner.forge));
}

RepositoryOwner owner_from_url(std::string root, std::string_view url) {
  auto owner = forge::remote::owner_of(url);
  // An address that yields no owner falls back to its host name.
  if (!owner) owner = forge::remote::host_of(url);
  return RepositoryOwner{std::move(root), std::move(owner), forge::remote::forge_of(url)};
}

runtime::Task<std::vector<PendingWork>> pending_work(std::vector<std::string> roots) {
  std::vector<runtime::Task<std::optional<PendingWork>>> reads;
  reads.reserve(roots.size());
  for (std::string& root : roots) reads.push_back(pending_in(std::move(root)));
  auto answers = co_await runtime::all(std::move(reads), concurrent_roots);
  std::vector<PendingWork> out;
  // Clean roots drop out here: for a clean, b with two changes and c gone, the answer is b, then
  // c.
  for (auto& answer : answers) {
    if (answer) out.push_back(std::move(*answer));
  }
  co_return out;
}

runtime::Task<std::vector<RepositoryOwner>> repository_owners(std::vector<std::string> roots) {
  std::vector<runtime::Task<std::optional<RepositoryOwner>>> reads;
  reads.reserve(roots.size());
  for (std::string& root : roots) reads.push_back(owner_of_root(std::move(root)));
  auto answers = co_await runtime::all(std::move(reads), concurrent_roots);
  std::vector<RepositoryOwner> out;
  for (auto& answer : answers) {
    if (answer) out.push_back(std::move(*answer));
  }
  co_return out;
}

VELMOR_COMMAND(pending_work, pending_work_command);
VELMOR_COMMAND(repository_owners, repository_owners_command);

}  // namespace commands
