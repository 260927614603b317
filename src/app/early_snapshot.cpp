#include "app/early_snapshot.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/runtime.hpp"
#include "commands/host.hpp"
#include "commands/registry.hpp"
#include "shell/watcher.hpp"

namespace app::early_snapshot {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

constexpr std::string_view state_name = "EarlySnapshot";
constexpr std::string_view command = "repository_snapshot";
// What the watch cannot see (the user's global ignore file, folders it leaves out as noise)
// may change too, and the longer an answer waits the likelier that is: an early answer is
// for the start it was read for, not for a page that asks much later.
constexpr auto kept_for = std::chrono::seconds(10);

commands::EncodedBody computed = nullptr;  // the command's own body

struct Read {
  Read(std::string root, watcher::Mark mark) : root(std::move(root)), mark(mark), done(runtime::executor(), 1) {}
  const std::string root;
  const watcher::Mark mark;  // the root's watch just before the read began
  const Clock::time_point began = Clock::now();
  std::optional<commands::EncodedAnswer> answer;  // set before `done` is raised
  std::atomic<bool> finished = false;
  Signal done;
};

struct State {
  std::mutex mutex;
  std::string noted;            // the root the main window asked about last
  std::shared_ptr<Read> early;  // the early read nobody has taken
  std::atomic<std::size_t> taken = 0;
};

std::shared_ptr<State> state_of(commands::Host* host) {
  return host ? host->state<State>(state_name) : nullptr;
}

std::shared_ptr<watcher::Watchers> watchers_of(commands::Host* host) {
  return host ? host->state<watcher::Watchers>(commands::state::watchers) : nullptr;
}

runtime::Task<void> read_early(std::shared_ptr<Read> read, commands::Call call) {
  try {
    read->answer = co_await computed(std::move(call));
  } catch (const std::exception& error) {
    read->answer = std::unexpected(std::string(error.what()));
  }
  read->finished = true;
  read->done.try_send(boost::system::error_code{});
}

runtime::Task<commands::EncodedAnswer> repository_snapshot(commands::Call call) {
  auto state = state_of(call.host);
  auto watchers = watchers_of(call.host);
  if (!state || !watchers) co_return co_await computed(std::move(call));
  const std::string root = commands::text(call.args, "root");
  std::shared_ptr<Read> early;
  {
    std::lock_guard lock(state->mutex);
    if (call.window == "main") state->noted = root;
    if (state->early && state->early->root == root) early = std::move(state->early);
  }
  if (early && Clock::now() - early->began < kept_for) {
    co_await early->done.async_receive(asio::as_tuple(asio::use_awaitable));
    // Anything written since the read began may or may not be in its answer: read again.
    if (early->answer && *early->answer && watchers->mark(root) == early->mark) {
      ++state->taken;
      co_return std::move(*early->answer);
    }
  }
  co_return co_await computed(std::move(call));
}

}  // namespace

void wrap(commands::Registry& registry) { computed = registry.replace(command, repository_snapshot); }

void register_state(commands::Host& host) {
  if (!host.state<State>(state_name)) host.manage(state_name, std::make_shared<State>());
}

void start(commands::Host& host) {
  auto state = state_of(&host);
  auto watchers = watchers_of(&host);
  if (!state || !watchers || !computed) return;
  std::unique_lock lock(state->mutex);
  if (state->noted.empty()) return;
  // Marked before the read starts, so that a write the read may have missed moves the mark.
  auto mark = watchers->mark(state->noted);
  // A read begun since the last write is as fresh as a new one would be.
  const auto& early = state->early;
  if (early && early->root == state->noted && mark == early->mark && Clock::now() - early->began < kept_for) return;
  state->early = nullptr;
  if (!mark) return;
  auto read = std::make_shared<Read>(state->noted, *mark);
  state->early = read;
  lock.unlock();
  commands::Json args = commands::Json::object();
  args["root"] = read->root;
  runtime::spawn(read_early(read, commands::Call{std::move(args), "main", &host}));
}

bool answered(commands::Host& host) {
  auto state = state_of(&host);
  if (!state) return false;
  std::lock_guard lock(state->mutex);
  return state->early && state->early->finished;
}

std::size_t taken(commands::Host& host) {
  auto state = state_of(&host);
  return state ? state->taken.load() : 0;
}

}  // namespace app::early_snapshot
