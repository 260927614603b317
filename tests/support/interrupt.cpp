#include "support/interrupt.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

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

// The program leads a session of its own: git runs it starts in process groups of their own
// (a run with a time limit does) stay in that session, so all of them can be found.
pid_t start_session(const fs::path& dir, const std::string& command) {
  private_home();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

// The live processes of session `session` (zombies left out).
std::vector<pid_t> members_of(pid_t session) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid pgrp session ...": comm may hold blanks, so read after its ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0, group = 0, sid = 0;
    if (!(fields >> state >> parent >> group >> sid)) continue;
    if (sid == session && state != 'Z') out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

}  // namespace

bool run_killed_after(const fs::path& dir, const std::string& command, std::chrono::microseconds delay) {
  const pid_t child = start_session(dir, command);
  std::this_thread::sleep_for(delay);
  // Killed until none is left: one may be starting another as the first are killed.
  for (auto members = members_of(child); !members.empty(); members = members_of(child)) {
    for (const pid_t member : members) ::kill(member, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return killed(status);
}

std::chrono::microseconds time_of(const fs::path& dir, const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = start_session(dir, command);
  int status = 0;
  ::waitpid(child, &status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace fixture
