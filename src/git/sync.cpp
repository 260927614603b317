/*
 * Reports how the current branch stands against its upstream and exposes that, along with fetch,
 * pull and push, as commands. Each command builds its own Repository from the "root" argument,
 * awaits the git work and turns the result or its error into an Answer. The to_json overloads sit
 * in the namespaces of their record types, where the JSON library finds them by argument-dependent
 * lookup when a command assigns a record to Json.
 */
#include "git/sync.hpp"

#include <nlohmann/json.hpp>

#include "commands/registry.hpp"

namespace commands {

// A null upstream is what separates a branch without one from a branch level with its remote,
// since both carry zero counts.
void to_json(nlohmann::ordered_json& out, const SyncState& state) {
  out = nlohmann::ordered_json::object();
  out["upstream"] = state.upstream ? nlohmann::ordered_json(*state.upstream) : nlohmann::ordered_json(nullptr);
  out["ahead"] = state.ahead;
  out["behind"] = state.behind;
}

runtime::Task<git::Result<SyncState>> sync_state(const git::Repository& repo) {
  auto upstream = co_await git::history::upstream(repo);
  if (!upstream) co_return std::unexpected(upstream.error());
  SyncState state{std::move(*upstream), 0, 0};
  // The counts always come from git's own @{upstream}; a configured upstream that git cannot
  // resolve (never fetched, pruned) keeps its name with zero counts.
  std::vector<std::string> args{"rev-list", "--left-right", "--count", "@{upstream}...HEAD"};
  auto out = co_await repo.git_allowing_failure(std::move(args));
  // This error means that the run gave no output at all; a run that git refuses has a nonzero code
  // instead and leaves the zeros set above.
  if (!out) co_return std::unexpected(out.error());
  if (out->code == 0) {
    auto counts = git::history::parse_ahead_behind(out->text());
    if (!counts) co_return std::unexpected(counts.error());
    state.ahead = counts->first;
    state.behind = counts->second;
  }
  co_return state;
}

namespace {

runtime::Task<Answer> sync_state_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  auto state = co_await sync_state(repo);
  if (!state) co_return std::unexpected(failed(state.error()));
  Json out = *state;
  co_return out;
}

runtime::Task<Answer> fetch_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::history::fetch(repo));
}

runtime::Task<Answer> fetch_quietly_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::history::fetch_reporting_changes(repo));
}

runtime::Task<Answer> pull_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  co_return answer(co_await git::history::pull(repo));
}

runtime::Task<Answer> push_command(Call call) {
  git::Repository repo(text(call.args, "root"));
  const bool force_with_lease = boolean(call.args, "forceWithLease");
  // Only a starting value, because a Result has to hold something; both branches below overwrite
  // it before it is read.
  git::Result<git::history::PushOutcome> outcome = git::history::PushOutcome::pushed();
  if (force_with_lease) {
    outcome = co_await git::history::push_force_with_lease(repo);
  } else {
    outcome = co_await git::history::push_taking_in_remote_work(repo);
  }
  if (!outcome) co_return std::unexpected(failed(outcome.error()));
  Json out = *outcome;
  co_return out;
}

}  // namespace

VELMOR_COMMAND(sync_state, sync_state_command);
VELMOR_COMMAND(fetch, fetch_command);
VELMOR_COMMAND(fetch_quietly, fetch_quietly_command);
VELMOR_COMMAND(pull, pull_command);
VELMOR_COMMAND(push, push_command);

}  // namespace commands

namespace git::history {

// The type of "value" depends on "kind": a count when remote work was taken in first, the paths
// when something needs resolving, and no such key after a plain push. A reader has to look at
// "kind" first.
void to_json(nlohmann::ordered_json& out, const PushOutcome& outcome) {
  out = nlohmann::ordered_json::object();
  out["kind"] = std::string(wire_name(outcome.kind));
  switch (outcome.kind) {
    case PushOutcome::Kind::Pushed:
      break;
    case PushOutcome::Kind::TookInRemoteWorkFirst:
      out["value"] = outcome.count;
      break;
    case PushOutcome::Kind::NeedsResolving:
      out["value"] = outcome.paths;
      break;
  }
}

}  // namespace git::history
