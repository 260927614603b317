// The process-wide asynchronous runtime: one io_context run by one thread per core, a
// separate blocking pool, and the few task helpers the backend needs. It lives from its
// first use until the process ends. Asio itself stays in runtime.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace runtime {

template <class T>
using Task = boost::asio::awaitable<T>;

// How many workers the runtime starts, when called before its first use (later it changes
// nothing); without a call, one per core. A process that answers one call and ends wants none:
// every thread's start, each hand-over between threads and each unmapping while they run on
// other cores cost it more than their parallel work saves. With 0 the caller runs the
// handlers, in run_here_until.
void set_workers(unsigned count);

// The runtime's executor; starts the worker threads on first use.
boost::asio::any_io_executor executor();

// A new strand of the runtime, for starting a task of one's own with co_spawn. Tasks
// started by spawn, block_on, run_all and run_for already run on one. Asio's awaitable
// operators (a || b, a && b) must only be used inside such a task.
boost::asio::any_io_executor task_executor();

// Starts a task on the runtime and lets go of it. An exception escaping the task is
// logged to standard error and otherwise ignored.
void spawn(Task<void> task);

// Runs `work` on the blocking pool (font discovery, notifications) and lets go of it.
void post_blocking(std::function<void()> work);

// Runs `work` on the blocking pool and resumes when it has finished; what escapes `work`
// is rethrown to the awaiting task.
Task<void> on_blocking_pool(std::function<void()> work);

// Runs `work` on a thread of its own and resumes when it has finished: for a blocking wait
// that is long (an HTTP exchange) and must hold up neither a worker nor the blocking pool.
Task<void> on_own_thread(std::function<void()> work);

// Waits on the runtime without blocking a worker.
Task<void> sleep_for(std::chrono::milliseconds duration);

// Waits as sleep_for, but a cancelled wait ends quietly, answering false: for the timing
// side of `a || b`, whose loser is cancelled on every run, where a thrown cancellation would
// cost an unwinding each time.
Task<bool> expired_after(std::chrono::milliseconds duration);

// Runs `task` for at most `limit`; answers true when it finished in time. Otherwise the
// task is abandoned: cancelled at the wait it is in, its frame unwound. Await it only from
// a task started by the runtime (spawn, block_on, run_all), which runs on a strand.
Task<bool> run_for(Task<void> task, std::chrono::milliseconds limit);

// Runs the runtime's handlers on the calling thread until `finished` answers true: the only
// worker of a runtime started with set_workers(0), which still gets another while a handler
// holds this thread long.
void run_here_until(const std::function<bool()>& finished);

// Runs a task to its end from a thread outside the runtime (tests, the command-line host)
// and rethrows what escaped it.
void block_on_void(Task<void> task);

template <class T>
T block_on(Task<T> task) {
  std::optional<T> out;
  block_on_void([](Task<T> inner, std::optional<T>& slot) -> Task<void> {
    slot.emplace(co_await std::move(inner));
  }(std::move(task), out));
  return std::move(*out);
}

inline void block_on(Task<void> task) { block_on_void(std::move(task)); }

// Runs the tasks concurrently, at most `limit` at once (0: no limit), and waits for all
// of them; one task's failure never cancels the others.
Task<void> run_all(std::vector<Task<void>> tasks, std::size_t limit = 0);

// As run_all, answering each task's value in the order the tasks were given.
template <class T>
Task<std::vector<T>> all(std::vector<Task<T>> tasks, std::size_t limit = 0) {
  std::vector<std::optional<T>> slots(tasks.size());
  std::vector<Task<void>> wrapped;
  wrapped.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    wrapped.push_back([](Task<T> inner, std::optional<T>& slot) -> Task<void> {
      slot.emplace(co_await std::move(inner));
    }(std::move(tasks[i]), slots[i]));
  }
  co_await run_all(std::move(wrapped), limit);
  std::vector<T> out;
  out.reserve(slots.size());
  for (auto& slot : slots) out.push_back(std::move(*slot));
  co_return out;
}

// Awaits `task` and keeps its value in `out`: tasks of different values, run side by side with
// run_all, each leave theirs where the caller reads it after.
template <class T>
Task<void> into(Task<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

// A first-in, first-out asynchronous lock: waiters are admitted in the order they asked.
// A waiter whose task is abandoned never holds the lock.
class FifoMutex {
 public:
  FifoMutex();
  ~FifoMutex();
  FifoMutex(const FifoMutex&) = delete;
  FifoMutex& operator=(const FifoMutex&) = delete;

  class Guard {
   public:
    Guard() = default;
    explicit Guard(FifoMutex* owner) : owner_(owner) {}
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept;
    ~Guard();

   private:
    FifoMutex* owner_ = nullptr;
  };

  Task<Guard> lock();

  // How many tasks wait for the lock, and whether someone holds it (for tests and logs).
  std::size_t waiting() const;
  bool is_locked() const;

 private:
  struct State;
  State* state_;
  void unlock();
};

}  // namespace runtime
