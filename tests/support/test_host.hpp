// A host for driving the dispatcher from tests: records events and waits for answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/host.hpp"

namespace testhost {

using commands::Json;

class Host final : public commands::Host {
 public:
  void emit(std::string_view event, const Json& payload, std::optional<std::string_view>) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> events;
};

// Everything a request's answer channel received.
struct Channel {
  std::mutex mutex;
  std::condition_variable changed;
  int answers = 0;
  bool ok = false;
  Json value;
  std::thread::id thread;

  // Waits for the first answer; false when none came in time.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return answers > 0; });
  }
};

// A Reply feeding `channel`; the channel stays alive while the reply can still answer.
inline commands::Reply reply_to(const std::shared_ptr<Channel>& channel) {
  return commands::Reply([channel](bool success, std::string json) {
    std::lock_guard lock(channel->mutex);
    ++channel->answers;
    channel->ok = success;
    channel->value = Json::parse(json);
    channel->thread = std::this_thread::get_id();
    channel->changed.notify_all();
  });
}

struct Outcome {
  bool handled = false;
  bool ok = false;
  Json value;  // the answer, or the error text as a JSON string
};

// Dispatches one request and waits for its answer.
inline Outcome call(const commands::Registry& registry, commands::Host& host, std::string name,
                    Json args = Json::object()) {
  auto channel = std::make_shared<Channel>();
  commands::Request request{.name = std::move(name), .args = std::move(args), .reply = reply_to(channel)};
  Outcome out;
  out.handled = commands::dispatch(registry, host, std::move(request));
  if (!out.handled) return out;
  if (!channel->wait()) {
    out.value = "no answer";
    return out;
  }
  std::lock_guard lock(channel->mutex);
  out.ok = channel->ok;
  out.value = channel->value;
  return out;
}

}  // namespace testhost
