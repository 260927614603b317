// Test fixture: real temporary repositories made by git itself, under a private HOME
// with system configuration switched off, so no user or machine setting leaks in.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "support/seed.hpp"

namespace fixture {

namespace fs = std::filesystem;

// `text` without the line ends at its end, as git's one-line answers are compared.
std::string trimmed(std::string text);

// Quotes one word for sh -c.
std::string quote(const std::string& word);

// A private HOME and git identity for the whole test process; made once.
const fs::path& private_home();

// Runs git with `args` in `dir` (no shell); answers its standard output and error together;
// fails the test on a non-zero exit unless `allow_failure`.
std::string run_git(const fs::path& dir, const std::vector<std::string>& args, bool allow_failure = false);

// Runs git with `args` in `dir` (no shell) for its exit code and standard output; its
// standard error goes to the test's. Never fails the test by itself.
struct Exit {
  int code = -1;
  std::string out;
};
Exit git_exit(const fs::path& dir, const std::vector<std::string>& args);

// Runs a shell command line in `dir`; answers its standard output; fails the test on a
// non-zero exit unless `allow_failure`. A plain `git …` line runs git directly, as the shell
// would have after splitting and unquoting it.
std::string sh(const fs::path& dir, const std::string& command, bool allow_failure = false);

void write_file(const fs::path& path, const std::string& bytes);
std::string read_file(const fs::path& path);

// This process's memory in KiB as the kernel counts it: `VmRSS` (resident now) or `VmHWM`
// (the most resident at once); 0 when the field is missing.
std::size_t memory_kib(std::string_view field);

// A temporary folder removed when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets an environment variable for as long as it lives, then puts back what was there. Only
// while no other thread of the test reads the environment: a setenv can free what a getenv reads.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* before = std::getenv(name_.c_str())) before_ = before;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (before_) ::setenv(name_.c_str(), before_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// A repository's work tree at `root`, not owned: the helpers every fixture uses on it.
class Checkout {
 public:
  explicit Checkout(fs::path root) : root_(std::move(root)) {}
  const fs::path& root() const { return root_; }

  std::string git(const std::string& args, bool allow_failure = false) const {
    return sh(root_, "git " + args, allow_failure);
  }
  void write(const std::string& relative, const std::string& bytes) const { write_file(root_ / relative, bytes); }
  std::string read(const std::string& relative) const { return read_file(root_ / relative); }
  // Writes, stages and commits one file; answers the new commit's hash.
  std::string commit_file(const std::string& relative, const std::string& bytes,
                          const std::string& message = "change") const;
  std::string head() const;
  // Leaves `relative`, a committed file, in a merge conflict on the current branch "main": its
  // content "theirs\n" committed on a new branch "other", "ours\n" on main, then "other" merged.
  void conflict(const std::string& relative) const;

 protected:
  fs::path root_;
};

// A repository in a temporary folder (branch "main"): empty as `git init` makes it, or a
// copy of a seeded one.
class Repo : public Checkout {
 public:
  explicit Repo(bool bare = false);
  // A copy of `seed`, whose folder holds the repository as "repo".
  explicit Repo(const Seed& seed);
  // The folder holding the repository folder, for siblings (remotes, worktrees).
  const fs::path& parent() const { return dir_.path(); }
  // Makes `git commit -S` sign with a fresh SSH key kept beside the repository.
  void sign_with_ssh() const;

 private:
  TempDir dir_;
};

}  // namespace fixture
