/*
 * Builds the history with real git commands and offers it as two seeds, the second made by the
 * same steps plus a merge.
 */
#include "support/diverged.hpp"

#include "support/fixture.hpp"

namespace fixture {

namespace {

void make_diverged(const fs::path& folder) {
  run_git(folder, {"init", "-q", "repo"});
  const Checkout repo(folder / "repo");
  repo.write("f.txt", "f\n");
  repo.write("g.txt", "g\n");
  run_git(repo.root(), {"add", "-A"});
  run_git(repo.root(), {"commit", "-q", "-m", "base"});
  run_git(repo.root(), {"checkout", "-q", "-b", "other"});
  repo.write("f.txt", "f theirs\n");
  repo.write("g.txt", "g theirs\n");
  run_git(repo.root(), {"commit", "-q", "-am", "theirs"});
  // `init` above names no branch, so this relies on the first one being called main.
  run_git(repo.root(), {"checkout", "-q", "main"});
  repo.write("f.txt", "f ours\n");
  repo.write("g.txt", "g ours\n");
  run_git(repo.root(), {"commit", "-q", "-am", "ours"});
}

}  // namespace

const Seed& diverged() {
  static const Seed seed("diverged", make_diverged);
  return seed;
}

const Seed& conflicted() {
  static const Seed seed("conflicted", [](const fs::path& folder) {
    make_diverged(folder);
    // Git exits non-zero when a merge stops on conflicts, which is the wanted outcome here.
    run_git(folder / "repo", {"merge", "-q", "other"}, true);
  });
  return seed;
}

}  // namespace fixture
