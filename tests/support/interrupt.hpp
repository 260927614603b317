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

// Runs the shell line `command` in `dir` in a session of its own, and kills every process of
// it (the program and each git it started, in whatever process group) after `delay`;
// answers whether the program was still running then.
bool run_killed_after(const fs::path& dir, const std::string& command, std::chrono::microseconds delay);

// How long the shell line `command` takes in `dir`, run to its end.
std::chrono::microseconds time_of(const fs::path& dir, const std::string& command);

}  // namespace fixture
