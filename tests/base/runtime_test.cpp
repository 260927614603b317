#include "base/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Polls until `done` holds; fails the test after thirty seconds, a bound for a hang only.
template <class F>
void wait_until(F done) {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "condition never became true";
    std::this_thread::sleep_for(1ms);
  }
}

TEST(Runtime, BlockOnAnswersTheValueAndRethrows) {
  auto value = runtime::block_on([]() -> runtime::Task<int> {
    co_await runtime::sleep_for(1ms);
    co_return 42;
  }());
  EXPECT_EQ(value, 42);
  EXPECT_THROW(runtime::block_on([]() -> runtime::Task<int> {
                 throw std::runtime_error("boom");
                 co_return 0;
               }()),
               std::runtime_error);
}

TEST(Runtime, SpawnRunsDetachedAndSurvivesAnEscapingException) {
  std::atomic<int> ran{0};
  runtime::spawn([]() -> runtime::Task<void> {
    throw std::runtime_error("escaped on purpose");
    co_return;
  }());
  runtime::spawn([](std::atomic<int>& flag) -> runtime::Task<void> {
    co_await runtime::sleep_for(1ms);
    flag = 1;
  }(ran));
  wait_until([&] { return ran.load() == 1; });
}

// Tasks that hold their thread (a read that waits for ever) outnumber the workers; a task
// started after them must still run.
TEST(Runtime, TasksThatBlockTheirThreadsNeverStarveTheOthers) {
  std::mutex gate;
  std::unique_lock closed(gate);
  const unsigned blocked = 3 * std::max(2u, std::thread::hardware_concurrency()) + 1;
  std::atomic<unsigned> waiting{0}, done{0};
  for (unsigned i = 0; i < blocked; ++i) {
    runtime::spawn([](std::mutex& g, std::atomic<unsigned>& w, std::atomic<unsigned>& d) -> runtime::Task<void> {
      ++w;
      {
        std::lock_guard held(g);  // blocks this worker until the test opens the gate
      }
      ++d;
      co_return;
    }(gate, waiting, done));
  }
  std::atomic<bool> ran{false};
  runtime::spawn([](std::atomic<bool>& flag) -> runtime::Task<void> {
    flag = true;
    co_return;
  }(ran));
  // A hang guard, not a timing: the blocked tasks hold every worker the runtime began with.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!ran && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(waiting.load(), blocked);
  closed.unlock();
  // The tasks hold the gate and the counts, which live in this frame: they must be done with
  // them before it ends, or they lock a freed mutex in whatever test runs next.
  wait_until([&] { return done.load() == blocked; });
}

TEST(Runtime, AllKeepsOrderLimitsConcurrencyAndNeverCancelsSiblings) {
  std::atomic<int> running{0}, peak{0};
  auto job = [](int i, std::atomic<int>& running, std::atomic<int>& peak) -> runtime::Task<int> {
    const int now = ++running;
    for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    co_await runtime::sleep_for(std::chrono::milliseconds(10 + (7 - i) * 3));
    --running;
    co_return i * i;
  };
  std::vector<runtime::Task<int>> tasks;
  for (int i = 0; i < 8; ++i) tasks.push_back(job(i, running, peak));
  auto squares = runtime::block_on(runtime::all(std::move(tasks), 3));
  EXPECT_EQ(squares, (std::vector<int>{0, 1, 4, 9, 16, 25, 36, 49}));
  EXPECT_EQ(peak.load(), 3);

  // A failing task does not stop its siblings; the failure surfaces once all have ended.
  std::atomic<int> finished{0};
  std::vector<runtime::Task<void>> mixed;
  mixed.push_back([]() -> runtime::Task<void> {
    throw std::runtime_error("first fails");
    co_return;
  }());
  for (int i = 0; i < 3; ++i) {
    mixed.push_back([](std::atomic<int>& f) -> runtime::Task<void> {
      co_await runtime::sleep_for(20ms);
      ++f;
    }(finished));
  }
  EXPECT_THROW(runtime::block_on(runtime::run_all(std::move(mixed))), std::runtime_error);
  EXPECT_EQ(finished.load(), 3);
}

TEST(Runtime, RunForAbandonsASlowTask) {
  std::atomic<bool> resumed{false};
  auto slow = [](std::atomic<bool>& flag) -> runtime::Task<void> {
    co_await runtime::sleep_for(5s);
    flag = true;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(runtime::block_on(runtime::run_for(slow(resumed), 20ms)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(resumed.load());
  EXPECT_TRUE(runtime::block_on(runtime::run_for(runtime::sleep_for(1ms), 2s)));
}

// The timer of a run_for whose caller is abandoned is cancelled too, and ends quietly: that
// must still unwind the caller rather than answer a time-out, which the runner would act on
// (ending a child whose caller merely stopped waiting).
TEST(Runtime, RunForInsideAnAbandonedTaskNeverAnswersATimeOut) {
  std::atomic<bool> answered{false};
  auto caller = [](std::atomic<bool>& flag) -> runtime::Task<void> {
    (void)co_await runtime::run_for(runtime::sleep_for(5s), 10s);
    flag = true;
  };
  EXPECT_FALSE(runtime::block_on(runtime::run_for(caller(answered), 20ms)));
  EXPECT_FALSE(answered.load());
  EXPECT_TRUE(runtime::block_on(runtime::expired_after(1ms)));
}

TEST(Runtime, AbandoningAllStartsNoNewTaskAndKeepsItsFrameForTheRunningOnes) {
  std::atomic<int> finished{0}, started{0};
  auto slow = [](std::atomic<int>& s, std::atomic<int>& f) -> runtime::Task<int> {
    ++s;
    co_await runtime::sleep_for(300ms);
    ++f;
    co_return 1;
  };
  auto caller = [&]() -> runtime::Task<void> {
    std::vector<runtime::Task<int>> tasks;
    for (int i = 0; i < 6; ++i) tasks.push_back(slow(started, finished));
    co_await runtime::all(std::move(tasks), 3);
  };
  EXPECT_FALSE(runtime::block_on(runtime::run_for(caller(), 30ms)));
  // The caller's frame (which the running tasks write into) went only after they ended.
  EXPECT_EQ(finished.load(), 3);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(started.load(), 3) << "no new task starts once the caller is gone";
  EXPECT_EQ(finished.load(), 3);
}

TEST(FifoMutex, AdmitsWaitersInTheOrderTheyAsked) {
  runtime::FifoMutex mutex;
  auto first = runtime::block_on(mutex.lock());
  std::mutex order_mutex;
  std::vector<int> order;
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i) {
    runtime::spawn([](runtime::FifoMutex& m, int id, std::mutex& om, std::vector<int>& out,
                      std::atomic<int>& d) -> runtime::Task<void> {
      auto guard = co_await m.lock();
      {
        std::lock_guard lock(om);
        out.push_back(id);
      }
      co_await runtime::sleep_for(2ms);
      ++d;
    }(mutex, i, order_mutex, order, done));
    wait_until([&] { return mutex.waiting() == static_cast<std::size_t>(i + 1); });
  }
  EXPECT_TRUE(order.empty());
  first = runtime::FifoMutex::Guard();  // releases
  wait_until([&] { return done.load() == 5; });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  wait_until([&] { return !mutex.is_locked(); });
}

TEST(FifoMutex, AnAbandonedWaiterNeverHoldsTheLock) {
  runtime::FifoMutex mutex;
  auto held = runtime::block_on(mutex.lock());
  std::atomic<bool> acquired{false};
  auto waiter = [](runtime::FifoMutex& m, std::atomic<bool>& flag) -> runtime::Task<void> {
    auto guard = co_await m.lock();
    flag = true;
  };
  EXPECT_FALSE(runtime::block_on(runtime::run_for(waiter(mutex, acquired), 20ms)));
  EXPECT_EQ(mutex.waiting(), 0u);
  held = runtime::FifoMutex::Guard();
  EXPECT_FALSE(mutex.is_locked());
  EXPECT_FALSE(acquired.load());
  // And the lock still works afterwards.
  EXPECT_TRUE(runtime::block_on(runtime::run_for(waiter(mutex, acquired), 2s)));
  EXPECT_TRUE(acquired.load());
  EXPECT_FALSE(mutex.is_locked());
}

// Runs one task the way velmor-cli runs a call, in a process of its own (the runtime is made
// once per process): 0 when it ran on the calling thread, beside no thread but the watcher.
int run_one_call_here() {
  runtime::set_workers(0);
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> done{false};
  bool here = false;
  runtime::spawn([](bool& on_caller, std::thread::id id, std::atomic<bool>& flag) -> runtime::Task<void> {
    co_await runtime::sleep_for(1ms);
    on_caller = std::this_thread::get_id() == id;
    flag = true;
  }(here, caller, done));
  runtime::run_here_until([&] { return done.load(); });
  const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                     std::filesystem::directory_iterator());
  return here && threads == 2 ? 0 : 1;
}

TEST(Runtime, WithoutWorkersTheCallerRunsTheTasks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(run_one_call_here()), testing::ExitedWithCode(0), "");
}

}  // namespace
