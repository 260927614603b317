// The history reads against git alone, in one generated repository (a 5 000-line file
// changed by 1 000 commits, five lines each): a 500-commit page of `commit_history` against
// the same `git log`, and `blame` of the file against `git blame --porcelain`. The
// commands run as the dispatcher runs them, answer encoded as JSON text included; git runs
// with its output read into memory and nothing else. Goal: each ratio at most 1.1.
//   usage: build/history_bench --benchmark_repetitions=15 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/registry.hpp"
#include "history/commands.hpp"
#include "history/log.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 5000;
constexpr int kCommits = 1000;

// The repository, made once with git fast-import and removed at exit.
const fs::path& repository() {
  static const fs::path root = [] {
    const fs::path dir = fs::temp_directory_path() / ("velmor-history-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("HOME", dir.c_str(), 1);
    const std::string init = "git init -q -b main " + dir.string() + " && cd " + dir.string() +
                             " && git fast-import --quiet && git reset -q --hard main";
    FILE* pipe = ::popen(init.c_str(), "w");
    std::vector<std::string> lines(kLines);
    for (int i = 0; i < kLines; ++i) lines[i] = "    value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");";
    for (int c = 0; c < kCommits; ++c) {
      for (int k = 0; k < 5; ++k) {
        const int line = (c * 37 + k * 1009) % kLines;
        lines[line] = "    value_" + std::to_string(line) + " = revised(" + std::to_string(c) + ");";
      }
      std::string file;
      for (const auto& line : lines) file += line + "\n";
      const std::string message = "Change " + std::to_string(c) + ": revise five values\n\nThe body says why, " +
                                  "in a sentence or two,\nas commit messages do.\n";
      std::string stream = "commit refs/heads/main\n";
      stream += "author Author " + std::to_string(c % 17) + " <a" + std::to_string(c % 17) + "@example.com> " +
                std::to_string(1700000000 + c * 600) + " +0200\n";
      stream += "committer Committer <c@example.com> " + std::to_string(1700000000 + c * 600) + " +0200\n";
      stream += "data " + std::to_string(message.size()) + "\n" + message;
      stream += "M 100644 inline values.txt\ndata " + std::to_string(file.size()) + "\n" + file + "\n";
      std::fwrite(stream.data(), 1, stream.size(), pipe);
    }
    if (::pclose(pipe) != 0) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(repository(), ignored);
    });
    return dir;
  }();
  return root;
}

// git alone: spawned in the repository, its output read to the end.
std::size_t run_git(std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>("git")};
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, repository().c_str());
  pid_t pid;
  if (posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out.size();
}

const commands::Registry& registry() {
  static const commands::Registry built = [] {
    commands::Registry registry;
    history::register_commands(registry);
    return registry;
  }();
  return built;
}

// The command as the dispatcher runs it: arguments decoded, body awaited, answer encoded.
std::size_t run_command(const std::string& name, const commands::Json& args) {
  auto decoded = commands::decode_arguments(name, args);
  if (!decoded) std::abort();
  auto answer = runtime::block_on(registry().find(name).async(commands::Call{*decoded, "main", nullptr}));
  if (!answer) std::abort();
  return answer->dump(-1, ' ', false, commands::Json::error_handler_t::replace).size();
}

std::vector<std::string> git_log_page() {
  auto args = git::history::log_arguments();
  args.insert(args.end(), {"--max-count=500", "--skip=0", "--end-of-options", "HEAD", "--"});
  return args;
}

void GitLog500(benchmark::State& state) {
  repository();
  for (auto _ : state) benchmark::DoNotOptimize(run_git(git_log_page()));
}
BENCHMARK(GitLog500)->UseRealTime()->Unit(benchmark::kMillisecond);

void CommitHistory500(benchmark::State& state) {
  const commands::Json args{{"root", repository().string()}, {"revision", nullptr}, {"limit", 500}, {"skip", 0}};
  for (auto _ : state) benchmark::DoNotOptimize(run_command("commit_history", args));
}
BENCHMARK(CommitHistory500)->UseRealTime()->Unit(benchmark::kMillisecond);

void GitBlamePorcelain(benchmark::State& state) {
  repository();
  for (auto _ : state) benchmark::DoNotOptimize(run_git({"blame", "--porcelain", "--", "values.txt"}));
}
BENCHMARK(GitBlamePorcelain)->UseRealTime()->Unit(benchmark::kMillisecond);

void Blame(benchmark::State& state) {
  const commands::Json args{{"root", repository().string()}, {"path", "values.txt"}, {"revision", nullptr}};
  for (auto _ : state) benchmark::DoNotOptimize(run_command("blame", args));
}
BENCHMARK(Blame)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
