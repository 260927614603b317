#include "history/commands.hpp"

#include <nlohmann/json.hpp>

#include "commands/registry.hpp"
#include "history/blame.hpp"
#include "history/log.hpp"
#include "history/reflog.hpp"
#include "history/search.hpp"
#include "history/tags.hpp"

namespace history {
namespace {

using namespace commands;

git::Repository repository(const Call& call) { return git::Repository(text(call.args, "root")); }

runtime::Task<Answer> commit_history_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::history::log(repo, optional_text(call.args, "revision"), u32(call.args, "limit"),
                                              u32(call.args, "skip")));
}

runtime::Task<Answer> search_history_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::search::search_history(repo, text(call.args, "query"), boolean(call.args, "isRegex"),
                                                        u32(call.args, "limit")));
}

runtime::Task<Answer> search_files_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::search::search_files(repo, text(call.args, "query"), boolean(call.args, "isRegex"),
                                                      boolean(call.args, "isCaseSensitive")));
}

runtime::Task<Answer> blame_command(Call call) {
  const auto repo = repository(call);
  co_return answer(
      co_await git::blame::blame(repo, text(call.args, "path"), optional_text(call.args, "revision")));
}

runtime::Task<Answer> reflog_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::reflog::reflog(repo, u32(call.args, "limit")));
}

runtime::Task<Answer> tags_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::tags::tags(repo));
}

runtime::Task<Answer> create_tag_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::tags::create_tag(repo, text(call.args, "name"), optional_text(call.args, "message"),
                                                  optional_text(call.args, "atRevision")));
}

runtime::Task<Answer> delete_tag_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::tags::delete_tag(repo, text(call.args, "name")));
}

runtime::Task<Answer> remote_tags_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::tags::remote_tags(repo, optional_text(call.args, "remote")));
}

runtime::Task<Answer> push_tag_command(Call call) {
  const auto repo = repository(call);
  co_return answer(co_await git::tags::push_tag(repo, text(call.args, "name"), optional_text(call.args, "remote")));
}

runtime::Task<Answer> delete_remote_tag_command(Call call) {
  const auto repo = repository(call);
  co_return answer(
      co_await git::tags::delete_remote_tag(repo, text(call.args, "name"), optional_text(call.args, "remote")));
}

}  // namespace

void register_commands(commands::Registry& registry) {
  registry.add("commit_history", commit_history_command);
  registry.add("search_history", search_history_command);
  registry.add("search_files", search_files_command);
  registry.add("blame", blame_command);
  registry.add("reflog", reflog_command);
  registry.add("tags", tags_command);
  registry.add("create_tag", create_tag_command);
  registry.add("delete_tag", delete_tag_command);
  registry.add("remote_tags", remote_tags_command);
  registry.add("push_tag", push_tag_command);
  registry.add("delete_remote_tag", delete_remote_tag_command);
}

}  // namespace history
