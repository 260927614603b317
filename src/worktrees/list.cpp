#include "worktrees/list.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <utility>

#include "git/repository.hpp"
#include "base/text.hpp"

namespace git::worktrees {

runtime::Task<Result<std::vector<Worktree>>> worktrees(const Repository& repo) {
  std::vector<std::string> args{"worktree", "list", "--porcelain", "-z"};
  auto output = co_await repo.git(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  std::vector<Worktree> listed = parse_worktree_list(output->stdout_);
  // With extensions.worktreeConfig a bare repository keeps core.bare in its own per-worktree
  // file, which git does not read when asked from a linked checkout: it then lists the bare
  // folder as a checkout. The folder itself says what it is.
  if (!listed.empty() && listed.front().is_main && !listed.front().is_bare) {
    Worktree& main = listed.front();
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::path(main.path) / ".git" / "config.worktree", error)) {
      std::vector<std::string> bare_test{"rev-parse", "--is-bare-repository"};
      auto bare = co_await Repository(main.path).git_allowing_failure(std::move(bare_test));
      if (bare && bare->code == 0 && bare->text() == "true") {
        main.is_bare = true;
        main.branch.reset();
        main.head.clear();
      }
    }
  }
  co_return listed;
}

runtime::Task<Result<std::vector<std::string>>> branches_without_a_worktree(const Repository& repo) {
  auto listed = co_await worktrees(repo);
  if (!listed) co_return std::unexpected(listed.error());
  std::set<std::string> taken;
  for (const Worktree& worktree : *listed) {
    if (worktree.branch) taken.insert(*worktree.branch);
  }
  // Full names: a short name turns into "heads/x" when a tag x exists as well.
  std::vector<std::string> args{"for-each-ref", "--format=%(refname)", "refs/heads"};
  auto output = co_await repo.git(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  constexpr std::string_view heads = "refs/heads/";
  std::vector<std::string> free;
  for (std::string& ref : output->lines()) {
    std::string name = ref.starts_with(heads) ? ref.substr(heads.size()) : ref;
    if (!taken.contains(name)) free.push_back(std::move(name));
  }
  co_return free;
}

void to_json(nlohmann::ordered_json& out, const Worktree& worktree) {
  out = nlohmann::ordered_json::object();
  out["path"] = worktree.path;
  out["branch"] = worktree.branch ? nlohmann::ordered_json(*worktree.branch) : nullptr;
  out["head"] = worktree.head;
  out["isMain"] = worktree.is_main;
  out["isLocked"] = worktree.is_locked;
  out["lockReason"] = worktree.lock_reason ? nlohmann::ordered_json(*worktree.lock_reason) : nullptr;
  out["isBare"] = worktree.is_bare;
  out["isPrunable"] = worktree.is_prunable;
}

}  // namespace git::worktrees
