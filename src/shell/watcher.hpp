// The repository watcher: inotify on every folder of a working tree and of its git directory,
// changes settled into one call per burst by the process's one watching thread, and the
// registry of running watches. A watch runs until it is dropped; the registry keeps each until the
// process ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace watcher {

using Clock = std::chrono::steady_clock;

inline constexpr auto quiet_period = std::chrono::milliseconds(350);  // a burst has settled
inline constexpr auto longest_burst = std::chrono::seconds(1);        // a steady stream reports anyway
inline constexpr auto tick = std::chrono::milliseconds(100);          // how often a settled burst is noticed

// Whether a change is one that nobody needs to see (objects, logs, remote-tracking refs, build
// output folders). `relative` is the changed path below the repository root with a leading
// "/", the git directory's files under "/.git/"; the folders above the root never count, so a
// repository inside a folder named "dist" still reports.
bool is_noise(std::string_view relative);

// When a burst of counted changes is due: 350 ms after its last change, or 1 s after its first.
class Burst {
 public:
  void change(Clock::time_point now);
  // True once per burst, when it is due; the burst is then over.
  bool due(Clock::time_point now);

 private:
  bool open_ = false;  // a counted change arrived since the last report
  Clock::time_point first_{};
  Clock::time_point last_{};
};

// How far a watch had read at one moment: two equal marks of a root mean that nothing was
// written in its watched folders between them (noise included). A watch made again for the
// root never repeats an older watch's mark.
struct Mark {
  std::uint64_t watch = 0;   // which watch, unique in the process
  std::uint64_t events = 0;  // every event it has read
  bool operator==(const Mark&) const = default;
};

// A running watch; destroying it stops the watching.
class Watch {
 public:
  struct State;
  explicit Watch(std::shared_ptr<State> state);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // How many folders are watched now (for tests and diagnostics).
  std::size_t folders() const;

  // The mark now, once every event the kernel has queued so far is read: a write that
  // returned before this call is in it.
  Mark mark();

 private:
  std::shared_ptr<State> state_;
};

// Starts watching `root` (an existing folder) and calls `changed` once per settled burst, on
// the watching thread. Fails only when the folder cannot be watched at all; reaching the
// kernel's watch limit is logged once and the folders already watched keep reporting.
std::expected<std::unique_ptr<Watch>, std::string> watch(std::filesystem::path root, std::function<void()> changed);

// The running watches by root, exactly as the interface gave it.
class Watchers {
 public:
  bool is_watching(std::string_view root) const;
  // The mark of the root's watch now; none when the root is not watched.
  std::optional<Mark> mark(std::string_view root);
  // Replaces (and so stops) a watch already stored for the root.
  void insert(std::string root, std::unique_ptr<Watch> watch);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Watch>, std::less<>> watches_;
};

}  // namespace watcher
