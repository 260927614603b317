#include "support/interrupt.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace fixture {

KillingGit::KillingGit() {
  const std::string real = trimmed(sh(dir_.path(), "command -v git"));
  write_file(dir_.path() / "git",
             "#!/bin/sh\n"
             "n=$(( $(cat \"$KILL_COUNTER\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$KILL_COUNTER\"\n"
             "if [ \"$n\" = \"$KILL_AT\" ]; then kill -9 $PPID; exit 1; fi\n"
             "exec " + quote(real) + " \"$@\"\n");
  fs::permissions(dir_.path() / "git", fs::perms::owner_all);
}

std::string KillingGit::environment(int n) const {
  const fs::path counter = dir_.path() / "count";
  fs::remove(counter);
  return "PATH=" + quote(dir_.path().string()) + ":\"$PATH\" KILL_AT=" + std::to_string(n) +
         " KILL_COUNTER=" + quote(counter.string());
}

bool killed(int status) {
  return (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
         (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
}

namespace {

pid_t start_group(const fs::path& dir, const std::string& command) {
  private_home();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Set from both sides, so the group exists whichever runs first.
  ::setpgid(child, child);
  return child;
}

}  // namespace

bool run_killed_after(const fs::path& dir, const std::string& command, std::chrono::microseconds delay) {
  const pid_t child = start_group(dir, command);
  std::this_thread::sleep_for(delay);
  ::kill(-child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return killed(status);
}

std::chrono::microseconds time_of(const fs::path& dir, const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = start_group(dir, command);
  int status = 0;
  ::waitpid(child, &status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace fixture
