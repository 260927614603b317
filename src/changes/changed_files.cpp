/*
 * Lists changed files by running git with a fixed set of arguments for each kind of comparison.
 * Each public function refuses a caller's revision that looks like an option, builds its argument
 * list and awaits one shared helper, which runs git and parses the output. Errors come back as the
 * unexpected value, and no state is shared between calls.
 */
#include "changes/changed_files.hpp"

#include "git/arguments.hpp"

namespace git::history {
namespace {

// Every argument list passed here needs both --name-status and -z, since the output is split at
// NUL bytes; -z also leaves unusual paths unquoted. `repo` is held by reference across the await,
// so it must outlive the task.
runtime::Task<Result<std::vector<status::FileStatus>>> name_status(const Repository& repo,
                                                                   std::vector<std::string> args) {
  auto output = co_await repo.git(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  co_return parse_name_status(output->nul_separated());
}

using arguments::refuse_option_like;

}  // namespace

// Without --no-commit-id, diff-tree would print the commit's hash first and the parser would meet
// it as a field; -r lists the files inside changed directories rather than the directories.
runtime::Task<Result<std::vector<status::FileStatus>>> changed_files_in_commit(const Repository& repo,
                                                                               std::string hash) {
  if (auto refused = refuse_option_like(hash)) co_return std::unexpected(*refused);
  // --root: a commit without parent is compared with the empty tree, so the first commit of a
  // repository lists the files it added instead of nothing.
  std::vector<std::string> args{"diff-tree",      "--no-commit-id", "--name-status",    "-r",           "-z",
                                "--find-renames", "--root",         "--end-of-options", std::move(hash)};
  co_return co_await name_status(repo, std::move(args));
}

runtime::Task<Result<std::vector<status::FileStatus>>> changed_files_between(const Repository& repo,
                                                                             std::string from,
                                                                             std::string to) {
  // Both ends are checked before git runs, so one bad revision starts no process.
  if (auto refused = refuse_option_like(from)) co_return std::unexpected(*refused);
  if (auto refused = refuse_option_like(to)) co_return std::unexpected(*refused);
  // The closing "--" keeps a revision that is also a file name from being taken for a path.
  std::vector<std::string> args{"diff",          "--name-status", "-z", "--find-renames", "--end-of-options",
                                std::move(from), std::move(to),   "--"};
  co_return co_await name_status(repo, std::move(args));
}

// No revision comes from the caller, so nothing is checked. Before the first commit HEAD names
// nothing, and git's error is the answer.
runtime::Task<Result<std::vector<status::FileStatus>>> changed_files_staged(const Repository& repo) {
  std::vector<std::string> args{"diff", "--cached", "--name-status", "-z", "--find-renames", "HEAD", "--"};
  co_return co_await name_status(repo, std::move(args));
}

runtime::Task<Result<std::vector<status::FileStatus>>> changed_files_since(const Repository& repo,
                                                                           std::string base) {
  if (auto refused = refuse_option_like(base)) co_return std::unexpected(*refused);
  // One revision without --cached makes git compare it with the working tree rather than the
  // index.
  std::vector<std::string> args{
      "diff", "--name-status", "-z", "--find-renames", "--end-of-options", std::move(base), "--"};
  co_return co_await name_status(repo, std::move(args));
}

}  // namespace git::history
