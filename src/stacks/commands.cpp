/*
 * Connects command names to coroutines that read their arguments from the Call, await one stack or
 * chain operation and turn its result into a JSON answer or an error. The bodies hold no stack
 * logic of their own and share no state. register_commands puts them in the registry and also
 * installs the reader through which the branch listing learns the stack's branch names.
 */
#include "stacks/commands.hpp"

#include <unordered_set>

#include "branches/listing.hpp"
#include "commands/registry.hpp"
#include "stacks/chain_merge.hpp"
#include "stacks/listing.hpp"
#include "stacks/stack_tool.hpp"
#include "stacks/view.hpp"

namespace stacks {
namespace {

using commands::Answer;
using commands::Call;
using commands::Json;

// The optional forge argument; absent or null is "unknown". The dispatcher has checked it.
forge::Forge forge_argument(const Json& args) {
  const auto wire = commands::optional_text(args, "forge");
  // A name that forge_named does not recognise also ends as Unknown, for which change_chains lists
  // nothing.
  return (wire ? forge::forge_named(*wire) : std::nullopt).value_or(forge::Forge::Unknown);
}

// The result has two levels: the outer one is a failure and becomes an error, the inner one is
// empty when there is no stack and becomes null.
runtime::Task<Answer> stack_status_body(Call call) {
  auto status = co_await stack_status(commands::text(call.args, "root"));
  if (!status) co_return std::unexpected(commands::failed(status.error()));
  co_return *status ? Json(**status) : Json(nullptr);
}

// Null has two sources here: there is no stack, or view_of gives no view for the one there is.
runtime::Task<Answer> stack_view_body(Call call) {
  auto status = co_await stack_status(commands::text(call.args, "root"));
  if (!status) co_return std::unexpected(commands::failed(status.error()));
  if (!*status) co_return Json(nullptr);
  const auto view = github::stack::view_of(**status);
  co_return view ? Json(*view) : Json(nullptr);
}

runtime::Task<Answer> register_stack_body(Call call) {
  co_return commands::answer(
      co_await register_stack(commands::text(call.args, "root"), commands::texts(call.args, "branches")));
}

runtime::Task<Answer> submit_stack_body(Call call) {
  co_return commands::answer(co_await submit_stack(commands::text(call.args, "root")));
}

runtime::Task<Answer> merge_stack_body(Call call) {
  co_return commands::answer(co_await merge_stack(commands::text(call.args, "root")));
}

// There is no error branch because change_chains has no failure to report; trouble reaches the
// caller as an empty list.
runtime::Task<Answer> change_chains_body(Call call) {
  const forge::Forge forge = forge_argument(call.args);
  co_return Json(co_await change_chains(commands::text(call.args, "root"), forge));
}

// The argument upTo is read as 32 bits and widened to the 64-bit number merge_chain takes.
runtime::Task<Answer> merge_chain_body(Call call) {
  const forge::Forge forge = forge_argument(call.args);
  co_return commands::answer(
      co_await merge_chain(commands::text(call.args, "root"), commands::u32(call.args, "upTo"), forge));
}

// The branch listing's view of the stack: the unmerged layers' names.
runtime::Task<std::unordered_set<std::string>> stacked_names_of(const git::Repository& repo) {
  co_return co_await stacked_branch_names(repo.path);
}

}  // namespace

void register_commands(commands::Registry& registry) {
  registry.add("stack_status", stack_status_body);
  registry.add("stack_view", stack_view_body);
  registry.add("register_stack", register_stack_body);
  registry.add("submit_stack", submit_stack_body);
  registry.add("merge_stack", merge_stack_body);
  registry.add("change_chains", change_chains_body);
  registry.add("merge_chain", merge_chain_body);
  // The listing is handed a function, so it can ask for stack names through that instead of
  // calling this folder by name.
  git::listing::install_stack_reader(stacked_names_of);
}

}  // namespace stacks
