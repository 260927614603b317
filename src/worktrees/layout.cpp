/*
 * Works out which layout a repository has and what converting or flattening it would involve,
 * without moving anything. worktree_layout finds the common git folder and first looks for the
 * journal of an interrupted change, whose plan it hands back as it stands. Otherwise a bare
 * repository at the container gets a flattening plan and a plain one a conversion plan. Both list
 * paths and names from git's worktree listing, then carry the first reason found against going
 * ahead as a refusal text, while an error result means the question itself could not be answered.
 */
#include "worktrees/layout.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "base/text.hpp"
#include "changes/status.hpp"
#include "git/repository.hpp"
#include "merge/operations.hpp"
#include "worktrees/checks.hpp"
#include "worktrees/journal.hpp"

namespace git::layout {
namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;
using worktrees::Worktree;

// An absent value becomes null instead of a missing key, so readers of the JSON find the same keys
// in every case.
Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// Metadata can be read, links followed; any error is absence.
bool entry_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

// The container is the folder around the git folder: /w/shop/.git gives /w/shop. A path with no
// usable parent, such as the root, stands for itself.
fs::path container_of(const fs::path& common) {
  const fs::path parent = common.parent_path();
  return parent.empty() || parent == common ? common : parent;
}

std::string stopped_sentence(operations::StoppedOperation operation) {
  return "Finish the " + std::string(operations::git_command(operation)) + " first — it cannot be carried across.";
}

constexpr std::string_view kWriting = "Something else is writing to this repository. Try again in a moment.";

// Whether the disk under `folder` (which exists) tells names apart by case: the folder is
// looked up again under its own name with the case of its letters turned round.
bool case_insensitive_at(const fs::path& folder) {
  // Climbs until a name contains an ASCII letter, since a name like 2024 reads the same with its
  // case turned round and proves nothing. With no such name up to the root, the answer is false.
  fs::path probe = folder;
  while (!probe.empty()) {
    const std::string name = probe.filename().string();
    std::string flipped = name;
    for (char& c : flipped) {
      const auto u = static_cast<unsigned char>(c);
      c = std::islower(u) ? static_cast<char>(std::toupper(u)) : static_cast<char>(std::tolower(u));
    }
    if (flipped != name) {
      struct stat original {};
      struct stat other {};
      if (::lstat(probe.c_str(), &original) != 0) return false;
      if (::lstat((probe.parent_path() / flipped).c_str(), &other) != 0) return false;
      // Finding the flipped name is not enough: a disk that separates case may hold both Shop and
      // sHOP as different entries. The same device and inode mean both spellings reach one folder.
      return original.st_dev == other.st_dev && original.st_ino == other.st_ino;
    }
    const fs::path parent = probe.parent_path();
    if (parent == probe) break;
    probe = parent;
  }
  return false;
}

// A detached checkout has no branch to be named after, so it gets a label such as
// detached-1a2b3c4, which also feeds its folder name.
std::string name_for(const Worktree& worktree) {
  return worktree.branch ? *worktree.branch : "detached-" + short_hash(worktree.head);
}

std::string lock_sentence(const Worktree& worktree) {
  std::string reason = worktree.lock_reason && !worktree.lock_reason->empty() ? " (" + *worktree.lock_reason + ")" : "";
  return worktree.path + " is locked" + reason +
         " — git will not move or remove a locked worktree. Unlock it first with git worktree unlock.";
}

// Compares the path text exactly as listed. The pointer leads into `listed` and lasts only as long
// as that vector is left unchanged.
const Worktree* listed_at(const std::vector<Worktree>& listed, const std::string& path) {
  for (const Worktree& worktree : listed) {
    if (worktree.path == path) return &worktree;
  }
  return nullptr;
}

// Plans keeping one checkout and retiring the others. The paths are filled in before the checks,
// so a refused plan still shows what was meant. Bare and prunable entries are left out, as they
// offer no checkout to keep or remove.
runtime::Task<Flattening> flattening_for(const Repository& repo, const std::vector<Worktree>& listed,
                                         const fs::path& container, const fs::path& common) {
  std::vector<const Worktree*> checkouts;
  for (const Worktree& worktree : listed) {
    if (!worktree.is_bare && !worktree.is_prunable) checkouts.push_back(&worktree);
  }
  std::error_code error;
  fs::path target = fs::canonical(repo.path, error);
  if (error) target = repo.path;
  // Brings the checkout the command was run for to the front, where it becomes the kept one. If
  // none matches, for instance when run from the container, the first listed checkout is kept. The
  // rest stay in listed order.
  std::stable_partition(checkouts.begin(), checkouts.end(), [&](const Worktree* worktree) {
    return fs::path(worktree->path).lexically_normal() == target.lexically_normal();
  });

  Flattening plan;
  plan.to = text::path_text(container);
  if (checkouts.empty()) {
    plan.refusal = "There is no checkout to flatten onto.";
    co_return plan;
  }
  const Worktree& kept = *checkouts.front();
  plan.from = kept.path;
  plan.branch = kept.branch.value_or("");
  for (std::size_t i = 1; i < checkouts.size(); ++i) {
    plan.others.push_back({checkouts[i]->path, name_for(*checkouts[i])});
  }

  // For each checkout the stopped operation is asked about before uncommitted changes, because a
  // stopped merge often shows up as both and the advice to stash would not help there.
  for (std::size_t i = 0; i < plan.others.size(); ++i) {
    const RetiredCheckout& other = plan.others[i];
    const Repository retired(other.path);
    // Removing the checkout would drop its operation's state, and a stopped merge's index
    // is no work a stash can hold.
    if (auto stopped = operations::stopped_operation(retired)) {
      const std::string operation(operations::git_command(*stopped));
      plan.refusal = "Finish or abort the " + operation + " in " + other.name + " first — flattening removes that " +
                     "worktree, and the " + operation + " would be lost with it.";
      co_return plan;
    }
    if (co_await has_uncommitted_changes(retired)) {
      plan.refusal = "Commit or stash the work in " + other.name +
                     " first — flattening removes the other worktrees, and its uncommitted changes would go with it.";
      co_return plan;
    }
    // others[i] is checkouts[i + 1], as the kept checkout sits at the front. A branch keeps its
    // commits after its worktree is gone; a detached head has nothing else holding them.
    if (!checkouts[i + 1]->branch && co_await holds_unreferenced_commits(retired)) {
      plan.refusal = "Make a branch for the commits in " + other.name + " first — flattening removes that " +
                     "worktree, and no branch, tag or remote branch holds them.";
      co_return plan;
    }
  }
  // A detached kept checkout gets this far with an empty `plan.branch`, and is refused here
  // because flattening ends on a branch.
  if (!kept.branch) {
    plan.refusal = "Check out a branch first — the repository is left on it.";
    co_return plan;
  }
  if (auto stopped = operations::stopped_operation(Repository(kept.path))) {
    plan.refusal = stopped_sentence(*stopped);
    co_return plan;
  }
  if (entry_exists(common / "index.lock")) {
    plan.refusal = std::string(kWriting);
    co_return plan;
  }
  {
    fs::directory_iterator entries(container, error);
    if (!error) {
      for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        // The git folder and the checkouts' folder belong to the layout, and .DS_Store is a file
        // macOS leaves behind in folders. Other entries could share a name with something that
        // comes up from the kept checkout.
        if (name == "worktrees" || name == ".git" || name == ".DS_Store") continue;
        plan.refusal = text::path_text(it->path()) + " is in the way — the checkout's files would land on it.";
        co_return plan;
      }
    }
  }
  // The checkouts' own folder is still there while the kept checkout's entries come up.
  if (fs::exists(fs::symlink_status(fs::path(kept.path) / "worktrees", error))) {
    plan.refusal = text::path_text(fs::path(kept.path) / "worktrees") +
                   " is in the way — the checkouts' folder of that name is still in the container while the files "
                   "come up. Rename it first.";
    co_return plan;
  }
  // git refuses to remove a locked worktree, which would stop flattening half-way.
  for (const Worktree* checkout : checkouts) {
    if (checkout->is_locked) {
      plan.refusal = lock_sentence(*checkout);
      co_return plan;
    }
  }
  // `git worktree remove` deletes ignored files (build output, .env) without a word.
  for (const RetiredCheckout& other : plan.others) {
    // Ignored files do not count as uncommitted changes to git, so the earlier check says nothing
    // about them. The kept checkout is not asked, since its files move instead of being deleted.
    const std::vector<std::string> ignored = co_await ignored_entries(Repository(other.path));
    if (!ignored.empty()) {
      plan.refusal = ignored_sentence(other.name, ignored);
      co_return plan;
    }
  }
  // Goes over the kept checkout as well as the retired ones, so a submodule in either refuses the
  // plan.
  for (const Worktree* checkout : checkouts) {
    const TrackedShape shape = co_await tracked_shape(Repository(checkout->path));
    if (shape.has_submodules) {
      plan.refusal = submodule_sentence(checkout->path);
      co_return plan;
    }
  }
  co_return plan;
}

// Plans moving the main checkout and the strays into `home`. A listing without a main worktree is
// an error, since there is nothing to plan from; an obstacle the user can clear becomes the plan's
// refusal.
runtime::Task<Result<LayoutConversion>> conversion_for(const std::vector<Worktree>& listed, const fs::path& home,
                                                       const fs::path& common, std::string_view repository,
                                                       std::string_view trunk) {
  const auto main = std::find_if(listed.begin(), listed.end(), [](const Worktree& w) { return w.is_main; });
  if (main == listed.end())
    co_return std::unexpected(GitError::unexpected("git listed no main worktree for this repository"));
  LayoutConversion plan;
  if (!main->branch) {
    // The short hash stands in for the missing branch so that the refused plan still has a name
    // and a target to show.
    const std::string hash = short_hash(main->head);
    const std::string folder = worktree_folder_name(hash, repository, trunk);
    plan.main = {main->path, text::path_text(home / folder), folder, hash};
    plan.refusal = "Check out a branch first — the checkout is named after it.";
    co_return plan;
  }
  const std::string folder = worktree_folder_name(*main->branch, repository, trunk);
  plan.main = {main->path, text::path_text(home / folder), folder, *main->branch};
  plan.strays = stray_moves(listed, home, repository, trunk);
  // The main checkout has to come first: refusal_for looks for a tracked worktrees folder in the
  // first move alone.
  std::vector<PlannedMove> moves{plan.main};
  moves.insert(moves.end(), plan.strays.begin(), plan.strays.end());
  auto refusal = co_await refusal_for(main->path, common, moves, listed);
  if (!refusal) co_return std::unexpected(refusal.error());
  plan.refusal = std::move(*refusal);
  co_return plan;
}

}  // namespace

void to_json(Json& out, const PlannedMove& move) {
  out = Json::object();
  out["from"] = move.from;
  out["to"] = move.to;
  out["name"] = move.name;
  out["branch"] = move.branch;
}

void to_json(Json& out, const LayoutConversion& conversion) {
  out = Json::object();
  out["main"] = conversion.main;
  out["strays"] = conversion.strays;
  out["refusal"] = optional_text(conversion.refusal);
}

void to_json(Json& out, const RetiredCheckout& checkout) {
  out = Json::object();
  out["path"] = checkout.path;
  out["name"] = checkout.name;
}

void to_json(Json& out, const Flattening& flattening) {
  out = Json::object();
  out["from"] = flattening.from;
  out["to"] = flattening.to;
  out["branch"] = flattening.branch;
  out["others"] = flattening.others;
  out["refusal"] = optional_text(flattening.refusal);
}

// Conversion and flattening are both written, with null for the one that does not apply. The
// common git folder is kept in the struct but left out of the JSON.
void to_json(Json& out, const WorktreeLayout& layout) {
  out = Json::object();
  out["isEnforced"] = layout.is_enforced;
  out["home"] = layout.home;
  out["repository"] = layout.repository;
  out["conversion"] = layout.conversion ? Json(*layout.conversion) : Json(nullptr);
  out["flattening"] = layout.flattening ? Json(*layout.flattening) : Json(nullptr);
}

// With repository shop and trunk main, main gives shop and feature/login gives feature-login-shop.
// Slashes are replaced so that a branch makes one folder instead of nested ones. Different
// branches can still meet: a/b and a-b both give a-b-shop, which colliding_targets catches.
std::string worktree_folder_name(std::string_view branch, std::string_view repository, std::string_view trunk) {
  if (branch == trunk) return std::string(repository);
  std::string folder(branch);
  std::replace(folder.begin(), folder.end(), '/', '-');
  return folder + "-" + std::string(repository);
}

std::string short_hash(std::string_view head) { return std::string(head.substr(0, 7)); }

// Compares whole path parts, so /w/shop-old is not within /w/shop, while a folder is within
// itself. Only the text is compared: links and ".." are not resolved, so callers that need the
// real place must resolve both paths first.
bool is_within(const fs::path& path, const fs::path& folder) {
  auto inner = path.begin();
  for (auto outer = folder.begin(); outer != folder.end(); ++outer) {
    if (outer->empty()) continue;  // a trailing separator
    while (inner != path.end() && inner->empty()) ++inner;
    // Either the path ended before the folder did, or the two part ways here.
    if (inner == path.end() || *inner != *outer) return false;
    ++inner;
  }
  return true;
}

// Strays are linked checkouts outside `home`. Those already inside are left where they are, even
// when their folder name differs from the one worktree_folder_name would give.
std::vector<PlannedMove> stray_moves(const std::vector<Worktree>& listed, const fs::path& home,
                                     std::string_view repository, std::string_view trunk) {
  std::vector<PlannedMove> moves;
  for (const Worktree& worktree : listed) {
    if (worktree.is_main || worktree.is_bare || worktree.is_prunable) continue;
    if (is_within(worktree.path, home)) continue;
    const std::string branch = name_for(worktree);
    const std::string folder = worktree_folder_name(branch, repository, trunk);
    moves.push_back({worktree.path, text::path_text(home / folder), folder, branch});
  }
  return moves;
}

// Reports the first pair of moves with the same target. On a disk that ignores case, targets are
// compared in ASCII lower case, so Fix-shop and fix-shop collide there but not elsewhere. The map
// points into `moves`, which must not change meanwhile.
std::optional<std::string> colliding_targets(const std::vector<PlannedMove>& moves, bool case_insensitive) {
  std::map<std::string, const PlannedMove*> seen;
  for (const PlannedMove& move : moves) {
    const std::string key = case_insensitive ? text::ascii_lower(move.to) : move.to;
    const auto [at, fresh] = seen.emplace(key, &move);
    if (fresh) continue;
    return at->second->branch + " and " + move.branch + " would both move to " + at->second->to +
           " — switch one of them to another branch first.";
  }
  return std::nullopt;
}

// From a linked checkout this gives the git folder shared by all worktrees, not the checkout's own
// one inside it. The absolute form keeps the answer independent of the folder git ran in.
runtime::Task<Result<fs::path>> common_dir(const Repository& repo) {
  std::vector<std::string> common_dir_args{"rev-parse", "--path-format=absolute", "--git-common-dir"};
  auto output = co_await repo.git(std::move(common_dir_args));
  if (!output) co_return std::unexpected(output.error());
  const std::string dir = output->text();
  if (dir.empty()) co_return std::unexpected(GitError::unexpected("rev-parse returned no common dir"));
  co_return fs::path(dir);
}

// Answers with the first obstacle found, or none when the moves may go ahead. `checkout` is the
// main checkout and must also be the source of the first move.
runtime::Task<Result<std::optional<std::string>>> refusal_for(const std::string& checkout, const fs::path& git_dir,
                                                              const std::vector<PlannedMove>& moves,
                                                              const std::vector<Worktree>& listed) {
  const Repository repo(checkout);
  if (auto stopped = operations::stopped_operation(repo)) co_return stopped_sentence(*stopped);
  if (entry_exists(git_dir / "index.lock")) co_return std::string(kWriting);
  for (const PlannedMove& move : moves) {
    if (entry_exists(move.to)) co_return move.to + " already exists.";
  }
  // Case is judged on the disk of the container, which is where the targets will be made. Existing
  // targets were ruled out above; this finds moves that would clash with each other.
  if (auto collision = colliding_targets(moves, case_insensitive_at(container_of(git_dir)))) co_return collision;
  for (const PlannedMove& move : moves) {
    const Worktree* worktree = listed_at(listed, move.from);
    if (worktree && worktree->is_locked) co_return lock_sentence(*worktree);
  }
  // The layout keeps the history at <container>/.git: a checkout whose history lives
  // elsewhere (--separate-git-dir) has no container to hold its checkouts.
  std::error_code first;
  std::error_code second;
  const fs::path expected = fs::canonical(fs::path(checkout) / ".git", first);
  const fs::path actual = fs::canonical(git_dir, second);
  // Both sides are made canonical so that a link in either spelling does not count as a
  // difference. If one cannot be resolved, the layout is refused as well.
  if (first || second || expected != actual) {
    co_return "This checkout keeps its history outside its folder, at " + text::path_text(git_dir) +
        " — the layout needs it in a .git folder inside the checkout.";
  }
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const TrackedShape shape = co_await tracked_shape(Repository(moves[i].from));
    // Just the main checkout's folder becomes the container, so a tracked worktrees folder in a
    // stray does no harm. Submodules are looked for in every move.
    if (i == 0 && shape.tracks_worktrees_folder) {
      co_return "This repository tracks a top-level worktrees folder, and the layout keeps its checkouts in a "
                "folder of that name — it cannot be laid out without renaming it.";
    }
    if (shape.has_submodules) co_return submodule_sentence(moves[i].from);
  }
  co_return std::nullopt;
}

// `trunk` is the branch whose folder takes the plain repository name. The order matters: the
// journal is consulted before git is asked for the current state, because a half-finished change
// can leave a state that fits neither layout.
runtime::Task<Result<WorktreeLayout>> worktree_layout(const Repository& repo, std::string trunk) {
  auto common = co_await common_dir(repo);
  if (!common) co_return std::unexpected(common.error());
  const fs::path container = container_of(*common);
  const fs::path home = container / "worktrees";
  WorktreeLayout layout;
  layout.home = text::path_text(home);
  layout.repository = text::path_text(container.filename());
  layout.common_dir = text::path_text(*common);
  // A change that was interrupted is what there is to do: running it again finishes it.
  if (auto journal = read_journal(*common)) {
    if (auto* conversion = std::get_if<LayoutConversion>(&journal->plan)) {
      layout.conversion = std::move(*conversion);
    } else {
      // Taken from the plan and not from git, since an interrupted flattening may already have
      // stopped the repository from being bare.
      layout.is_enforced = true;
      layout.flattening = std::get<Flattening>(std::move(journal->plan));
    }
    co_return layout;
  }

  // Asked in the container on purpose: a linked checkout has a working tree of its own and would
  // answer false even when the repository it belongs to is bare.
  const Repository at_container(container);
  std::vector<std::string> bare_test{"rev-parse", "--is-bare-repository"};
  auto bare = co_await at_container.git_allowing_failure(std::move(bare_test));
  // If git cannot be run or exits with a failure, the repository counts as not laid out and a
  // conversion is planned.
  layout.is_enforced = bare && bare->code == 0 && bare->text() == "true";

  auto listed = co_await worktrees::worktrees(repo);
  if (!listed) co_return std::unexpected(listed.error());
  if (layout.is_enforced) {
    layout.flattening = co_await flattening_for(repo, *listed, container, *common);
    co_return layout;
  }
  auto conversion = co_await conversion_for(*listed, home, *common, layout.repository, trunk);
  if (!conversion) co_return std::unexpected(conversion.error());
  layout.conversion = std::move(*conversion);
  co_return layout;
}

// Finds the clone a vanished checkout belonged to. For /w/shop/worktrees/feature-login-shop it
// climbs to /w/shop/worktrees and answers /w/shop, once that proves to be a repository of its own.
// There is no answer while `root` is still a folder, or when a step along the way fails.
runtime::Task<std::optional<std::string>> moved_checkout(std::string root) {
  std::error_code error;
  const fs::path start(root);
  if (fs::is_directory(start, error)) co_return std::nullopt;
  fs::path probe = start;
  while (!probe.empty() && probe.filename() != "worktrees") {
    const fs::path parent = probe.parent_path();
    // The root is its own parent, so without this an absolute path with no worktrees part would
    // loop forever. A relative one runs out to an empty path instead.
    if (parent == probe) co_return std::nullopt;
    probe = parent;
  }
  if (probe.empty()) co_return std::nullopt;
  const fs::path clone = probe.parent_path();
  if (clone.empty() || clone == probe || !fs::is_directory(clone, error)) co_return std::nullopt;
  std::vector<std::string> git_dir_args{"rev-parse", "--absolute-git-dir"};
  auto output = co_await Repository(clone).git_allowing_failure(std::move(git_dir_args));
  if (!output || output->code != 0) co_return std::nullopt;
  const fs::path git_dir = fs::canonical(output->text(), error);
  if (error) co_return std::nullopt;
  const fs::path own = fs::canonical(clone / ".git", error);
  // Git searches upwards for a repository, so a plain folder inside some other clone would also
  // get an answer. Requiring the git folder to be the clone's own .git rules that out.
  if (error || git_dir != own) co_return std::nullopt;
  const fs::path canonical = fs::canonical(clone, error);
  // The clone has already been verified, so failing to make its path canonical costs just the
  // tidier spelling.
  co_return text::path_text(error ? clone : canonical);
}

}  // namespace git::layout
