#include "app/early_merge_view.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/runtime.hpp"
#include "commands/host.hpp"
#include "commands/registry.hpp"
#include "git/repository.hpp"
#include "merge/commands.hpp"
#include "merge/conflict_stages.hpp"

namespace app::early_merge_view {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

constexpr std::string_view state_name = "EarlyMergeView";
constexpr std::string_view command = "merge_view";
// An early answer is for the window it was read for, not for a page that asks much later.
constexpr auto kept_for = std::chrono::seconds(10);

commands::EncodedBody computed = nullptr;  // the command's own body

struct Read {
  Read(std::string root, std::string path) : root(std::move(root)), path(std::move(path)), done(runtime::executor(), 1) {}
  const std::string root;
  const std::string path;
  const Clock::time_point began = Clock::now();
  std::optional<std::string> listed;              // the unmerged entries the view was made from
  std::optional<commands::EncodedAnswer> answer;  // set before `done` is raised
  std::atomic<bool> finished = false;
  Signal done;
};

struct State {
  std::mutex mutex;
  std::shared_ptr<Read> early;  // the early read nobody has taken
  std::atomic<std::size_t> begun = 0;
  std::atomic<std::size_t> taken = 0;
};

std::shared_ptr<State> state_of(commands::Host* host) {
  return host ? host->state<State>(state_name) : nullptr;
}

// The index's unmerged entries of `path` as the view's own read lists them, or none when git
// cannot list them.
runtime::Task<std::optional<std::string>> unmerged_list(const std::string& root, const std::string& path) {
  const git::Repository repo(root);
  auto listing = co_await git::merge::unmerged_listing(repo, path);
  if (!listing) co_return std::nullopt;
  co_return std::move(*listing);
}

runtime::Task<void> read_early(std::shared_ptr<Read> read, commands::Call call) {
  try {
    std::string listing;
    read->answer = co_await merge::merge_view_listed(std::move(call), &listing);
    if (*read->answer) read->listed = std::move(listing);
  } catch (const std::exception& error) {
    read->answer = std::unexpected(std::string(error.what()));
  }
  read->finished = true;
  read->done.try_send(boost::system::error_code{});
}

void sleep_on_runtime(std::chrono::milliseconds after, std::function<void()> let_go) {
  runtime::spawn([](std::chrono::milliseconds after, std::function<void()> let_go) -> runtime::Task<void> {
    co_await runtime::sleep_for(after);
    let_go();
  }(after, std::move(let_go)));
}

Timer timer = sleep_on_runtime;  // replaced by tests

// An answer nobody took is let go once it is too old to be taken: the view of a long file is
// megabytes, which would otherwise stay until the next merge page's read replaced it.
void let_go_when_stale(std::weak_ptr<State> weak, std::weak_ptr<Read> read) {
  auto let_go = [weak = std::move(weak), read = std::move(read)] {
    auto state = weak.lock();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    if (state->early && state->early == read.lock()) state->early.reset();
  };
  timer(std::chrono::duration_cast<std::chrono::milliseconds>(kept_for), std::move(let_go));
}

// The early read asks as the merge page does: no side taken, the panes as columns.
bool asked_as_the_page_starts(const commands::Json& args) {
  const auto found = args.find("resolutions");
  return found != args.end() && found->is_object() && found->empty() && commands::carried(args, "__columns");
}

runtime::Task<commands::EncodedAnswer> merge_view(commands::Call call) {
  auto state = state_of(call.host);
  if (!state || !asked_as_the_page_starts(call.args)) co_return co_await computed(std::move(call));
  const std::string root = commands::text(call.args, "root");
  const std::string path = commands::text(call.args, "path");
  std::shared_ptr<Read> early;
  {
    std::lock_guard lock(state->mutex);
    if (state->early && state->early->root == root && state->early->path == path) early = std::move(state->early);
  }
  if (early && Clock::now() - early->began < kept_for) {
    // The index as it is now, listed while the read goes on: the answer is taken when the view
    // was made from the same entries. (Listed before and after the read instead, two git runs
    // stood one after the other between the page and its first rows.)
    std::optional<std::string> now;
    std::vector<runtime::Task<void>> both;
    both.push_back([](std::string root, std::string path, std::optional<std::string>& listed) -> runtime::Task<void> {
      listed = co_await unmerged_list(root, path);
    }(root, path, now));
    both.push_back([](std::shared_ptr<Read> read) -> runtime::Task<void> {
      co_await read->done.async_receive(asio::as_tuple(asio::use_awaitable));
    }(early));
    co_await runtime::run_all(std::move(both));
    if (early->answer && early->listed && now == early->listed) {
      ++state->taken;
      co_return std::move(*early->answer);
    }
  }
  co_return co_await computed(std::move(call));
}

}  // namespace

void wrap(commands::Registry& registry) { computed = registry.replace(command, merge_view); }

void register_state(commands::Host& host) {
  if (!host.state<State>(state_name)) host.manage(state_name, std::make_shared<State>());
}

void start(commands::Host& host, std::string root, std::string path) {
  auto state = state_of(&host);
  if (!state || !computed || root.empty() || path.empty()) return;
  auto read = std::make_shared<Read>(std::move(root), std::move(path));
  ++state->begun;
  {
    std::lock_guard lock(state->mutex);
    state->early = read;
  }
  commands::Json args = commands::Json::object();
  args["root"] = read->root;
  args["path"] = read->path;
  args["resolutions"] = commands::Json::object();
  args["__columns"] = true;
  // (the view reads no window's state: any merge window's label would do)
  runtime::spawn(read_early(read, commands::Call{std::move(args), "merge", &host}));
  let_go_when_stale(state, read);
}

bool answered(commands::Host& host) {
  auto state = state_of(&host);
  if (!state) return false;
  std::lock_guard lock(state->mutex);
  return state->early && state->early->finished;
}

std::size_t begun(commands::Host& host) {
  auto state = state_of(&host);
  return state ? state->begun.load() : 0;
}

std::size_t taken(commands::Host& host) {
  auto state = state_of(&host);
  return state ? state->taken.load() : 0;
}

void set_timer(Timer replacement) { timer = replacement ? std::move(replacement) : Timer(sleep_on_runtime); }

}  // namespace app::early_merge_view
