// A host for tests of the forge poll: a data folder of its own, a poll period short enough for a
// test, and every event it is sent. It stops the poll before it goes, so no read outlives it.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/host.hpp"
#include "forge/polling.hpp"
#include "support/fixture.hpp"

namespace polling_host {

using commands::Json;
using forge::notices::polling::Polls;

class PollingHost final : public commands::Host {
 public:
  PollingHost() { manage(commands::state::polls, polls); }
  ~PollingHost() override {
    stop();
    // a read in flight finishes before the host it reports to goes
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  void emit(std::string_view event, const Json& payload, std::optional<std::string_view>) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  std::expected<std::filesystem::path, std::string> folder(commands::Folder which) const override {
    if (which != commands::Folder::data || !has_data) return std::unexpected(std::string("no data folder here"));
    return data.path() / "app";
  }

  // Ends the running poll, as watching another repository would.
  void stop() { polls->set("", std::make_shared<forge::notices::polling::Stop>()); }

  // The payloads of every `event` sent so far, in order.
  std::vector<Json> payloads(std::string_view event) {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& [name, payload] : events_)
      if (name == event) out.push_back(payload);
    return out;
  }

  std::shared_ptr<Polls> polls = std::make_shared<Polls>(std::chrono::milliseconds(100));
  fixture::TempDir data;
  bool has_data = true;

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace polling_host
