#include "worktrees/conversion.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "git/repository.hpp"
#include "worktrees/addresses.hpp"
#include "worktrees/carry.hpp"

namespace git::layout {
namespace fs = std::filesystem;

namespace {

fs::path container_of(const fs::path& common) {
  const fs::path parent = common.parent_path();
  return parent.empty() || parent == common ? common : parent;
}

Result<void> make_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return std::unexpected(
        GitError(GitError::Io{error, "could not make " + text::path_text(folder) + ": " + files::error_text(error)}));
  }
  return {};
}

// Moves each stored address from a checkout's old folder to its new one.
runtime::Task<Result<void>> rekey_addresses(const Repository& repo, const worktrees::UrlMap& urls,
                                            const std::vector<std::pair<std::string, std::string>>& moves) {
  for (const auto& [from, to] : moves) {
    const auto found = urls.find(from);
    if (found == urls.end()) continue;
    std::vector<std::string> config{"config", "--", worktrees::localurl_key(to), found->second};
    auto stored = co_await repo.git(std::move(config));
    if (!stored) co_return std::unexpected(stored.error());
    std::vector<std::string> config_unset{"config", "--unset", "--", worktrees::localurl_key(from)};
    auto unset = co_await repo.git_allowing_failure(std::move(config_unset));
    if (!unset) co_return std::unexpected(unset.error());
  }
  co_return Result<void>{};
}

}  // namespace

runtime::Task<bool> uses_worktree_config(const fs::path& git_dir) {
  const std::string config = (git_dir / "config").string();
  if (!text::is_utf8(config)) co_return false;
  const fs::path parent = container_of(git_dir);
  std::vector<std::string> config_file{"config", "--file", config, "--bool", "extensions.worktreeConfig"};
  auto output = co_await Repository(parent).git_allowing_failure(std::move(config_file));
  co_return output && output->code == 0 && output->text() == "true";
}

runtime::Task<Result<void>> set_bare(const fs::path& dir, const fs::path& git_dir, bool bare) {
  const std::string value = bare ? "true" : "false";
  const Repository repo(dir);
  if (co_await uses_worktree_config(git_dir)) {
    std::vector<std::string> config_unset{"config", "--unset", "core.bare"};
    auto unset = co_await repo.git_allowing_failure(std::move(config_unset));
    if (!unset) co_return std::unexpected(unset.error());
    std::vector<std::string> config_worktree{"config", "--worktree", "core.bare", value};
    auto set = co_await repo.git(std::move(config_worktree));
    if (!set) co_return std::unexpected(set.error());
    co_return Result<void>{};
  }
  std::vector<std::string> config_core_bare{"config", "core.bare", value};
  auto set = co_await repo.git(std::move(config_core_bare));
  if (!set) co_return std::unexpected(set.error());
  co_return Result<void>{};
}

runtime::Task<Result<LayoutConversion>> convert_worktree_layout(const Repository& repo, std::string trunk) {
  auto layout = co_await worktree_layout(repo, std::move(trunk));
  if (!layout) co_return std::unexpected(layout.error());
  if (!layout->conversion)
    co_return std::unexpected(GitError::unexpected("the repository is already laid out for worktrees"));
  const LayoutConversion plan = *layout->conversion;
  if (plan.refusal) co_return std::unexpected(GitError::unexpected(*plan.refusal));
  // Nothing has changed up to here; from now on every step stays done.
  const PlannedMove& main = plan.main;
  const Repository from(main.from);
  const Repository to(main.to);

  auto patch = co_await keep_staged_work(from);
  if (!patch) co_return std::unexpected(patch.error());
  if (auto made = make_folders(layout->home); !made) co_return std::unexpected(made.error());
  // The branch is checked out in main.from at this moment, hence --force; the files come by
  // rename below rather than by a second checkout.
  std::vector<std::string> worktree_add{"worktree", "add", "--force", "--no-checkout", "--", main.to, main.branch};
  auto added = co_await from.git(std::move(worktree_add));
  if (!added) co_return std::unexpected(added.error());
  if (auto moved = move_entries(main.from, main.to, {".git", "worktrees"}, false); !moved) {
    co_return std::unexpected(moved.error());
  }
  std::vector<std::string> reset_quiet{"reset", "--quiet"};
  auto reset = co_await to.git(std::move(reset_quiet));
  if (!reset) co_return std::unexpected(reset.error());
  if (*patch) {
    if (auto restaged = co_await restage(to, **patch); !restaged) co_return std::unexpected(restaged.error());
  }
  for (const PlannedMove& stray : plan.strays) {
    if (auto made = make_folders(fs::path(stray.to).parent_path()); !made) co_return std::unexpected(made.error());
    std::vector<std::string> worktree_move{"worktree", "move", "--", stray.from, stray.to};
    auto moved = co_await to.git(std::move(worktree_move));
    if (!moved) co_return std::unexpected(moved.error());
  }
  // From the plan's common directory rather than from the window's folder, which may have
  // been one of the strays that just moved.
  const fs::path common(layout->common_dir);
  if (auto made_bare = co_await set_bare(container_of(common), common, true); !made_bare) {
    co_return std::unexpected(made_bare.error());
  }
  auto urls = co_await worktrees::worktree_urls(to);
  if (urls && !urls->empty()) {
    std::vector<std::pair<std::string, std::string>> moves{{main.from, main.to}};
    for (const PlannedMove& stray : plan.strays) moves.emplace_back(stray.from, stray.to);
    if (auto rekeyed = co_await rekey_addresses(to, *urls, moves); !rekeyed) co_return std::unexpected(rekeyed.error());
  }
  co_return plan;
}

runtime::Task<Result<Flattening>> flatten_worktree_layout(const Repository& repo, std::string trunk) {
  auto layout = co_await worktree_layout(repo, std::move(trunk));
  if (!layout) co_return std::unexpected(layout.error());
  if (!layout->flattening) {
    co_return std::unexpected(
        GitError::unexpected("the repository is not laid out for worktrees, so there is nothing to flatten"));
  }
  const Flattening plan = *layout->flattening;
  if (plan.refusal) co_return std::unexpected(GitError::unexpected(*plan.refusal));
  auto common = co_await common_dir(repo);
  if (!common) co_return std::unexpected(common.error());
  const Repository from(plan.from);
  const Repository to(plan.to);

  auto patch = co_await keep_staged_work(from);
  if (!patch) co_return std::unexpected(patch.error());
  if (auto moved = move_entries(plan.from, plan.to, {".git"}, true); !moved) co_return std::unexpected(moved.error());
  std::vector<std::string> worktree_remove{"worktree", "remove", "--force", "--", plan.from};
  auto removed = co_await to.git(std::move(worktree_remove));
  if (!removed) co_return std::unexpected(removed.error());
  for (const RetiredCheckout& other : plan.others) {
    // Without --force: git refuses a checkout that gained work since the plan was made.
    std::vector<std::string> retire{"worktree", "remove", "--", other.path};
    auto retired = co_await to.git(std::move(retire));
    if (!retired) co_return std::unexpected(retired.error());
  }
  remove_empty_folders_under(fs::path(plan.to) / "worktrees");
  if (auto ordinary = co_await set_bare(plan.to, *common, false); !ordinary)
    co_return std::unexpected(ordinary.error());
  std::vector<std::string> symbolic_ref_head{"symbolic-ref", "HEAD", "refs/heads/" + plan.branch};
  auto head = co_await to.git(std::move(symbolic_ref_head));
  if (!head) co_return std::unexpected(head.error());
  std::vector<std::string> reset_quiet{"reset", "--quiet"};
  auto reset = co_await to.git(std::move(reset_quiet));
  if (!reset) co_return std::unexpected(reset.error());
  if (*patch) {
    if (auto restaged = co_await restage(to, **patch); !restaged) co_return std::unexpected(restaged.error());
  }
  auto urls = co_await worktrees::worktree_urls(to);
  if (!urls) co_return plan;
  if (const auto found = urls->find(plan.from); found != urls->end()) {
    std::vector<std::string> config{"config", "--", worktrees::localurl_key(plan.to), found->second};
    auto stored = co_await to.git(std::move(config));
    if (!stored) co_return std::unexpected(stored.error());
    std::vector<std::string> config_unset{"config", "--unset", "--", worktrees::localurl_key(plan.from)};
    (void)co_await to.git_allowing_failure(std::move(config_unset));
  }
  for (const RetiredCheckout& other : plan.others) {
    if (urls->contains(other.path)) {
      std::vector<std::string> forget{"config", "--unset", "--", worktrees::localurl_key(other.path)};
      (void)co_await to.git_allowing_failure(std::move(forget));
    }
  }
  co_return plan;
}

}  // namespace git::layout
