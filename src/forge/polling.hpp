// The forge poll: one repository watched for the whole application, its open changes read
// once a period, every successful read sent on as an event and compared with what was seen
// before, the resulting notices announced. `Polls` holds the one running poll; it lives as
// long as the application and stops the poll it replaces.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/runtime.hpp"
#include "forge/remote.hpp"

namespace forge::notices::polling {

inline constexpr std::chrono::milliseconds default_period = std::chrono::seconds(60);
inline constexpr std::uint32_t changes_limit = 50;
// A poll's read is held shorter than a command's: the next poll asks again anyway.
inline constexpr std::chrono::milliseconds tool_time_limit = std::chrono::minutes(2);

// Sends an event to every window.
using Emit = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

// A running poll's stop switch: the poll ends at its next wait, and a read in flight when
// it is pulled is dropped unseen.
class Stop {
 public:
  void pull() { pulled_ = true; }
  bool pulled() const { return pulled_; }

 private:
  std::atomic<bool> pulled_ = false;
};

// The watched repository and its poll, for the whole application.
class Polls {
 public:
  explicit Polls(std::chrono::milliseconds period = default_period) : period_(period) {}
  ~Polls();
  Polls(const Polls&) = delete;
  Polls& operator=(const Polls&) = delete;

  // Whether the repository watched now is `root`, byte for byte.
  bool is_polling(std::string_view root) const;

  // Makes `root` the watched repository, stopping the poll of the one watched before.
  void set(std::string root, std::shared_ptr<Stop> stop);

  std::chrono::milliseconds period() const { return period_; }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> root_;
  std::shared_ptr<Stop> stop_;
  std::chrono::milliseconds period_;
};

// Everything one poll needs; copied into its task.
struct Watch {
  std::filesystem::path root;  // as the interface gave it: the key of the notices file
  Forge forge = Forge::Unknown;
  std::filesystem::path notices_file;
  std::string me;  // the user's login on this forge; empty when unknown
  std::chrono::milliseconds period = default_period;
  Emit emit;
};

// The user's login on `forge` as its tool reports it for `root`; empty when it cannot say.
runtime::Task<std::string> login_for(std::filesystem::path root, Forge forge);

// The poll itself: reads, emits, compares, writes, announces, waits; until stopped.
runtime::Task<void> poll(Watch watch, std::shared_ptr<Stop> stop);

}  // namespace forge::notices::polling
