// The git runs of the history edits. Hashes from the interface are refused when they
// begin with '-' and go after --end-of-options (or before "--" where git has no such
// marker), so git never reads one as an option.
#include <unistd.h>

#include <atomic>

#include "base/files.hpp"
#include "base/excerpt.hpp"
#include "git/arguments.hpp"
#include "history/edit_guards.hpp"
#include "history/rewriting.hpp"

namespace git::rewriting {
namespace {

using operations::OperationOutcome;

// The full hash of the commit `revision` names, or a refusal saying it names none.
runtime::Task<Result<std::string>> resolve_commit(const Repository& repo, std::string revision) {
  if (auto refused = arguments::refuse_option_like(revision)) co_return std::unexpected(*refused);
  std::vector<std::string> args{"rev-parse", "--verify", "--quiet", "--end-of-options", revision + "^{commit}"};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0 || output->text().empty()) {
    co_return std::unexpected(GitError::message("\"" + text::excerpt(revision) + "\" is not a commit in this repository."));
  }
  co_return output->text();
}

// Refuses a commit HEAD does not reach before any range is listed: the range from a commit
// of another branch can be most of the history.
runtime::Task<Result<void>> refuse_off_branch(const Repository& repo, const std::string& hash) {
  std::vector<std::string> args{"merge-base", "--is-ancestor", hash, "HEAD"};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0) co_return std::unexpected(GitError::message(off_branch_refusal(hash)));
  co_return Result<void>{};
}

std::vector<std::string> hashes_of(const std::vector<CommitLine>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const CommitLine& line : lines) out.push_back(line.hash);
  return out;
}

bool combines_anything(const Todo& todo) {
  return std::any_of(todo.begin(), todo.end(), [](const auto& step) { return step.first == Step::Squash; });
}

bool same_order(const Todo& todo, const std::vector<std::string>& commits) {
  if (todo.size() != commits.size()) return false;
  for (std::size_t i = 0; i < todo.size(); ++i) {
    if (todo[i].second != commits[i]) return false;
  }
  return true;
}

std::atomic<std::size_t> next_todo{0};

}  // namespace

runtime::Task<Result<std::optional<std::string>>> parent_of(const Repository& repo, std::string hash) {
  if (auto refused = arguments::refuse_option_like(hash)) co_return std::unexpected(*refused);
  std::vector<std::string> args{"rev-parse", "--verify", "--quiet", "--end-of-options", hash + "^"};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0 || output->text().empty()) co_return std::optional<std::string>();
  co_return std::optional<std::string>(output->text());
}

runtime::Task<Result<std::vector<CommitLine>>> commits_after(const Repository& repo,
                                                             std::optional<std::string> base) {
  if (base) {
    if (auto refused = arguments::refuse_option_like(*base)) co_return std::unexpected(*refused);
  }
  std::vector<std::string> args{"rev-list", "--reverse", "--parents", "--end-of-options",
                                base ? *base + "..HEAD" : std::string("HEAD")};
  auto output = co_await repo.git(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  co_return parse_parent_lines(output->lines());
}

runtime::Task<Result<OperationOutcome>> rebase_with_todo(const Repository& repo, std::string todo,
                                                          std::optional<std::string> base) {
  // mkstemp's file: private to this user, a name nobody can guess or plant beforehand.
  const std::string stem = "velmor-todo-" + std::to_string(::getpid()) + "-" + std::to_string(next_todo++) + "-";
  auto file = files::TemporaryFile::holding(stem, ".txt", todo);
  if (!file) co_return std::unexpected(GitError::io(file.error()));
  std::vector<std::string> args{"-c", "sequence.editor=" + sequence_editor(file->path()),
                                "-c", "core.editor=true",
                                "rebase", "--interactive", base ? *base : std::string("--root")};
  co_return co_await operations::run_stoppable(repo, std::move(args));
  // The file goes with `file`, however the run ended; git has its own copy by then.
}

runtime::Task<Result<void>> reset_to_commit(const Repository& repo, std::string hash, ResetMode mode) {
  if (auto refused = arguments::refuse_option_like(hash)) co_return std::unexpected(*refused);
  const char* option = mode == ResetMode::Soft ? "--soft" : mode == ResetMode::Mixed ? "--mixed" : "--hard";
  // reset has no --end-of-options; the "--" after the hash keeps it a revision.
  std::vector<std::string> args{"reset", option, std::move(hash), "--"};
  auto output = co_await repo.git(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  co_return Result<void>{};
}

runtime::Task<Result<OperationOutcome>> revert(const Repository& repo, std::string hash) {
  if (auto refused = arguments::refuse_option_like(hash)) co_return std::unexpected(*refused);
  if (auto clear = co_await edits::refuse_over_conflicts(repo); !clear) co_return std::unexpected(clear.error());
  std::vector<std::string> args{"-c", "core.editor=true", "revert", "--no-edit", "--end-of-options", std::move(hash)};
  co_return co_await operations::run_stoppable(repo, std::move(args));
}

runtime::Task<Result<OperationOutcome>> cherry_pick(const Repository& repo, std::string hash) {
  if (auto refused = arguments::refuse_option_like(hash)) co_return std::unexpected(*refused);
  if (auto clear = co_await edits::refuse_over_conflicts(repo); !clear) co_return std::unexpected(clear.error());
  std::vector<std::string> args{"cherry-pick", "--end-of-options", std::move(hash)};
  co_return co_await operations::run_stoppable(repo, std::move(args));
}

runtime::Task<Result<OperationOutcome>> squash(const Repository& repo, std::vector<std::string> hashes) {
  if (hashes.empty()) co_return OperationOutcome::Completed;
  if (auto clear = co_await edits::refuse_while_stopped(repo); !clear) co_return std::unexpected(clear.error());

  // One run resolves every picked commit and names its parents; only when it fails is each
  // one asked alone, to say which it was.
  std::vector<std::string> args{"rev-list", "--no-walk=unsorted", "--parents", "--end-of-options"};
  for (const std::string& given : hashes) {
    if (auto refused = arguments::refuse_option_like(given)) co_return std::unexpected(*refused);
    args.push_back(given + "^{commit}");
  }
  auto listed = co_await repo.git_allowing_failure(std::move(args));
  if (!listed) co_return std::unexpected(listed.error());
  if (listed->code != 0) {
    for (std::string& given : hashes) {
      if (auto full = co_await resolve_commit(repo, std::move(given)); !full) co_return std::unexpected(full.error());
    }
    co_return std::unexpected(GitError::message(listed->stderr_));
  }
  std::vector<CommitLine> selection;
  std::vector<std::string> selected;
  for (CommitLine& line : parse_parent_lines(listed->lines())) {
    if (std::find(selected.begin(), selected.end(), line.hash) != selected.end()) continue;  // one commit named twice
    selected.push_back(line.hash);
    selection.push_back(std::move(line));
  }
  const auto oldest = oldest_of_run(selection);
  if (!oldest) co_return std::unexpected(GitError::message(oldest.error()));
  const CommitLine& first = selection[*oldest];
  if (auto on_branch = co_await refuse_off_branch(repo, first.hash); !on_branch) {
    co_return std::unexpected(on_branch.error());
  }

  std::optional<std::string> base;
  if (!first.parents.empty()) base = first.parents.front();
  auto range = co_await commits_after(repo, base);
  if (!range) co_return std::unexpected(range.error());
  if (auto refused = range_refusal(*range, selected)) co_return std::unexpected(GitError::message(*refused));

  const Todo todo = squashing_todo(hashes_of(*range), selected);
  if (!combines_anything(todo)) co_return OperationOutcome::Completed;  // one commit: nothing to combine
  co_return co_await rebase_with_todo(repo, render_todo(todo), std::move(base));
}

runtime::Task<Result<OperationOutcome>> reorder(const Repository& repo, std::string hash, bool later) {
  if (auto clear = co_await edits::refuse_while_stopped(repo); !clear) co_return std::unexpected(clear.error());
  auto full = co_await resolve_commit(repo, std::move(hash));
  if (!full) co_return std::unexpected(full.error());
  if (auto on_branch = co_await refuse_off_branch(repo, *full); !on_branch) co_return std::unexpected(on_branch.error());

  // Moving later lists the commit first after the base; moving earlier lists its parent
  // first: either way the move swaps it with its neighbour.
  auto parent = co_await parent_of(repo, *full);
  if (!parent) co_return std::unexpected(parent.error());
  std::optional<std::string> base;
  if (later) {
    base = *parent;
  } else if (*parent) {
    auto grandparent = co_await parent_of(repo, **parent);
    if (!grandparent) co_return std::unexpected(grandparent.error());
    base = *grandparent;
  }
  auto range = co_await commits_after(repo, base);
  if (!range) co_return std::unexpected(range.error());
  if (auto refused = range_refusal(*range, {*full})) co_return std::unexpected(GitError::message(*refused));

  const auto commits = hashes_of(*range);
  const Todo todo = reordered_todo(commits, *full, later ? 1 : -1);
  // At either end of the history there is nowhere to move to; a rebase would only rewrite.
  if (same_order(todo, commits)) co_return OperationOutcome::Completed;
  co_return co_await rebase_with_todo(repo, render_todo(todo), std::move(base));
}

}  // namespace git::rewriting
