#include "base/crash_trace.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A write through a null pointer the optimiser cannot see through.
int* volatile nowhere = nullptr;
[[gnu::noinline]] void crash_in_named_frame() { *nowhere = 1; }

// The report names the signal and the frame that faulted, from the main thread and from
// another one (the hosts' work runs on pool threads), and the process still dies of the signal.
TEST(CrashTrace, AFatalSignalNamesTheFaultingFrameAndStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto on_this_thread = [] {
    crash_trace::install("crashing");
    crash_in_named_frame();
  };
  const auto on_another_thread = [] {
    crash_trace::install("crashing");
    std::thread([] { crash_in_named_frame(); }).join();
  };
  const char* report = "crashing: fatal signal 11 \\(Segmentation fault\\) at address 0x0,.*crash_in_named_frame";
  EXPECT_EXIT(on_this_thread(), testing::KilledBySignal(SIGSEGV), report);
  EXPECT_EXIT(on_another_thread(), testing::KilledBySignal(SIGSEGV), report);
}

}  // namespace
