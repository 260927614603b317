// A repository with a local bare remote: "origin.git", whose main holds one commit, "seed"
// (x.txt with three lines, and ä.txt), a clone "work" tracking it, and a second clone
// "other" that moves the remote on behind work's back. Each case gets its own copy.
#pragma once

#include <filesystem>
#include <string>

#include "support/fixture.hpp"

namespace fixture {

struct Remote {
  Remote();

  TempDir dir;
  fs::path bare = dir.path() / "origin.git";
  fs::path work = dir.path() / "work";
  fs::path other = dir.path() / "other";

  // Writes `file` in `clone`, stages everything and commits it as "change <file>".
  static void commit(const fs::path& clone, const std::string& file, const std::string& bytes);
  // The commit HEAD of `clone` names.
  static std::string head(const fs::path& clone) { return Checkout(clone).head(); }
  // The subjects on the remote's main, newest first, one a line.
  std::string remote_log() const { return run_git(bare, {"log", "--format=%s", "main"}); }
};

}  // namespace fixture
