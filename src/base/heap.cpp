#include "base/heap.hpp"

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace memory {
namespace {

// Long enough that the answer's last copies (the page's reading of it, the command's tables
// freed on other threads) are gone, and that a burst of answers is trimmed once.
constexpr auto kQuiet = std::chrono::seconds(2);

struct Trimmer {
  std::mutex mutex;
  std::condition_variable woken;
  std::optional<std::chrono::steady_clock::time_point> due;

  Trimmer() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      woken.wait(lock, [&] { return due.has_value(); });
      // a later answer moves the moment on
      while (std::chrono::steady_clock::now() < *due) {
        const auto until = *due;
        woken.wait_until(lock, until);
      }
      due.reset();
      lock.unlock();
      trim_now();
      lock.lock();
    }
  }
};

// Never destroyed: its thread waits on it until the process ends.
Trimmer& trimmer() {
  static auto* shared = new Trimmer;
  return *shared;
}

}  // namespace

void trim_now() { malloc_trim(0); }

void share_one_arena() { mallopt(M_ARENA_MAX, 1); }

void trim_after_answer(std::size_t bytes) {
  if (bytes < kLargeAnswer) return;
  Trimmer& t = trimmer();
  {
    std::lock_guard lock(t.mutex);
    t.due = std::chrono::steady_clock::now() + kQuiet;
  }
  t.woken.notify_one();
}

}  // namespace memory
