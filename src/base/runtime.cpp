#include "base/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace asio = boost::asio;

namespace runtime {
namespace {

// Workers asked for before the runtime was made; none asked: one per core.
constexpr unsigned kOnePerCore = ~0u;
std::atomic<unsigned> requested_workers{kOnePerCore};

// Built on first use and never destroyed: a task may still hold runtime objects while the
// process exits.
struct Runtime {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::mutex mutex;
  std::condition_variable stopped;
  unsigned running = 0;

  // A handler that has waited this long for a worker finds every worker held: one more is
  // started, and so on while it lasts, up to kMostExtra; an extra worker that then finds
  // nothing to do for kExtraIdle ends.
  static constexpr auto kStarved = std::chrono::milliseconds(250);
  static constexpr unsigned kMostExtra = 256;
  static constexpr auto kExtraIdle = std::chrono::seconds(30);
  std::atomic<unsigned> extra{0};

  // The first worker starts at once and the others from a thread of their own: the first
  // task runs while they are still being made. That thread then stays to watch for
  // starvation. Without workers (the caller runs the handlers) only the watcher starts.
  Runtime() {
    const unsigned asked = requested_workers.load();
    const unsigned workers = asked != kOnePerCore ? asked : std::max(2u, std::thread::hardware_concurrency());
    running = workers;
    if (workers > 0) start_worker();
    std::thread([this, workers] {
      for (unsigned i = 1; i < workers; ++i) start_worker();
      watch_for_starvation();
    }).detach();
  }

  void start_worker() {
    std::thread([this] {
      io.run();
      worker_ended();
    }).detach();
  }

  void worker_ended() {
    std::lock_guard lock(mutex);
    --running;
    stopped.notify_all();
  }

  // A task that blocks its thread (a read that waits, a library call that hangs) holds a
  // worker; enough of them would leave none for the commands that could be answered. A
  // probe posted behind them tells: while it waits, more workers are made.
  void watch_for_starvation() {
    auto probed = std::make_shared<std::atomic<bool>>(true);
    auto posted = std::chrono::steady_clock::now();
    while (!io.stopped()) {
      std::this_thread::sleep_for(kStarved / 2);
      const auto now = std::chrono::steady_clock::now();
      if (probed->exchange(false)) {
        posted = now;
        asio::post(io, [probed] { probed->store(true); });
        continue;
      }
      if (now - posted < kStarved || extra.load() >= kMostExtra) continue;
      posted = now;
      start_extra_worker();
    }
  }

  void start_extra_worker() {
    {
      std::lock_guard lock(mutex);
      ++running;
    }
    ++extra;
    std::thread([this] {
      while (!io.stopped() && io.run_one_for(kExtraIdle) > 0) {
      }
      --extra;
      worker_ended();
    }).detach();
  }

  // Made by the first blocking job: most runs of a short-lived host have none.
  asio::thread_pool& blocking() {
    static auto* pool = new asio::thread_pool(2);
    return *pool;
  }

  // At exit, before the libraries' own static objects go: stop the workers between two
  // handlers so none runs while those are destroyed. A handler that never returns (one
  // blocked on a main loop that is gone) must not hang the exit, hence the time limit.
  void stop() {
    work.reset();
    io.stop();
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, std::chrono::seconds(1), [this] { return running == 0; });
  }
};

struct StopAtExit {
  Runtime* runtime;
  ~StopAtExit() { runtime->stop(); }
};

Runtime& the_runtime() {
  static Runtime* runtime = new Runtime();
  // Made after Asio's own static objects, so destroyed before them.
  static StopAtExit stop_at_exit{runtime};
  return *runtime;
}

void report(std::exception_ptr error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmor: a background task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "velmor: a background task failed\n");
  }
}

// A one-shot signal that may be raised before anyone waits for it.
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

}  // namespace

void set_workers(unsigned count) { requested_workers.store(count); }

asio::any_io_executor executor() { return the_runtime().io.get_executor(); }

// Every task runs on a strand of its own: a coroutine is sequential anyway, and Asio's
// awaitable operators (a || b, a && b) are only safe when their branches cannot complete
// on two threads at once. Different tasks still run in parallel.
asio::any_io_executor task_executor() { return asio::make_strand(the_runtime().io); }

void spawn(Task<void> task) { asio::co_spawn(task_executor(), std::move(task), report); }

void post_blocking(std::function<void()> work) {
  asio::post(the_runtime().blocking(), [work = std::move(work)] {
    try {
      work();
    } catch (...) {
      report(std::current_exception());
    }
  });
}

namespace {

// Runs `work` through `start` (which hands it to some thread) and resumes the awaiting task
// on its own executor once it has finished.
template <class Start>
Task<void> finished_elsewhere(std::function<void()> work, Start start) {
  // An exception_ptr first in the signature is rethrown by the awaitable when it is set.
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
      [&work, &start](auto handler) {
        auto resume = asio::get_associated_executor(handler, executor());
        start([work = std::move(work), handler = std::move(handler), resume]() mutable {
          std::exception_ptr failed;
          try {
            work();
          } catch (...) {
            failed = std::current_exception();
          }
          asio::post(resume, [handler = std::move(handler), failed]() mutable { std::move(handler)(failed); });
        });
      },
      asio::use_awaitable);
}

}  // namespace

Task<void> on_blocking_pool(std::function<void()> work) {
  co_await finished_elsewhere(std::move(work), [](auto job) { asio::post(the_runtime().blocking(), std::move(job)); });
}

Task<void> on_own_thread(std::function<void()> work) {
  co_await finished_elsewhere(std::move(work), [](auto job) { std::thread(std::move(job)).detach(); });
}

Task<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

Task<bool> expired_after(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return !error;
}

Task<bool> run_for(Task<void> task, std::chrono::milliseconds limit) {
  // Callers are tasks of the runtime, each on a strand of its own, as `||` needs.
  using namespace asio::experimental::awaitable_operators;
  auto result = co_await (std::move(task) || expired_after(limit));
  if (result.index() == 0) co_return true;
  // The timer ended first only because our caller stopped waiting: the task is abandoned
  // with it, and the caller must not read this as a time-out.
  if (!std::get<1>(result)) throw boost::system::system_error(asio::error::operation_aborted);
  co_return false;
}

void run_here_until(const std::function<bool()>& finished) {
  // A synchronous command has answered before any task ran: no runtime is needed.
  if (finished()) return;
  auto& io = the_runtime().io;
  // The answer is given by a handler run here; the bound notices one given by another thread.
  while (!finished()) io.run_one_for(std::chrono::milliseconds(50));
}

void block_on_void(Task<void> task) {
  // Shared with the handler: the caller may wake and leave before set_value returns.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  asio::co_spawn(task_executor(), std::move(task), [done](std::exception_ptr error) {
    if (error) done->set_exception(error);
    else done->set_value();
  });
  finished.get();
}

Task<void> run_all(std::vector<Task<void>> tasks, std::size_t limit) {
  if (tasks.empty()) co_return;
  // The tasks run in lanes of their own: a failing sibling never cancels the others, and
  // the caller waits for the last one to finish.
  struct Shared {
    explicit Shared(asio::any_io_executor ex, std::vector<Task<void>> t) : tasks(std::move(t)), done(ex, 1) {}
    std::vector<Task<void>> tasks;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> running{0};
    std::atomic<bool> stopping{false};
    std::mutex error_mutex;
    std::exception_ptr first_error;
    Signal done;
  };
  auto shared = std::make_shared<Shared>(executor(), std::move(tasks));
  const std::size_t count = shared->tasks.size();
  const std::size_t lanes = limit == 0 ? count : std::min(limit, count);
  shared->running = lanes;
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    asio::co_spawn(
        task_executor(),
        [](std::shared_ptr<Shared> s) -> Task<void> {
          for (std::size_t i = s->next++; i < s->tasks.size() && !s->stopping; i = s->next++) {
            try {
              co_await std::move(s->tasks[i]);
            } catch (...) {
              std::lock_guard lock(s->error_mutex);
              if (!s->first_error) s->first_error = std::current_exception();
            }
          }
          if (--s->running == 0) s->done.try_send(boost::system::error_code{});
        }(shared),
        asio::detached);
  }

  std::exception_ptr abandoned;
  try {
    co_await shared->done.async_receive(asio::use_awaitable);
  } catch (...) {
    abandoned = std::current_exception();
  }
  if (abandoned) {
    // Our caller stopped waiting. The tasks may refer to its frame (as all() does), so no
    // new one starts and the frame goes only once the running ones have ended. (They are
    // not cancelled: Asio cannot forward a cancellation into detached lanes safely.)
    shared->stopping = true;
    co_await asio::this_coro::reset_cancellation_state();
    co_await shared->done.async_receive(asio::as_tuple(asio::use_awaitable));
    std::rethrow_exception(abandoned);
  }
  if (shared->first_error) std::rethrow_exception(shared->first_error);
}

// ---------------------------------------------------------------------------------------
// FifoMutex

namespace {
struct Waiter {
  explicit Waiter(asio::any_io_executor ex) : granted(ex, 1) {}
  Signal granted;
};
}  // namespace

struct FifoMutex::State {
  std::mutex mutex;
  bool locked = false;
  std::deque<std::shared_ptr<Waiter>> queue;
};

FifoMutex::FifoMutex() : state_(new State) {}
FifoMutex::~FifoMutex() { delete state_; }

FifoMutex::Guard& FifoMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->unlock();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

FifoMutex::Guard::~Guard() {
  if (owner_) owner_->unlock();
}

std::size_t FifoMutex::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

bool FifoMutex::is_locked() const {
  std::lock_guard lock(state_->mutex);
  return state_->locked;
}

void FifoMutex::unlock() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) {
      state_->locked = false;
      return;
    }
    // Ownership passes straight to the first waiter: nobody can slip in between.
    next = std::move(state_->queue.front());
    state_->queue.pop_front();
  }
  next->granted.try_send(boost::system::error_code{});
}

Task<FifoMutex::Guard> FifoMutex::lock() {
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  {
    std::unique_lock lock(state_->mutex);
    if (!state_->locked) {
      state_->locked = true;
      lock.unlock();
      co_return Guard(this);
    }
    state_->queue.push_back(waiter);
  }
  // Whatever ends this frame before the lock is taken (cancellation, destruction) leaves
  // the queue, or passes the lock on when it was granted in the meantime.
  struct Pending {
    FifoMutex* owner;
    std::shared_ptr<Waiter> waiter;
    bool taken = false;
    ~Pending() {
      if (taken) return;
      bool granted = true;
      {
        std::lock_guard lock(owner->state_->mutex);
        auto& queue = owner->state_->queue;
        auto it = std::find(queue.begin(), queue.end(), waiter);
        if (it != queue.end()) {
          queue.erase(it);
          granted = false;
        }
      }
      if (granted) owner->unlock();
    }
  } pending{this, waiter};
  co_await waiter->granted.async_receive(asio::use_awaitable);
  pending.taken = true;
  co_return Guard(this);
}

}  // namespace runtime
