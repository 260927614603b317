/*
 * Builds a bare remote and two clones once through a Seed, then fills each Remote's folder with a
 * copy, so one case's commits and pushes never reach another's.
 */
#include "support/remote.hpp"

namespace fixture {

namespace {

const Seed& remote_seed() {
  static const Seed seed("remote", [](const fs::path& folder) {
    run_git(folder, {"init", "-q", "--bare", "origin.git"});
    run_git(folder, {"init", "-q", "seed"});
    const Checkout seed(folder / "seed");
    seed.write("x.txt", "a\nb\nc\n");
    seed.write("\xc3\xa4.txt", "one\n");
    run_git(seed.root(), {"add", "."});
    run_git(seed.root(), {"commit", "-q", "-m", "seed"});
    // Neither init names a branch, so this relies on git's configured default being main.
    run_git(seed.root(), {"push", "-q", (folder / "origin.git").string(), "main"});
    fs::remove_all(seed.root());
    run_git(folder, {"clone", "-q", (folder / "origin.git").string(), "work"});
    run_git(folder, {"clone", "-q", (folder / "origin.git").string(), "other"});
  });
  return seed;
}

}  // namespace

Remote::Remote() { remote_seed().copy_to(dir.path()); }

// Nothing is pushed here; origin.git stays as it was until the caller pushes.
void Remote::commit(const fs::path& clone, const std::string& file, const std::string& bytes) {
  write_file(clone / file, bytes);
  run_git(clone, {"add", "-A"});
  run_git(clone, {"commit", "-q", "-m", "change " + file});
}

}  // namespace fixture
