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
#include <string>
#include <vector>

namespace fixture {

namespace fs = std::filesystem;

// Quotes one word for sh -c.
inline std::string quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// A private HOME and git identity for the whole test process; made once.
inline const fs::path& private_home() {
  static const fs::path home = [] {
    std::string pattern = (fs::temp_directory_path() / "velmor-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    fs::path dir = pattern;
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_AUTHOR_NAME", "Test Author", 1);
    setenv("GIT_AUTHOR_EMAIL", "author@example.com", 1);
    setenv("GIT_COMMITTER_NAME", "Test Committer", 1);
    setenv("GIT_COMMITTER_EMAIL", "committer@example.com", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::ofstream(dir / ".gitconfig") << "[init]\n\tdefaultBranch = main\n[core]\n\tautocrlf = false\n"
                                      << "[advice]\n\tdetachedHead = false\n";
    return dir;
  }();
  return home;
}

// Runs a shell command line in `dir`; answers its standard output; fails the test on a
// non-zero exit unless `allow_failure`.
inline std::string sh(const fs::path& dir, const std::string& command, bool allow_failure = false) {
  private_home();
  std::string line = "cd " + quote(dir.string()) + " && " + command + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  std::array<char, 65536> buffer{};
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  if (!allow_failure && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
    ADD_FAILURE() << "command failed: " << command << "\n" << out;
  }
  return out;
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A temporary folder removed when the test ends.
class TempDir {
 public:
  TempDir() {
    private_home();
    std::string pattern = (fs::temp_directory_path() / "velmor-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A repository made by `git init` in a temporary folder (branch "main").
class Repo {
 public:
  explicit Repo(bool bare = false) : root_(dir_.path() / "repo") {
    fs::create_directories(root_);
    sh(root_, bare ? "git init -q --bare" : "git init -q");
  }
  const fs::path& root() const { return root_; }
  // The folder holding the repository folder, for siblings (remotes, worktrees).
  const fs::path& parent() const { return dir_.path(); }

  std::string git(const std::string& args, bool allow_failure = false) const {
    return sh(root_, "git " + args, allow_failure);
  }
  void write(const std::string& relative, const std::string& bytes) const { write_file(root_ / relative, bytes); }
  std::string read(const std::string& relative) const { return read_file(root_ / relative); }
  // Writes, stages and commits one file; answers the new commit's hash.
  std::string commit_file(const std::string& relative, const std::string& bytes,
                          const std::string& message = "change") const {
    write(relative, bytes);
    git("add -- " + quote(relative));
    git("commit -q -m " + quote(message));
    return head();
  }
  std::string head() const {
    std::string out = git("rev-parse HEAD");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

 private:
  TempDir dir_;
  fs::path root_;
};

}  // namespace fixture
