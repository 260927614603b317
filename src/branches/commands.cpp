/*
 * Connects named commands to the branch, remote, listing and pruning operations. register_commands
 * binds each name to a handler; a handler reads its arguments from the call, builds a Repository
 * from "root", awaits one operation and wraps the result as an Answer. Two flows are put together
 * here instead of being passed straight on: the choices of the new-branch dialog, and deletions
 * that span several steps or branches. The to_json functions at the end set the keys that the
 * receiver sees.
 */
#include "branches/commands.hpp"

#include <nlohmann/json.hpp>

#include "branches/details.hpp"
#include "branches/listing.hpp"
#include "branches/naming.hpp"
#include "branches/operations.hpp"
#include "branches/prune_review.hpp"
#include "branches/remotes.hpp"
#include "commands/registry.hpp"

namespace commands {
namespace {

// Made anew for each call from its "root" argument, so handlers share no repository state. Where
// the temporary is passed inside a co_await expression, it lives until that expression ends, which
// keeps reference parameters of the awaited task valid.
git::Repository repository(const Call& call) { return git::Repository(text(call.args, "root")); }

// An optional text where the empty text means "not given" too.
std::optional<std::string> given(const Call& call, std::string_view key) {
  // Folding "" into nullopt matters for the trunk of branch_choices: an empty text would otherwise
  // count as configured and replace the detected branch with an empty name.
  auto value = optional_text(call.args, key);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Takes the repository by reference, so the task must be awaited while the caller's Repository is
// alive. The three reads run one after another and the first error ends them. Detection runs even
// when a trunk is given, so its error fails the command in that case too.
runtime::Task<git::Result<BranchChoices>> branch_choices(const git::Repository& repo,
                                                         std::optional<std::string> trunk) {
  auto detected = co_await git::branches::default_remote_branch(repo, "origin");
  if (!detected) co_return std::unexpected(std::move(detected.error()));
  auto branches = co_await git::branches::local_branches(repo);
  if (!branches) co_return std::unexpected(std::move(branches.error()));
  auto starting = co_await git::branches::starting_points(repo);
  if (!starting) co_return std::unexpected(std::move(starting.error()));
  // A configured trunk overrides the guess; it is not checked against what git lists.
  co_return BranchChoices{std::move(*branches), std::move(*starting), trunk ? std::move(trunk) : *detected};
}

// The handlers that await take the Call by value: the coroutine frame then owns the arguments
// across every suspension, where a reference could outlive the caller's object.
runtime::Task<Answer> branch_listing_command(Call call) {
  // The dispatcher has checked that a given forge is one of the wire names.
  const auto wire = optional_text(call.args, "forge");
  // Chosen in a statement of its own: g++ 12 gets a ?: inside an awaiting statement wrong (here
  // it read the forge's name after the wait, from a frame slot no longer holding it, and crashed).
  const std::optional<forge::Forge> named = wire ? forge::forge_named(*wire) : std::nullopt;
  co_return answer(
      co_await git::listing::branch_listing(repository(call), optional_text(call.args, "trunk"), named));
}

runtime::Task<Answer> prune_review_command(Call call) {
  const auto wire = optional_text(call.args, "forge");
  // A missing forge and a name that forge_named does not know both become Unknown, whereas
  // branch_listing_command passes a missing one on as nullopt. The choice is made before the
  // co_await statement, as it is there.
  const forge::Forge forge = wire ? forge::forge_named(*wire).value_or(forge::Forge::Unknown) : forge::Forge::Unknown;
  co_return answer(co_await git::prune::prune_review(repository(call), optional_text(call.args, "trunk"),
                                                     optional_u32(call.args, "staleAfterDays"), forge));
}

runtime::Task<Answer> branch_choices_command(Call call) {
  co_return answer(co_await branch_choices(repository(call), given(call, "trunk")));
}

// Answers directly instead of through a Task, since the preview is computed from the two texts
// without running git.
Answer branch_name_preview_command(Call& call) {
  return Json(github::branch_naming::preview_name(text(call.args, "prefix"), text(call.args, "description")));
}

runtime::Task<Answer> create_branch_command(Call call) {
  co_return answer(co_await git::branches::create_branch(repository(call), text(call.args, "name"),
                                                         text(call.args, "startPoint")));
}

runtime::Task<Answer> rename_branch_command(Call call) {
  co_return answer(
      co_await git::branches::rename_branch(repository(call), text(call.args, "from"), text(call.args, "to")));
}

runtime::Task<Answer> publish_branch_command(Call call) {
  // "origin" stands in only when the argument is absent; an empty text is passed on as given.
  co_return answer(co_await git::branches::publish_branch(repository(call), text(call.args, "branch"),
                                                          optional_text(call.args, "remote").value_or("origin")));
}

runtime::Task<Answer> switch_branch_command(Call call) {
  co_return answer(co_await git::branches::switch_branch(repository(call), text(call.args, "name")));
}

// The remote branch goes first, and an error there returns before the local one is touched. The
// reverse is not undone: if the local deletion is refused afterwards, the remote branch is already
// gone. `force` reaches the local deletion only, and with both flags false the result is success
// with nothing done.
runtime::Task<git::Result<void>> delete_everywhere(git::Repository repo, std::string branch, bool locally,
                                                   bool on_remote, bool force) {
  if (on_remote) {
    // Refused before anything runs, the local branch included: half of what was asked done
    // is not what the user chose.
    if (auto refused = co_await git::branches::refuse_deleting_remote_default(repo, "origin", branch); !refused) {
      co_return refused;
    }
    auto remote = co_await git::branches::delete_remote_branch(repo, "origin", branch);
    if (!remote) co_return remote;
  }
  if (locally) co_return co_await git::branches::delete_branch(repo, std::move(branch), force);
  co_return git::Result<void>{};
}

runtime::Task<Answer> delete_branch_everywhere_command(Call call) {
  co_return answer(co_await delete_everywhere(repository(call), text(call.args, "branch"),
                                              boolean(call.args, "locally"), boolean(call.args, "onRemote"),
                                              boolean(call.args, "force")));
}

// Deletes one branch after another and records each result, so a refusal does not stop the rest.
// The outcomes keep the order of "branches".
runtime::Task<Answer> delete_branches_command(Call call) {
  const git::Repository repo = repository(call);
  const std::vector<std::string> forced = texts(call.args, "force");
  std::vector<DeletionOutcome> outcomes;
  for (std::string& name : texts(call.args, "branches")) {
    // Force is decided per name: with branches [a, b] and force [b], a is deleted unforced and b
    // forced. A name found only in "force" is not deleted.
    const bool force = std::find(forced.begin(), forced.end(), name) != forced.end();
    // The name is passed without a move because the outcome below still needs it; only there is it
    // moved out.
    auto deleted = co_await git::branches::delete_branch(repo, name, force);
    if (deleted) outcomes.push_back({std::move(name), true, std::nullopt});
    else outcomes.push_back({std::move(name), false, failed(deleted.error())});
  }
  // The command answers normally even when every deletion was refused, so the receiver has to look
  // at `deleted` in each entry.
  co_return Json(outcomes);
}

runtime::Task<Answer> remotes_command(Call call) {
  co_return answer(co_await git::remotes::remote_list(repository(call)));
}

runtime::Task<Answer> add_remote_command(Call call) {
  co_return answer(
      co_await git::remotes::add_remote(repository(call), text(call.args, "name"), text(call.args, "url")));
}

runtime::Task<Answer> remove_remote_command(Call call) {
  co_return answer(co_await git::remotes::remove_remote(repository(call), text(call.args, "name")));
}

runtime::Task<Answer> rename_remote_command(Call call) {
  co_return answer(
      co_await git::remotes::rename_remote(repository(call), text(call.args, "from"), text(call.args, "to")));
}

runtime::Task<Answer> set_remote_url_command(Call call) {
  co_return answer(
      co_await git::remotes::set_remote_url(repository(call), text(call.args, "name"), text(call.args, "url")));
}

}  // namespace

// The key is written as null when no trunk is known, so the receiver finds the same three keys
// each time. The branches are converted by the to_json for Branch further down.
void to_json(Json& out, const BranchChoices& choices) {
  out = Json::object();
  out["branches"] = choices.branches;
  out["startingPoints"] = choices.starting_points;
  out["defaultRemoteBranch"] = choices.default_remote_branch ? Json(*choices.default_remote_branch) : nullptr;
}

void to_json(Json& out, const DeletionOutcome& outcome) {
  out = Json::object();
  out["branch"] = outcome.branch;
  out["deleted"] = outcome.deleted;
  out["refusal"] = outcome.refusal ? Json(*outcome.refusal) : nullptr;
}

}  // namespace commands

namespace git::branches {
// Has to stand in Branch's own namespace: the JSON library finds to_json through the argument's
// type, and a vector of branches is converted through it as well.
void to_json(nlohmann::ordered_json& out, const Branch& branch) {
  out = nlohmann::ordered_json::object();
  out["name"] = branch.name;
  out["isCurrent"] = branch.is_current;
  out["upstream"] = branch.upstream ? nlohmann::ordered_json(*branch.upstream) : nullptr;
}
}  // namespace git::branches

namespace git::remotes {
// The masking applies to the JSON alone. The Remote keeps its addresses unchanged, so other code
// that shows them cannot rely on this function.
void to_json(nlohmann::ordered_json& out, const Remote& remote) {
  out = nlohmann::ordered_json::object();
  out["name"] = remote.name;
  out["fetchUrl"] = git::runner::mask_url_credentials(remote.fetch_url);
  out["pushUrl"] = git::runner::mask_url_credentials(remote.push_url);
}
}  // namespace git::remotes

namespace branches {

// The strings are the names by which commands are called, so changing one breaks its callers even
// though the code still compiles. The using-directive above makes the handlers visible here,
// although they sit in an unnamed namespace inside commands.
void register_commands(commands::Registry& registry) {
  using namespace commands;
  registry.add("branch_listing", branch_listing_command);
  registry.add("branch_choices", branch_choices_command);
  registry.add("branch_name_preview", branch_name_preview_command);
  registry.add("create_branch", create_branch_command);
  registry.add("rename_branch", rename_branch_command);
  registry.add("publish_branch", publish_branch_command);
  registry.add("switch_branch", switch_branch_command);
  registry.add("delete_branch_everywhere", delete_branch_everywhere_command);
  registry.add("delete_branches", delete_branches_command);
  registry.add("prune_review", prune_review_command);
  registry.add("remotes", remotes_command);
  registry.add("add_remote", add_remote_command);
  registry.add("remove_remote", remove_remote_command);
  registry.add("rename_remote", rename_remote_command);
  registry.add("set_remote_url", set_remote_url_command);
}

}  // namespace branches
