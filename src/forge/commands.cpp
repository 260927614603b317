/*
 * These command bodies turn a JSON call into work on a forge and the result back into a JSON
 * answer. Each one reads its arguments by key, then hands over to the forge-neutral changes layer,
 * the detector, the review cache or a GitHub client located for the call's root. Failures travel
 * as the unexpected side of an Answer, although some read-only questions answer null or an empty
 * list instead. The watching command also depends on poll state held by the host, which has to be
 * registered before that command is called.
 */
#include "forge/commands.hpp"

#include "commands/registry.hpp"
#include "commands/host.hpp"
#include "forge/changes.hpp"
#include "forge/detect.hpp"
#include "forge/github/cache.hpp"
#include "forge/github/client.hpp"
#include "forge/github/merge_method.hpp"
#include "forge/github/review.hpp"
#include "forge/github/threads.hpp"
#include "forge/locate.hpp"
#include "forge/notices.hpp"
#include "forge/polling.hpp"

namespace commands {

ForgeReport forge_report(forge::Forge forge, std::optional<std::string> host, ForgeReason reason,
                         bool needs_authentication) {
  // The initialiser is positional, so it must follow the field order of ForgeReport. It holds the
  // neutral wording, which an Unknown forge keeps: "the forge", "change" and "#". GitHub replaces
  // the name and noun but keeps "#"; GitLab replaces all three.
  ForgeReport report{forge, "the forge", std::move(host), reason, "change", "#", needs_authentication};
  if (forge == forge::Forge::GitHub) {
    report.name = "GitHub";
    report.change_noun = "pull request";
  } else if (forge == forge::Forge::GitLab) {
    report.name = "GitLab";
    report.change_noun = "merge request";
    report.change_sigil = "!";
  }
  return report;
}

void to_json(Json& out, const MergeMethodWarning& warning) {
  out = Json::object();
  // An empty method is written as an explicit null, so the key is present either way.
  out["method"] = warning.method ? Json(*warning.method) : Json(nullptr);
  out["fixableHere"] = warning.fixable_here;
}

void to_json(Json& out, const ForgeReport& report) {
  out = Json::object();
  out["forge"] = forge::wire_name(report.forge);
  out["name"] = report.name;
  // As with the warning's method, a missing host becomes null rather than a missing key.
  out["host"] = report.host ? Json(*report.host) : Json(nullptr);
  out["reason"] = forge::detect::wire_name(report.reason);
  out["changeNoun"] = report.change_noun;
  out["changeSigil"] = report.change_sigil;
  out["needsAuthentication"] = report.needs_authentication;
}

// The flag is a parameter because it cannot be worked out from `requests`, which may hold fewer
// entries than the search returned.
Json inbox_json(const std::vector<github::inbox::InboxRequest>& requests, bool reached_the_limit) {
  Json out = Json::object();
  out["requests"] = requests;
  out["reachedTheLimit"] = reached_the_limit;
  return out;
}

}  // namespace commands

namespace forge {
namespace {

using commands::Answer;
using commands::Call;
using commands::Json;

// The optional `key` argument; absent or null is none. The dispatcher has checked the name.
std::optional<Forge> forge_argument(const Json& args, std::string_view key) {
  const auto wire = commands::optional_text(args, key);
  return wire ? forge_named(*wire) : std::nullopt;
}

// Answers directly instead of through a task, as nothing here is awaited; the registry accepts
// both shapes.
Answer forge_tools(Call&) { return Json(detect::installed_tools()); }

runtime::Task<Answer> forge_for_repository(Call call) {
  auto detected = co_await detect::detect(commands::text(call.args, "root"), forge_argument(call.args, "known"));
  if (!detected) co_return std::unexpected(commands::failed(detected.error()));
  // Only the host is moved out. The other fields are plain values that the move leaves alone, so
  // the order in which the arguments are evaluated does not matter.
  co_return Json(commands::forge_report(detected->forge, std::move(detected->host), detected->reason,
                                        detected->needs_authentication));
}

runtime::Task<Answer> open_changes(Call call) {
  const Forge forge = forge_argument(call.args, "forge").value_or(Forge::Unknown);
  // A failed read cannot be told from a repository without open changes here, because the changes
  // layer turns both into an empty list.
  co_return Json(co_await changes::open_changes(commands::text(call.args, "root"), forge, open_changes_limit));
}

runtime::Task<Answer> create_change_in_browser(Call call) {
  const Forge forge = forge_argument(call.args, "forge").value_or(Forge::Unknown);
  // Here the whole result is passed on, so a failure reaches the caller, unlike in open_changes
  // above.
  co_return commands::answer(co_await changes::create_change_in_browser(commands::text(call.args, "root"), forge));
}

// Pull requests, reviews and threads: GitHub only, each through the located gh.

using github::client::GitHubClient;
using github::merge_policy::MergeMethod;

constexpr std::string_view no_gh = "gh is not installed";

// None means that gh was not located, and each caller decides what that is worth: an error in
// with_gh and organization_inbox, a null or empty answer in current_user and the merge method
// questions, and a missing hint in read_pull_request.
std::optional<GitHubClient> client_for(const Json& args) {
  return GitHubClient::locating(commands::text(args, "root"));
}

// The dispatcher has checked every enumeration's spelling against the catalogue.
MergeMethod method_argument(const Json& args, std::string_view key) {
  // The key must be present, since `at` throws for a missing one. A value without a spelling, or
  // with one that names no method, falls back to Merge.
  return github::merge_policy::method_named(commands::variant_spelling(args.at(std::string(key))).value_or(""))
      .value_or(MergeMethod::Merge);
}

// Every item must carry path, line, side, startLine and body, because `at` throws on a missing
// key. One bad item therefore fails the whole list, and no shortened review is built from the
// rest.
std::vector<github::review::PendingComment> comments_argument(const Json& args) {
  std::vector<github::review::PendingComment> comments;
  for (const Json& item : args.at("comments")) {
    github::review::PendingComment comment;
    comment.path = item.at("path").get<std::string>();
    comment.line = item.at("line").get<std::uint64_t>();
    comment.side = github::threads::side_named(commands::variant_spelling(item.at("side")).value_or(""))
                       .value_or(github::threads::DiffSide::Right);
    // A null startLine leaves start_line unset, for a comment on a single line. The key itself
    // still has to be there.
    if (!item.at("startLine").is_null()) comment.start_line = item.at("startLine").get<std::uint64_t>();
    comment.body = item.at("body").get<std::string>();
    comments.push_back(std::move(comment));
  }
  return comments;
}

// A failed read and a repository that allows nothing both become the empty set, so callers must
// not take empty as a fact about the repository. The set is returned by value because callers pass
// a temporary result that is gone after the statement.
std::set<MergeMethod> allowed_or_none(const git::Result<std::set<MergeMethod>>& read) {
  return read ? *read : std::set<MergeMethod>{};
}

// Runs `operation` on the client for the call's root; without gh, "gh is not installed".
template <class Operation>
runtime::Task<Answer> with_gh(Call call, Operation operation) {
  const auto gh = client_for(call.args);
  if (!gh) co_return std::unexpected(std::string(no_gh));
  // The client and the call both live in this coroutine's frame, so the references given to the
  // operation stay valid until its task has finished. An operation must not keep them for longer
  // than that.
  co_return commands::answer(co_await operation(*gh, call.args));
}

runtime::Task<Answer> merge_pull_request(Call call) {
  return with_gh(std::move(call), [](const GitHubClient& gh, const Json& args) {
    // The fixed `true` is delete_branch: the client adds --delete-branch to the gh command, so a
    // merge made here also asks for the branch to be removed.
    return gh.merge_pull_request(commands::u32(args, "number"), method_argument(args, "method"), true);
  });
}

runtime::Task<Answer> set_pull_request_draft(Call call) {
  return with_gh(std::move(call), [](const GitHubClient& gh, const Json& args) {
    // One command serves both directions; the boolean says which state the pull request should end
    // in.
    return gh.set_pull_request_draft(commands::u32(args, "number"), commands::boolean(args, "draft"));
  });
}

runtime::Task<Answer> checkout_pull_request(Call call) {
  return with_gh(std::move(call), [](const GitHubClient& gh, const Json& args) {
    return gh.checkout_pull_request(commands::u32(args, "number"));
  });
}

runtime::Task<Answer> pull_request_elsewhere(Call call) {
  return with_gh(std::move(call), [](const GitHubClient& gh, const Json& args) {
    // The root is still required although the repository is named separately, because client_for
    // builds the client from it.
    return gh.pull_request_elsewhere(commands::text(args, "repository"), commands::u32(args, "number"));
  });
}

runtime::Task<Answer> current_user(Call call) {
  const auto gh = client_for(call.args);
  if (!gh) co_return Json(nullptr);
  auto login = co_await gh->current_user();
  // Two layers are checked: the outer one is empty when gh could not be run, the inner one when gh
  // gave no login. Both answer null, as does a missing gh.
  if (!login || !*login) co_return Json(nullptr);
  co_return Json(**login);
}

runtime::Task<Answer> allowed_merge_methods(Call call) {
  Json methods = Json::array();
  const auto gh = client_for(call.args);
  if (!gh) co_return methods;
  const auto allowed = allowed_or_none(co_await gh->allowed_merge_methods());
  // Walking a fixed list keeps the answer in the order merge, squash, rebase, whatever order the
  // set has. If rebase and merge are allowed, merge still comes first.
  for (MergeMethod method : {MergeMethod::Merge, MergeMethod::Squash, MergeMethod::Rebase}) {
    if (allowed.contains(method)) methods.push_back(method);
  }
  co_return methods;
}

runtime::Task<Answer> merge_method_warning(Call call) {
  const std::uint32_t layers = commands::u32(call.args, "layerCount");
  // A single layer is not a stack, so it is answered before gh is looked up or run.
  if (layers < 2) co_return Json(nullptr);
  const auto gh = client_for(call.args);
  if (!gh) co_return Json(nullptr);
  const auto allowed = allowed_or_none(co_await gh->allowed_merge_methods());
  // Empty may only mean that the question failed, so no warning is based on it.
  if (allowed.empty()) co_return Json(nullptr);
  const auto chosen = github::merge_policy::method_for_stack(layers, allowed);
  if (chosen == MergeMethod::Merge) co_return Json(nullptr);
  // The second field is true exactly when merge commits are not allowed now: an allowed set of
  // squash alone gives true, while merge and squash together give false.
  co_return Json(commands::MergeMethodWarning{chosen, !allowed.contains(MergeMethod::Merge)});
}

runtime::Task<Answer> enable_merge_commits(Call call) {
  // This is the step that a warning with fixable_here set points to. It needs no argument besides
  // the root.
  return with_gh(std::move(call), [](const GitHubClient& gh, const Json&) { return gh.enable_merge_commits(); });
}

runtime::Task<Answer> read_pull_request(Call call) {
  const git::Repository repo(commands::text(call.args, "root"));
  const std::uint32_t number = commands::u32(call.args, "number");
  // In a fork clone the pull request lives on the upstream, not on origin: gh says which
  // repository it belongs to, and the remote pointing there is the one to fetch from.
  std::optional<std::string> repository;
  // Without gh, or when gh cannot answer, `repository` stays empty and remote_for has to choose a
  // remote without it. Neither case ends the command.
  if (const auto gh = client_for(call.args)) {
    auto asked = co_await gh->pull_request_repository(number);
    if (asked) repository = std::move(*asked);
  }
  auto remote = co_await github::review::remote_for(repo, repository);
  if (!remote) co_return std::unexpected(commands::failed(remote.error()));
  co_return commands::answer(co_await github::review::read_pull_request(repo, std::move(*remote), number,
                                                                       commands::text(call.args, "baseRefName")));
}

runtime::Task<Answer> submit_review(Call call) {
  return with_gh(std::move(call), [](const GitHubClient& gh, const Json& args) {
    // A decision that cannot be named falls back to Comment, which neither approves the pull
    // request nor requests changes.
    const auto decision = github::review::decision_named(commands::variant_spelling(args.at("decision")).value_or(""))
                              .value_or(github::review::ReviewDecision::Comment);
    return gh.review(commands::u32(args, "number"), decision, commands::text(args, "body"), comments_argument(args));
  });
}

runtime::Task<Answer> review_threads(Call call) {
  return with_gh(std::move(call), [](const GitHubClient& gh, const Json& args) {
    return gh.review_threads(commands::u32(args, "number"));
  });
}

runtime::Task<Answer> reply_to_thread(Call call) {
  return with_gh(std::move(call), [](const GitHubClient& gh, const Json& args) {
    // A thread is addressed by its own text identifier, so no pull request number is needed.
    return gh.reply_to_thread(commands::text(args, "thread"), commands::text(args, "body"));
  });
}

runtime::Task<Answer> set_thread_resolved(Call call) {
  return with_gh(std::move(call), [](const GitHubClient& gh, const Json& args) {
    return gh.set_thread_resolved(commands::text(args, "thread"), commands::boolean(args, "resolved"));
  });
}

runtime::Task<Answer> review_cache(Call call) {
  // The cache folder is known only through the host, so a call without one cannot go on. gh is not
  // needed, because the cache is filled by git itself.
  if (!call.host) co_return std::unexpected(std::string("no application cache folder"));
  auto folder = call.host->folder(commands::Folder::cache);
  if (!folder) co_return std::unexpected(folder.error());
  auto prepared = co_await github::cache::prepare(*folder, commands::text(call.args, "repository"),
                                                  commands::u32(call.args, "number"),
                                                  commands::text(call.args, "baseRefName"));
  if (!prepared) co_return std::unexpected(commands::failed(prepared.error()));
  co_return Json(prepared->string());
}

runtime::Task<Answer> organization_inbox(Call call) {
  // Written out rather than passed to with_gh, because the answer combines two parts of the page:
  // the requests and the number the search returned.
  const auto gh = client_for(call.args);
  if (!gh) co_return std::unexpected(std::string(no_gh));
  auto page = co_await gh->organization_requests(commands::text(call.args, "organization"), github::inbox::limit);
  if (!page) co_return std::unexpected(commands::failed(page.error()));
  // Decided on what the search returned, so an entry left out cannot hide that more exist.
  const bool reached_the_limit = page->returned >= github::inbox::limit;
  co_return commands::inbox_json(page->requests, reached_the_limit);
}

namespace polling = notices::polling;

runtime::Task<Answer> watch_changes(Call call) {
  std::string root = commands::text(call.args, "root");
  commands::Host* host = call.host;
  // Null either when the call has no host or when the host has no poll state; the error below has
  // a separate text for each.
  auto polls = host ? host->state<polling::Polls>(commands::state::polls) : nullptr;
  if (!polls) co_return std::unexpected(host ? host->missing_state_text("watch_changes", commands::state::polls)
                                             : std::string("no application to watch the forge for"));
  // Asking again for a root that is already watched succeeds without starting a second poll.
  if (polls->is_polling(root)) co_return Json(nullptr);
  const Forge forge = forge_argument(call.args, "forge").value_or(Forge::Unknown);
  // There is nothing to poll without a known forge, and this is not reported as an error. It also
  // leaves a poll of another root running.
  if (forge == Forge::Unknown) co_return Json(nullptr);
  auto data = host->folder(commands::Folder::data);
  if (!data) co_return std::unexpected(data.error());

  polling::Watch watch;
  watch.root = root;
  watch.forge = forge;
  watch.notices_file = *data / "notices.json";
  watch.me = co_await polling::login_for(root, forge);
  watch.period = polls->period();
  // The lambda holds a plain pointer that does not keep the host alive, so the host has to outlive
  // the poll.
  watch.emit = [host](std::string_view event, const Json& payload) { host->emit(event, payload); };
  // The poll and the Polls state share this one Stop, which gives the state a handle on a poll
  // that runs on its own once spawned. The command answers without waiting for it. `root` is moved
  // only in the last step, since the watch and the login lookup needed it earlier.
  auto stop = std::make_shared<polling::Stop>();
  runtime::spawn(polling::poll(std::move(watch), stop));
  polls->set(std::move(root), std::move(stop));
  co_return Json(nullptr);
}

}  // namespace

void register_states(commands::Host& host) {
  // Calling this again is harmless to a running watch, because the state already there is kept.
  if (!host.state<notices::polling::Polls>(commands::state::polls)) {
    host.manage(commands::state::polls, std::make_shared<notices::polling::Polls>());
  }
}

// Callers reach a body by these texts, so changing one breaks whoever sends the old name.
// "watch_changes" is also repeated in that command's missing-state error.
void register_commands(commands::Registry& registry) {
  registry.add("organization_inbox", organization_inbox);
  registry.add("watch_changes", watch_changes);
  registry.add("merge_pull_request", merge_pull_request);
  registry.add("set_pull_request_draft", set_pull_request_draft);
  registry.add("checkout_pull_request", checkout_pull_request);
  registry.add("pull_request_elsewhere", pull_request_elsewhere);
  registry.add("current_user", current_user);
  registry.add("allowed_merge_methods", allowed_merge_methods);
  registry.add("merge_method_warning", merge_method_warning);
  registry.add("enable_merge_commits", enable_merge_commits);
  registry.add("read_pull_request", read_pull_request);
  registry.add("submit_review", submit_review);
  registry.add("review_threads", review_threads);
  registry.add("reply_to_thread", reply_to_thread);
  registry.add("set_thread_resolved", set_thread_resolved);
  registry.add("review_cache", review_cache);
  registry.add("forge_tools", forge_tools);
  registry.add("forge_for_repository", forge_for_repository);
  registry.add("open_changes", open_changes);
  registry.add("create_change_in_browser", create_change_in_browser);
}

}  // namespace forge
