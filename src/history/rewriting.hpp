// History edits of the current branch: reset, revert, cherry-pick, and the scripted
// interactive rebases that squash a run of commits or move one commit one place. The
// instruction lists are computed here (pure functions) and handed to git through a
// sequence editor that copies them in, so git never waits for a person.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/repository.hpp"
#include "git/runner.hpp"
#include "merge/stopped.hpp"

namespace git::rewriting {

// How far a reset rewinds, named as git names the modes.
enum class ResetMode : std::uint8_t { Soft, Mixed, Hard };

std::optional<ResetMode> reset_mode_from_wire(std::string_view name);

enum class Step : std::uint8_t { Pick, Squash };

// (step, full hash) pairs, oldest commit first.
using Todo = std::vector<std::pair<Step, std::string>>;

// One commit of a range with its parents, as `git rev-list --parents` prints it.
struct CommitLine {
  std::string hash;
  std::vector<std::string> parents;
};

// Lines "<hash> <parent>..." of `rev-list --parents`.
std::vector<CommitLine> parse_parent_lines(const std::vector<std::string>& lines);

// Every commit picked, `hash` moved by `shift` places (clamped to the list); unchanged when
// `hash` is not listed.
Todo reordered_todo(const std::vector<std::string>& commits, std::string_view hash, std::ptrdiff_t shift);

// The first selected commit in list order picked, every later selected one squashed into
// it, the others picked.
Todo squashing_todo(const std::vector<std::string>& commits, const std::vector<std::string>& selected);

// git's instruction format: "pick <hash>\n" or "squash <hash>\n" per step.
std::string render_todo(const Todo& todo);

// The selection (each with its parents) as one unbroken line of single-parent commits:
// answers the position in `selection` of its oldest commit, or the text refusing it.
std::expected<std::size_t, std::string> oldest_of_run(const std::vector<CommitLine>& selection);

// Why a rebase of `range` (base..HEAD) must not run: a merge commit in it (the rebase would
// flatten it), or one of `needed` not in it (not on the current branch). None when it may.
std::optional<std::string> range_refusal(const std::vector<CommitLine>& range, const std::vector<std::string>& needed);

// The refusal of a commit that is not on the current branch.
std::string off_branch_refusal(std::string_view hash);

// The value of sequence.editor that copies `file` over git's list: the path quoted for the
// shell git runs it with.
std::string sequence_editor(std::string_view file);

// The commit's first parent; none for a root commit or a revision git does not know.
runtime::Task<Result<std::optional<std::string>>> parent_of(const Repository& repo, std::string hash);

// base..HEAD (all of HEAD without a base) with parents, oldest first.
runtime::Task<Result<std::vector<CommitLine>>> commits_after(const Repository& repo, std::optional<std::string> base);

// Writes the list to a private temporary file and runs the scripted rebase onto `base`
// (from the root without one); the file is removed when the run ends, whatever happened.
runtime::Task<Result<operations::OperationOutcome>> rebase_with_todo(const Repository& repo, std::string todo,
                                                                      std::optional<std::string> base);

runtime::Task<Result<void>> reset_to_commit(const Repository& repo, std::string hash, ResetMode mode);
runtime::Task<Result<operations::OperationOutcome>> revert(const Repository& repo, std::string hash);
runtime::Task<Result<operations::OperationOutcome>> cherry_pick(const Repository& repo, std::string hash);

// Combines the selected commits, one contiguous run of the current branch, into its oldest.
// A selection that is not such a run, or a range up to HEAD holding a merge, is refused
// before anything runs.
runtime::Task<Result<operations::OperationOutcome>> squash(const Repository& repo, std::vector<std::string> hashes);

// Swaps the commit with its newer (`later`) or older neighbour. A commit not on the current
// branch, or a range holding a merge, is refused before anything runs.
runtime::Task<Result<operations::OperationOutcome>> reorder(const Repository& repo, std::string hash, bool later);

}  // namespace git::rewriting
