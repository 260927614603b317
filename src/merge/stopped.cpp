#include "merge/stopped.hpp"

#include <algorithm>
#include <set>

#include "base/text.hpp"
#include "git/arguments.hpp"
#include "merge/cut_short.hpp"
#include "merge/merge.hpp"

namespace git::operations {

namespace {

using arguments::literal_paths;

// The names among `paths` that the index lists in `git ls-files <mode> -z` output: each
// record is "<mode> <object> <stage>\t<path>".
std::set<std::string> listed_paths(std::string_view output) {
  std::set<std::string> out;
  while (!output.empty()) {
    const std::size_t nul = output.find('\0');
    const std::string_view record = output.substr(0, nul);
    output = nul == std::string_view::npos ? std::string_view() : output.substr(nul + 1);
    const std::size_t tab = record.find('\t');
    if (tab != std::string_view::npos) out.emplace(record.substr(tab + 1));
  }
  return out;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += text::lossy(name);
  }
  return out;
}

}  // namespace

std::string_view wire_name(OperationOutcome outcome) {
  return outcome == OperationOutcome::Completed ? "completed" : "conflicted";
}

std::optional<IntegrationMethod> integration_method_from_wire(std::string_view name) {
  if (name == "merge") return IntegrationMethod::Merge;
  if (name == "squash") return IntegrationMethod::Squash;
  if (name == "rebase") return IntegrationMethod::Rebase;
  return std::nullopt;
}

runtime::Task<Result<OperationOutcome>> run_stoppable(const Repository& repo, std::vector<std::string> args) {
  auto output = co_await repo.git_allowing_failure(args);
  if (!output) co_return std::unexpected(output.error());
  if (output->code == 0) co_return OperationOutcome::Completed;
  // A stop for conflicts leaves unmerged paths. A merge or rebase left part-way for any
  // other reason (a pick that became empty, an untracked file in the way, a refusing hook,
  // a merge already in progress) is a stop too: answering git's error would leave the user
  // without the banner that continues or aborts it. Anything else is git's failure.
  auto conflicted = co_await conflicted_paths(repo);
  if (!conflicted) co_return std::unexpected(conflicted.error());
  if (!conflicted->empty() || repo.is_merging() || repo.is_rebasing()) co_return OperationOutcome::Conflicted;
  co_return std::unexpected(failure_of(std::move(args), *output));
}

runtime::Task<Result<void>> refuse_unknown_conflicts(const Repository& repo, std::vector<std::string> paths) {
  std::set<std::string> known;
  for (const char* mode : {"-u", "--resolve-undo"}) {
    std::vector<std::string> args{"ls-files", mode, "-z", "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    auto listed = co_await repo.git(std::move(args), literal_paths());
    if (!listed) co_return std::unexpected(listed.error());
    known.merge(listed_paths(listed->stdout_));
  }
  std::vector<std::string> refused;
  for (const std::string& path : paths) {
    if (!known.contains(path)) refused.push_back(path);
  }
  if (!refused.empty()) {
    co_return std::unexpected(GitError::message("git holds no conflict to bring back for " + joined(refused)));
  }
  co_return Result<void>();
}

runtime::Task<Result<void>> reopen_conflicts(const Repository& repo, std::vector<std::string> paths) {
  if (paths.empty()) co_return Result<void>();
  for (const std::string& path : paths) {
    if (auto refusal = arguments::path_refusal(path)) co_return std::unexpected(GitError::message(*refusal));
  }
  // `git checkout --merge` on a path git holds no conflict for checks out the index
  // version and exits 0: the edits would be gone without a word.
  auto known = co_await refuse_unknown_conflicts(repo, paths);
  if (!known) co_return std::unexpected(known.error());

  std::vector<std::string> args{"checkout", "--merge", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  auto checked_out = co_await repo.git(std::move(args), literal_paths());
  if (!checked_out) co_return std::unexpected(checked_out.error());
  co_return Result<void>();
}

runtime::Task<Result<OperationOutcome>> continue_stopped_operation(const Repository& repo) {
  const auto stopped = stopped_operation(repo);
  if (!stopped) co_return OperationOutcome::Completed;
  // git would stop at once without a conflict, which would read as `conflicted`.
  if (auto refused = refuse_while_cut_short(repo)) co_return std::unexpected(*refused);
  // core.editor=true: a continue must never wait on an editor nobody sees.
  std::vector<std::string> args{"-c", "core.editor=true"};
  if (*stopped == StoppedOperation::Merge) {
    args.insert(args.end(), {"commit", "--no-edit"});
  } else {
    args.emplace_back(git_command(*stopped));
    args.emplace_back("--continue");
  }
  co_return co_await run_stoppable(repo, std::move(args));
}

runtime::Task<Result<std::optional<StoppedOperation>>> abort_stopped_operation(const Repository& repo) {
  const auto stopped = stopped_operation(repo);
  if (!stopped) co_return std::optional<StoppedOperation>();
  // git refuses to abort it, or would reset the changes it already put back: cleared here.
  if (auto cut = cut_short_rebase(repo)) {
    auto told = co_await clear_cut_short(repo, std::move(*cut));
    if (!told) co_return std::unexpected(told.error());
    // Abandoned, but the changes are not where they were: that must be read, not assumed.
    if (*told) co_return std::unexpected(GitError::message(std::move(**told)));
    co_return stopped;
  }
  std::vector<std::string> args{std::string(git_command(*stopped)), "--abort"};
  auto output = co_await repo.git_allowing_failure(args);
  if (!output) co_return std::unexpected(output.error());
  if (output->code == 0) co_return stopped;
  // Refused over a file a killed pick left half-written into the tree: cleared, then again.
  if (*stopped == StoppedOperation::Rebase) {
    auto cleared = co_await clear_interrupted_pick(repo);
    if (!cleared) co_return std::unexpected(cleared.error());
    if (*cleared) {
      auto again = co_await repo.git(args);
      if (!again) co_return std::unexpected(again.error());
      co_return stopped;
    }
  }
  co_return std::unexpected(failure_of(std::move(args), *output));
}

runtime::Task<Result<OperationOutcome>> integrate_branch(const Repository& repo, std::string branch,
                                                          IntegrationMethod method) {
  if (auto refused = arguments::refuse_branch_name(branch)) co_return std::unexpected(*refused);
  if (auto refused = refuse_while_cut_short(repo)) co_return std::unexpected(*refused);
  // Brings remote branches up to date when a network is there; without one the line below
  // runs against the refs as they are.
  std::vector<std::string> fetch{"fetch", "--quiet"};
  (void)co_await repo.git_allowing_failure(std::move(fetch));

  std::vector<std::string> args;
  switch (method) {
    case IntegrationMethod::Merge: args = {"merge", "--no-edit"}; break;
    case IntegrationMethod::Squash: args = {"merge", "--squash"}; break;
    case IntegrationMethod::Rebase: args = {"rebase"}; break;
  }
  // Whatever the interface sends is a revision, never an option.
  args.emplace_back("--end-of-options");
  args.push_back(std::move(branch));
  co_return co_await run_stoppable(repo, std::move(args));
}

}  // namespace git::operations
