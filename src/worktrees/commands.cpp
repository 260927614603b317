/*
 * Connects named commands to the worktree, layout and setup functions. A body reads its arguments
 * from the call, usually opens a repository at "root" or "path", waits for the function that does
 * the work and turns its result into an Answer; register_commands ties each body to its name.
 * Bodies that wait are coroutines and the rest are plain functions. worktree_changes does more: it
 * lists the worktrees, reads their statuses together, then drops the entries that are really other
 * worktrees. Setup and hook runs also send events to the host while they go, through line_events
 * and then finish.
 */
#include "worktrees/commands.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "base/text.hpp"
#include "commands/host.hpp"
#include "commands/registry.hpp"
#include "git/repository.hpp"
#include "worktrees/addresses.hpp"
#include "worktrees/checks.hpp"
#include "worktrees/conversion.hpp"
#include "worktrees/hook_files.hpp"
#include "worktrees/layout.hpp"
#include "worktrees/list.hpp"
#include "worktrees/setup_run.hpp"

namespace commands {
namespace {

using git::worktrees::Worktree;

// Never returns an error: a status that cannot be read becomes a row with no statuses and a reason
// in `unreadable`, so one broken worktree does not cost the caller the others. The worktree is
// taken by value so that it lives in the coroutine's frame while git runs.
runtime::Task<WorktreeChanges> changes_of(Worktree worktree) {
  const git::Repository repo(worktree.path);
  auto statuses = co_await git::status::status(repo);
  WorktreeChanges row{worktree.path, worktree.branch, {}, std::nullopt};
  if (statuses) {
    row.statuses = std::move(*statuses);
  } else if (worktree.is_prunable) {
    row.unreadable = "This worktree's directory is gone. Prune it from the Worktrees tab. (" +
                     statuses.error().display() + ")";
  } else {
    row.unreadable = "Could not read this worktree just now: " + statuses.error().display();
  }
  co_return row;
}

// The coroutine bodies take the call by value, because a reference could dangle once the body is
// suspended. The plain functions below take it by reference, since they are done before they
// return.
runtime::Task<Answer> worktrees_command(Call call) {
  const git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::worktrees::worktrees(repo));
}

runtime::Task<Answer> worktree_changes_command(Call call) {
  const git::Repository repo(text(call.args, "root"));
  co_return answer(co_await commands::worktree_changes(repo));
}

// Opened at "path", the worktree itself, and not at "root": git status reports on the checkout it
// runs in.
runtime::Task<Answer> uncommitted_in_worktree_command(Call call) {
  const git::Repository repo(text(call.args, "path"));
  co_return answer(co_await git::status::status(repo));
}

runtime::Task<Answer> ignored_in_worktree_command(Call call) {
  const git::Repository repo(text(call.args, "path"));
  // The answer holds the full count but at most five names, the limit ignored_files sets.
  co_return answer(co_await git::layout::ignored_files(repo));
}

runtime::Task<Answer> branches_without_a_worktree_command(Call call) {
  const git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::worktrees::branches_without_a_worktree(repo));
}

runtime::Task<Answer> create_worktree_command(Call call) {
  const git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::worktrees::create_worktree(repo, text(call.args, "path"), text(call.args, "branch"),
                                                            boolean(call.args, "createBranch")));
}

runtime::Task<Answer> remove_worktree_command(Call call) {
  const git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::worktrees::remove_worktree(repo, text(call.args, "path"), boolean(call.args, "force")));
}

runtime::Task<Answer> set_worktree_url_command(Call call) {
  const git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::worktrees::set_worktree_url(repo, text(call.args, "path"), text(call.args, "url")));
}

runtime::Task<Answer> worktree_urls_command(Call call) {
  const git::Repository repo(text(call.args, "root"));
  auto urls = co_await git::worktrees::worktree_urls(repo);
  if (!urls) co_return std::unexpected(failed(urls.error()));
  // Starting from an object makes a repository with no stored addresses answer {} and not null.
  Json out = Json::object();
  for (const auto& [path, url] : *urls) out[path] = url;
  co_return out;
}

runtime::Task<Answer> worktree_layout_command(Call call) {
  const git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::layout::worktree_layout(repo, text(call.args, "trunk")));
}

// Works out the name from its three arguments alone, without opening a repository.
Answer worktree_folder_name_command(Call& call) {
  return Json(git::layout::worktree_folder_name(text(call.args, "branch"), text(call.args, "repository"),
                                                text(call.args, "trunk")));
}

// Sending this again after an interruption finishes the change: convert_worktree_layout finds its
// journal and carries on from the plan kept there, in which case "trunk" is not used. A journal
// left by a flattening makes it fail with a sentence asking to flatten again first.
runtime::Task<Answer> convert_worktree_layout_command(Call call) {
  const git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::layout::convert_worktree_layout(repo, text(call.args, "trunk")));
}

// The mirror of the conversion: it resumes its own journal and refuses while a conversion is
// unfinished.
runtime::Task<Answer> flatten_worktree_layout_command(Call call) {
  const git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::layout::flatten_worktree_layout(repo, text(call.args, "trunk")));
}

runtime::Task<Answer> moved_checkout_command(Call call) {
  auto moved = co_await git::layout::moved_checkout(text(call.args, "root"));
  // No value from moved_checkout is answered with null, not with an error.
  co_return moved ? Json(*moved) : Json(nullptr);
}

Answer detected_worktree_commands_command(Call& call) {
  return Json(git::setup::detect(text(call.args, "root")));
}

Answer published_worktree_hook_command(Call& call) {
  auto found = git::setup::hook_at(text(call.args, "root"), text(call.args, "path"));
  if (!found) return std::unexpected(failed(found.error()));
  // Two layers are opened here: the result, whose error was returned above, and the optional
  // inside it, which is null in the answer when hook_at found no hook.
  return *found ? Json(std::move(**found)) : Json(nullptr);
}

Answer publish_worktree_hook_command(Call& call) {
  auto written = git::setup::publish_hook(text(call.args, "root"), text(call.args, "path"), text(call.args, "script"));
  if (!written) return std::unexpected(failed(written.error()));
  return Json(std::move(*written));
}

Answer delete_worktree_hook_command(Call& call) {
  auto removed = git::setup::remove_hook(text(call.args, "root"), text(call.args, "path"));
  if (!removed) return std::unexpected(failed(removed.error()));
  return Json(nullptr);
}

// Every line goes to every window as it is read; the end goes out once the process has
// been waited for. The host outlives every task, so a run whose window has gone still
// finishes, is reaped, and its events simply find no listener.
git::setup::LineSink line_events(Host* host) {
  // The sink holds a copy of the pointer, so it stays usable after this function returns. With no
  // host the lines are dropped and the run goes on.
  return [host](git::setup::SetupLine line) {
    if (host) host->emit("worktree-setup", Json(line));
  };
}

// Ends a setup or hook run. The outcome goes out twice, as an event paired with the run's id so
// that a listener can tell runs apart, and as the command's own answer. A run that failed to give
// an outcome sends no finished event; its error reaches only the caller.
Answer finish(Host* host, const std::string& run, git::Result<git::setup::SetupOutcome> outcome) {
  if (!outcome) return std::unexpected(failed(outcome.error()));
  if (host) host->emit("worktree-setup-finished", Json::array({run, Json(*outcome)}));
  return Json(*outcome);
}

runtime::Task<Answer> run_worktree_setup_command(Call call) {
  const std::string run = text(call.args, "run");
  auto outcome = co_await git::setup::run(text(call.args, "root"), text(call.args, "command"),
                                          text(call.args, "branch"), text(call.args, "path"), run,
                                          line_events(call.host));
  co_return finish(call.host, run, std::move(outcome));
}

runtime::Task<Answer> run_worktree_hook_command(Call call) {
  // A call without "facts" counts as one with an empty object; facts of the wrong shape stop the
  // command before anything runs.
  auto facts = git::setup::facts_from(call.args.contains("facts") ? call.args["facts"] : Json::object());
  if (!facts) co_return std::unexpected(std::string("facts must hold text or null for each key"));
  // The script is left empty here and filled in below, once it is known which one to use.
  git::setup::HookRun hook{text(call.args, "root"), text(call.args, "worktree"), text(call.args, "branch"), {},
                           std::move(*facts), text(call.args, "run")};
  // Read at this moment: an edit made a second ago is the one that runs.
  const auto published = optional_text(call.args, "published");
  // Starts as a success holding nothing, so a call without "published" passes the error check and
  // falls back to the stored script.
  git::Result<std::optional<std::string>> file = std::nullopt;
  if (published) file = git::setup::hook_at(hook.root, *published);
  if (!file) co_return std::unexpected(failed(file.error()));
  // The published file wins when hook_at found one; otherwise the "stored" text from the call
  // runs. A file that could not be read has already ended the command, so the stored script never
  // stands in for it silently.
  hook.script = *file ? std::move(**file) : text(call.args, "stored");
  // Copied before `hook` is moved away, because finish still needs the id after the run.
  const std::string run = hook.run_id;
  auto outcome = co_await git::setup::run_hook(std::move(hook), line_events(call.host));
  co_return finish(call.host, run, std::move(outcome));
}

}  // namespace

void to_json(Json& out, const WorktreeChanges& row) {
  out = Json::object();
  out["path"] = row.path;
  // A missing branch or reason is written as null, so all four keys are present in every row.
  out["branch"] = row.branch ? Json(*row.branch) : nullptr;
  out["statuses"] = row.statuses;
  out["unreadable"] = row.unreadable ? Json(*row.unreadable) : nullptr;
}

void exclude_nested_worktrees(std::vector<WorktreeChanges>& rows) {
  for (WorktreeChanges& row : rows) {
    // The trailing slash makes this a test for folders: with the row at /r/app, /r/app/wt is
    // inside it and /r/app2 is not.
    const std::string prefix = row.path + "/";
    std::set<std::string> excluded;
    for (const WorktreeChanges& other : rows) {
      if (other.path == row.path || !other.path.starts_with(prefix)) continue;
      const std::string rest = other.path.substr(prefix.size());
      // Only the first folder below the row is kept, with a slash, as git names an untracked
      // folder. For a row at /r, worktrees at /r/wt, /r/trees/a and /r/trees/b give "wt/" and
      // "trees/", the set folding the repeat.
      excluded.insert(rest.substr(0, rest.find('/')) + "/");
    }
    if (excluded.empty()) continue;
    // The whole path must match, so a file listed by its own name, such as "trees/notes.txt",
    // stays. Only statuses change, never paths, so the order in which rows are handled does not
    // matter.
    std::erase_if(row.statuses,
                  [&](const git::status::FileStatus& status) { return excluded.contains(status.path); });
  }
}

runtime::Task<git::Result<std::vector<WorktreeChanges>>> worktree_changes(const git::Repository& repo) {
  auto listed = co_await git::worktrees::worktrees(repo);
  if (!listed) co_return std::unexpected(listed.error());
  std::vector<runtime::Task<WorktreeChanges>> reads;
  for (Worktree& worktree : *listed) {
    // A bare entry has no working files to report on. The others are moved into their tasks, so
    // `listed` must not be read after this loop.
    if (!worktree.is_bare) reads.push_back(changes_of(std::move(worktree)));
  }
  // Results come back in the order the reads were given, whatever order they finish in.
  std::vector<WorktreeChanges> rows = co_await runtime::all(std::move(reads), 16);
  // Has to wait until all rows are in, since each row is compared with the paths of the others.
  exclude_nested_worktrees(rows);
  co_return rows;
}

}  // namespace commands

namespace worktrees {

void register_commands(commands::Registry& registry) {
  using namespace commands;
  // These strings are the names the commands are registered under. The bodies are private to this
  // source file, so a new one needs its own line here to be reachable.
  registry.add("worktrees", worktrees_command);
  registry.add("worktree_changes", worktree_changes_command);
  registry.add("uncommitted_in_worktree", uncommitted_in_worktree_command);
  registry.add("ignored_in_worktree", ignored_in_worktree_command);
  registry.add("branches_without_a_worktree", branches_without_a_worktree_command);
  registry.add("create_worktree", create_worktree_command);
  registry.add("remove_worktree", remove_worktree_command);
  registry.add("set_worktree_url", set_worktree_url_command);
  registry.add("worktree_urls", worktree_urls_command);
  registry.add("worktree_layout", worktree_layout_command);
  registry.add("worktree_folder_name", worktree_folder_name_command);
  registry.add("convert_worktree_layout", convert_worktree_layout_command);
  registry.add("flatten_worktree_layout", flatten_worktree_layout_command);
  registry.add("moved_checkout", moved_checkout_command);
  registry.add("detected_worktree_commands", detected_worktree_commands_command);
  registry.add("run_worktree_setup", run_worktree_setup_command);
  registry.add("run_worktree_hook", run_worktree_hook_command);
  registry.add("published_worktree_hook", published_worktree_hook_command);
  registry.add("publish_worktree_hook", publish_worktree_hook_command);
  registry.add("delete_worktree_hook", delete_worktree_hook_command);
}

}  // namespace worktrees
