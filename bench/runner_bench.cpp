// The runner's cost over a bare spawn of the same program: one `git --version` through
// GitRunner::run (environment, pipes drained through the runtime, pidfd wait) against
// posix_spawnp + waitpid with output thrown away; and reading a large output (`cat` of a
// 20 MB file) through the runner against a plain blocking read loop into reserved room.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

// A 20 MB file of source-like lines, written once and removed at exit.
const std::filesystem::path& large_file() {
  static const std::filesystem::path path = [] {
    auto file = std::filesystem::temp_directory_path() / ("velmor-runner-bench-" + std::to_string(::getpid()));
    std::ofstream out(file, std::ios::binary);
    std::string line;
    for (std::size_t written = 0, i = 0; written < (20u << 20); written += line.size(), ++i) {
      line = "    value_" + std::to_string(i) + " = compute(" + std::to_string(i * 7) + ", \"item\");\n";
      out << line;
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove(large_file(), ignored);
    });
    return file;
  }();
  return path;
}

void BM_BareReadLarge(benchmark::State& state) {
  char program[] = "cat";
  std::string file = large_file().string();
  char* argv[] = {program, file.data(), nullptr};
  for (auto _ : state) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe2 failed");
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    pid_t pid;
    const int failed = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (failed != 0) {
      ::close(pipe_fds[0]);
      state.SkipWithError("posix_spawnp failed");
      break;
    }
    // The floor: the whole output's room taken at once, so no growth is measured.
    std::string out;
    out.reserve(std::filesystem::file_size(large_file()));
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
      else if (errno != EINTR) break;
    }
    ::close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(out.data());
    state.counters["bytes"] = static_cast<double>(out.size());
  }
}
BENCHMARK(BM_BareReadLarge)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RunnerReadLarge(benchmark::State& state) {
  const git::runner::GitRunner runner("cat");
  const auto here = std::filesystem::current_path();
  for (auto _ : state) {
    std::vector<std::string> args{large_file().string()};
    auto result = runtime::block_on(runner.run(std::move(args), here));
    if (!result) {
      state.SkipWithError(result.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(result->stdout_.data());
    state.counters["bytes"] = static_cast<double>(result->stdout_.size());
  }
}
BENCHMARK(BM_RunnerReadLarge)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
