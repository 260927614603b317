// One command answered in process, as a running host (the desktop program, `serve`)
// answers it: the request goes to the dispatcher and the time runs until its Reply has the
// whole answer text. Beside it, in turn with it, the git command it is measured against,
// started with posix_spawnp and its output read to the end into memory (the least any
// command reading it must do). The benchmark scripts give both through the environment:
//   VELMOR_BENCH_COMMAND  the command's name        VELMOR_BENCH_ARGS  its JSON arguments
//   VELMOR_BENCH_GIT      git's arguments, one shell-split string, run in VELMOR_BENCH_DIR
//   VELMOR_BENCH_ANSWER   a file to write the command's answer to (to compare it)
// Reported: the command's median as the time, git's median and the median of run-by-run
// ratios as counters.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "app/registration.hpp"
#include "commands/dispatcher.hpp"
#include "commands/host.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class BenchHost final : public commands::Host {
 public:
  void emit(std::string_view, const commands::Json&, std::optional<std::string_view>) override {}
};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  bool quoted = false;
  for (const char c : text) {
    if (c == '\'') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// git with `args` in `dir`, its output read into memory; false when it could not start.
bool run_git(const std::vector<std::string>& args, const std::string& dir, std::string& out) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> argv;
  std::string program = "git";
  argv.push_back(program.data());
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (failed != 0) {
    ::close(pipe_fds[0]);
    return false;
  }
  out.clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return true;
}

// The command through the dispatcher, until its Reply holds the answer.
std::pair<bool, std::string> dispatch(BenchHost& host, const std::string& name, const commands::Json& args) {
  std::promise<std::pair<bool, std::string>> answered;
  auto future = answered.get_future();
  commands::Request request{
      .name = name,
      .args = args,
      .window = "main",
      .raw_body = false,
      .reply = commands::Reply([&answered](bool ok, std::string json) { answered.set_value({ok, std::move(json)}); }),
  };
  if (!commands::dispatch(app::registry(), host, std::move(request))) return {false, "no such command"};
  return future.get();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_CommandAgainstGit(benchmark::State& state) {
  const std::string name = environment("VELMOR_BENCH_COMMAND");
  if (name.empty()) {
    state.SkipWithError("VELMOR_BENCH_COMMAND is not set (see the scripts in bench/)");
    return;
  }
  const auto args = commands::Json::parse(environment("VELMOR_BENCH_ARGS"));
  const auto git_args = words(environment("VELMOR_BENCH_GIT"));
  const std::string dir = environment("VELMOR_BENCH_DIR");
  static BenchHost host;
  app::register_states(host);

  // Once before timing: caches warm, and the answer kept for the scripts to compare.
  auto first = dispatch(host, name, args);
  if (!first.first) {
    state.SkipWithError(("the command failed: " + first.second).c_str());
    return;
  }
  if (const std::string answer_file = environment("VELMOR_BENCH_ANSWER"); !answer_file.empty()) {
    std::ofstream(answer_file, std::ios::binary) << first.second << '\n';
  }
  std::string git_out;
  run_git(git_args, dir, git_out);

  std::vector<double> ours, git, ratios;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto answer = dispatch(host, name, args);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(answer.second.data());
    answer = {};
    const auto t2 = Clock::now();
    if (!run_git(git_args, dir, git_out)) {
      state.SkipWithError("git could not be started");
      return;
    }
    const auto t3 = Clock::now();
    const double a = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double b = std::chrono::duration<double, std::milli>(t3 - t2).count();
    ours.push_back(a);
    git.push_back(b);
    ratios.push_back(a / b);
    state.SetIterationTime(a / 1000);
  }
  double load[1] = {0};
  ::getloadavg(load, 1);
  state.counters["ours_median_ms"] = median(ours);
  state.counters["git_median_ms"] = median(git);
  state.counters["ratio"] = median(ratios);
  state.counters["load"] = load[0];
  state.SetLabel(name + " vs git " + environment("VELMOR_BENCH_GIT"));
}
BENCHMARK(BM_CommandAgainstGit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
