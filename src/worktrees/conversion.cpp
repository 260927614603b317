#include "worktrees/conversion.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "git/repository.hpp"
#include "worktrees/addresses.hpp"
#include "worktrees/carry.hpp"
#include "worktrees/checks.hpp"
#include "worktrees/journal.hpp"
#include "worktrees/relinks.hpp"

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

namespace {

GitError other_change_under_way(const ChangeJournal& journal) {
  if (std::holds_alternative<Flattening>(journal.plan)) {
    return GitError::unexpected("flattening this repository was interrupted — flatten it again to finish");
  }
  return GitError::unexpected("converting this repository was interrupted — convert it again to finish");
}

// Whether `folder` is already a checkout of the repository (its link file is there).
bool is_checkout(const fs::path& folder) {
  std::error_code error;
  return fs::exists(fs::symlink_status(folder / ".git", error));
}

bool exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Puts the staged work back in `to` once, and says so in the journal before the patch goes.
runtime::Task<Result<void>> restage_once(const fs::path& common, ChangeJournal& journal, const Repository& to) {
  if (journal.restaged) co_return Result<void>{};
  if (auto restaged = co_await restage(to, journal.staged); !restaged) co_return restaged;
  journal.restaged = true;
  if (auto written = write_journal(common, journal); !written) co_return written;
  forget_staged_work(journal.staged);
  co_return Result<void>{};
}

// Every step below can run again after an interruption at any point: each looks at what
// is already done and does the rest.
runtime::Task<Result<LayoutConversion>> finish_conversion(const fs::path& common, ChangeJournal journal) {
  const LayoutConversion plan = std::get<LayoutConversion>(journal.plan);
  const PlannedMove& main = plan.main;
  const Repository from(main.from);
  const Repository to(main.to);
  const fs::path container = container_of(common);

  if (auto made = make_folders(container / "worktrees"); !made) co_return std::unexpected(made.error());
  // The other checkouts go first: one inside the main checkout's folder would otherwise be
  // carried along as plain files, and git would lose track of it.
  std::vector<std::string> repair{"worktree", "repair", "--"};
  for (const PlannedMove& stray : plan.strays) {
    if (is_checkout(stray.to) || !exists(stray.from)) continue;
    if (auto made = make_folders(fs::path(stray.to).parent_path()); !made) co_return std::unexpected(made.error());
    std::vector<std::string> worktree_move{"worktree", "move", "--", stray.from, stray.to};
    auto moved = co_await from.git(std::move(worktree_move));
    if (!moved) co_return std::unexpected(moved.error());
  }
  // git renames the folder before it records the new place; cut short between the two, the
  // record still names the old one.
  for (const PlannedMove& stray : plan.strays) {
    if (is_checkout(stray.to)) repair.push_back(stray.to);
  }
  if (repair.size() > 3) {
    auto repaired = co_await from.git(std::move(repair));
    if (!repaired) co_return std::unexpected(repaired.error());
  }
  if (!is_checkout(main.to)) {
    // The branch is checked out in main.from at this moment, hence --force; the files come
    // by rename below rather than by a second checkout.
    std::vector<std::string> worktree_add{"worktree", "add", "--force", "--no-checkout", "--", main.to, main.branch};
    auto added = co_await from.git(std::move(worktree_add));
    if (!added) co_return std::unexpected(added.error());
  }
  if (auto moved = move_entries(main.from, main.to, {".git", "worktrees"}, false); !moved) {
    co_return std::unexpected(moved.error());
  }
  if (auto restaged = co_await restage_once(common, journal, to); !restaged) co_return std::unexpected(restaged.error());
  if (auto relinked = co_await apply_relinks(to, journal.relinks); !relinked) co_return std::unexpected(relinked.error());
  // From the common directory rather than from the window's folder, which may have been one
  // of the strays that just moved.
  if (auto made_bare = co_await set_bare(container, common, true); !made_bare) {
    co_return std::unexpected(made_bare.error());
  }
  auto urls = co_await worktrees::worktree_urls(to);
  if (urls && !urls->empty()) {
    std::vector<std::pair<std::string, std::string>> moves{{main.from, main.to}};
    for (const PlannedMove& stray : plan.strays) moves.emplace_back(stray.from, stray.to);
    if (auto rekeyed = co_await rekey_addresses(to, *urls, moves); !rekeyed) co_return std::unexpected(rekeyed.error());
  }
  if (auto removed = remove_journal(common); !removed) co_return std::unexpected(removed.error());
  co_return plan;
}

// Removes a checkout the plan found clean. git refuses one that gained work since, and also
// one whose removal was cut short (its deleted files look like changes): what is left of
// that one is committed, so it goes with --force. Anything else stops the run with a
// sentence naming it.
runtime::Task<Result<void>> retire(const Repository& to, const RetiredCheckout& other) {
  if (!exists(other.path)) co_return Result<void>{};
  // Left by a removal that got as far as forgetting the checkout: not git's to delete.
  if (!is_checkout(other.path)) co_return Result<void>{};
  auto work = co_await work_beyond_deletions(Repository(other.path));
  if (!work) co_return std::unexpected(work.error());
  if (!work->empty()) {
    std::string listed;
    for (std::size_t i = 0; i < work->size() && i < 3; ++i) listed += (i ? ", " : "") + (*work)[i];
    if (work->size() > 3) listed += ", …";
    co_return std::unexpected(GitError::message(
        other.path + " gained work while flattening removed it (" + listed +
        ") — commit, stash or move it out of that folder, then flatten again to finish."));
  }
  std::vector<std::string> worktree_remove{"worktree", "remove", "--force", "--", other.path};
  auto removed = co_await to.git(std::move(worktree_remove));
  if (!removed) co_return std::unexpected(removed.error());
  co_return Result<void>{};
}

// The repository stops being bare before any file comes up, so that git works in the
// container whenever files are there; the kept checkout goes only once its files are out.
runtime::Task<Result<Flattening>> finish_flattening(const fs::path& common, ChangeJournal journal) {
  const Flattening plan = std::get<Flattening>(journal.plan);
  const Repository to(plan.to);

  if (auto ordinary = co_await set_bare(plan.to, common, false); !ordinary) co_return std::unexpected(ordinary.error());
  std::vector<std::string> symbolic_ref_head{"symbolic-ref", "HEAD", "refs/heads/" + plan.branch};
  auto head = co_await to.git(std::move(symbolic_ref_head));
  if (!head) co_return std::unexpected(head.error());
  // A removal killed half-way leaves a folder without its link file, which git will not
  // touch again until the link is back; the repository still knows where it points.
  std::vector<std::string> repair{"worktree", "repair"};
  (void)co_await to.git_allowing_failure(std::move(repair));
  // A checkout inside the kept one would come up as plain files that git had lost track of.
  for (const RetiredCheckout& other : plan.others) {
    if (!is_within(other.path, plan.from)) continue;
    if (auto retired = co_await retire(to, other); !retired) co_return std::unexpected(retired.error());
  }
  if (exists(plan.from)) {
    if (auto moved = move_entries(plan.from, plan.to, {".git"}, true); !moved) co_return std::unexpected(moved.error());
  }
  if (auto restaged = co_await restage_once(common, journal, to); !restaged) co_return std::unexpected(restaged.error());
  if (auto relinked = co_await apply_relinks(to, journal.relinks); !relinked) co_return std::unexpected(relinked.error());
  if (exists(plan.from)) {
    std::vector<std::string> worktree_remove{"worktree", "remove", "--force", "--", plan.from};
    auto removed = co_await to.git(std::move(worktree_remove));
    if (!removed) co_return std::unexpected(removed.error());
  }
  for (const RetiredCheckout& other : plan.others) {
    if (auto retired = co_await retire(to, other); !retired) co_return std::unexpected(retired.error());
  }
  // What an interrupted removal left of a checkout's entry in the repository.
  std::vector<std::string> prune{"worktree", "prune"};
  (void)co_await to.git_allowing_failure(std::move(prune));
  remove_empty_folders_under(fs::path(plan.to) / "worktrees");
  auto urls = co_await worktrees::worktree_urls(to);
  if (urls) {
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
  }
  if (auto removed = remove_journal(common); !removed) co_return std::unexpected(removed.error());
  co_return plan;
}

}  // namespace

runtime::Task<Result<LayoutConversion>> convert_worktree_layout(const Repository& repo, std::string trunk) {
  auto common = co_await common_dir(repo);
  if (!common) co_return std::unexpected(common.error());
  if (auto journal = read_journal(*common)) {
    if (!std::holds_alternative<LayoutConversion>(journal->plan)) co_return std::unexpected(other_change_under_way(*journal));
    co_return co_await finish_conversion(*common, std::move(*journal));
  }
  auto layout = co_await worktree_layout(repo, std::move(trunk));
  if (!layout) co_return std::unexpected(layout.error());
  if (!layout->conversion)
    co_return std::unexpected(GitError::unexpected("the repository is already laid out for worktrees"));
  const LayoutConversion plan = *layout->conversion;
  if (plan.refusal) co_return std::unexpected(GitError::unexpected(*plan.refusal));
  // Nothing has changed up to here; from the journal on, running again finishes the change.
  auto relinks = co_await plan_relinks(Repository(plan.main.from), plan.main.from, plan.main.to);
  if (!relinks) co_return std::unexpected(relinks.error());
  auto staged = co_await keep_staged_work(Repository(plan.main.from));
  if (!staged) co_return std::unexpected(staged.error());
  ChangeJournal journal{plan, std::move(*staged), false, std::move(*relinks)};
  if (auto written = write_journal(*common, journal); !written) co_return std::unexpected(written.error());
  co_return co_await finish_conversion(*common, std::move(journal));
}

runtime::Task<Result<Flattening>> flatten_worktree_layout(const Repository& repo, std::string trunk) {
  auto common = co_await common_dir(repo);
  if (!common) co_return std::unexpected(common.error());
  if (auto journal = read_journal(*common)) {
    if (!std::holds_alternative<Flattening>(journal->plan)) co_return std::unexpected(other_change_under_way(*journal));
    co_return co_await finish_flattening(*common, std::move(*journal));
  }
  auto layout = co_await worktree_layout(repo, std::move(trunk));
  if (!layout) co_return std::unexpected(layout.error());
  if (!layout->flattening) {
    co_return std::unexpected(
        GitError::unexpected("the repository is not laid out for worktrees, so there is nothing to flatten"));
  }
  const Flattening plan = *layout->flattening;
  if (plan.refusal) co_return std::unexpected(GitError::unexpected(*plan.refusal));
  auto relinks = co_await plan_relinks(Repository(plan.from), plan.from, plan.to);
  if (!relinks) co_return std::unexpected(relinks.error());
  auto staged = co_await keep_staged_work(Repository(plan.from));
  if (!staged) co_return std::unexpected(staged.error());
  ChangeJournal journal{plan, std::move(*staged), false, std::move(*relinks)};
  if (auto written = write_journal(*common, journal); !written) co_return std::unexpected(written.error());
  co_return co_await finish_flattening(*common, std::move(journal));
}

}  // namespace git::layout
