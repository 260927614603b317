// The runner's cost over a bare spawn of the same program: one `git --version` through
// GitRunner::run (environment, pipes drained through the runtime, pidfd wait) against
// posix_spawnp + waitpid with output thrown away.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "git/runner.hpp"

extern char** environ;

namespace {

void BM_BareSpawn(benchmark::State& state) {
  char program[] = "git";
  char option[] = "--version";
  char* argv[] = {program, option, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawnp failed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_BareSpawn)->UseRealTime();

void BM_RunnerRun(benchmark::State& state) {
  const git::runner::GitRunner runner;
  const auto here = std::filesystem::current_path();
  for (auto _ : state) {
    std::vector<std::string> args{"--version"};
    auto result = runtime::block_on(runner.run(std::move(args), here));
    if (!result) {
      state.SkipWithError(result.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(result->stdout_.data());
  }
}
BENCHMARK(BM_RunnerRun)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
