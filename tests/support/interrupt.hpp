// Programs killed (kill -9) part-way, for the tables that check an interruption loses
// nothing: just before one of their git runs, or at a moment of the clock with whatever git
// they are running killed too.
#pragma once

#include <chrono>
#include <string>

#include "support/fixture.hpp"

namespace fixture {

// A `git` first on the search path that, on its n-th run, kills the program that started
// it instead of running: an interruption between two steps.
class KillingGit {
 public:
  KillingGit();
  // The words to put before a shell command line: this git first on PATH, killing at run
  // `n` (counted afresh for each line).
  std::string environment(int n) const;

 private:
  TempDir dir_;
};

// Whether a status of std::system or waitpid says the program ended by kill -9.
bool killed(int status);

// Runs the shell line `command` in `dir` in a process group of its own, and kills the whole
// group (the program and the git it is running) after `delay`; answers whether it was still
// running then.
bool run_killed_after(const fs::path& dir, const std::string& command, std::chrono::microseconds delay);

// How long the shell line `command` takes in `dir`, run to its end.
std::chrono::microseconds time_of(const fs::path& dir, const std::string& command);

}  // namespace fixture
