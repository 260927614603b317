// Runs one conversion or flattening in a process of its own, for the tests that kill it:
//   layout_change_tool convert|flatten <root> <trunk>
// Prints "done" or the error, and exits 0 or 1.
#include <cstdio>
#include <string>

#include "base/runtime.hpp"
#include "git/repository.hpp"
#include "worktrees/conversion.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string what = argv[1];
  const git::Repository repo{std::filesystem::path(argv[2])};
  std::string error;
  if (what == "convert") {
    auto done = runtime::block_on(git::layout::convert_worktree_layout(repo, argv[3]));
    if (!done) error = done.error().display();
  } else {
    auto done = runtime::block_on(git::layout::flatten_worktree_layout(repo, argv[3]));
    if (!done) error = done.error().display();
  }
  std::puts(error.empty() ? "done" : error.c_str());
  return error.empty() ? 0 : 1;
}
