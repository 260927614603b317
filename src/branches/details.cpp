/*
 * Finds the remote's trunk and collects the per-branch facts that pruning decides on.
 * branch_details makes up to two git calls, one listing the branches and one listing those merged
 * into the trunk, and parse_branch_details joins them by short name without running anything. The
 * order of the atoms in list_local_branches is the contract between the two: the parser reads
 * fields by position, so both must change together.
 */
#include "branches/details.hpp"

#include <unordered_set>

#include "base/decimal.hpp"
#include "base/text.hpp"

namespace git::branches {
namespace {

using text::unit_fields;
using text::unit_separator;

constexpr char unit = unit_separator;

// A local branch's name from its full ref name; a name without the prefix is taken as it is.
std::string_view short_branch_name(std::string_view ref) {
  constexpr std::string_view heads = "refs/heads/";
  if (ref.starts_with(heads)) ref.remove_prefix(heads.size());
  return ref;
}

}  // namespace

runtime::Task<Result<std::optional<std::string>>> default_remote_branch(const Repository& repo,
                                                                        std::string remote) {
  std::vector<std::string> args{"symbolic-ref", "--short", "refs/remotes/" + remote + "/HEAD"};
  // A non-zero exit comes back as a value with its code, not as an error. A remote without a
  // recorded HEAD therefore falls through to the guesses below.
  auto head = co_await repo.git_allowing_failure(std::move(args));
  if (!head) co_return std::unexpected(std::move(head.error()));
  if (head->code == 0 && !head->text().empty()) co_return head->text();
  // The order decides when both exist: for "origin", "origin/main" wins over "origin/master". The
  // candidate's name is returned, not the object name that rev-parse prints.
  for (const char* name : {"main", "master"}) {
    std::string candidate = remote + "/" + name;
    std::vector<std::string> verify{"rev-parse", "--verify", "--quiet", "--end-of-options", candidate};
    auto found = co_await repo.git_allowing_failure(std::move(verify));
    if (!found) co_return std::unexpected(std::move(found.error()));
    if (found->code == 0) co_return candidate;
  }
  co_return std::nullopt;
}

// The fields are numbered from 0 in this order: ref name, HEAD mark, upstream, track, commit date,
// worktree path, tip. Add new atoms at the end, or the indexes in parse_branch_details shift.
runtime::Task<Result<Output>> list_local_branches(const Repository& repo) {
  // Full ref names: git's short form of a local branch named like a remote ("origin") is
  // "heads/origin", which is not the branch's name.
  const std::string format = std::string("--format=%(refname)") + unit + "%(HEAD)" + unit + "%(upstream:short)" +
                             unit + "%(upstream:track)" + unit + "%(committerdate:unix)" + unit + "%(worktreepath)" +
                             unit + "%(objectname)";
  std::vector<std::string> args{"for-each-ref", format, "refs/heads"};
  co_return co_await repo.git(std::move(args));
}

runtime::Task<Result<std::vector<github::pruning::BranchDetail>>> branch_details(const Repository& repo,
                                                                                 std::optional<std::string> trunk) {
  auto listed = co_await list_local_branches(repo);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  std::vector<std::string> merged;
  if (trunk) {
    // "--merged=<trunk>": the trunk is the option's value, never an option of its own.
    std::vector<std::string> merged_into{"branch", "--format=%(refname)", "--merged=" + *trunk};
    auto reached = co_await repo.git_allowing_failure(std::move(merged_into));
    if (!reached) co_return std::unexpected(std::move(reached.error()));
    // If git rejects the trunk, `merged` stays empty and the listing is still returned, so a bad
    // trunk does not fail the whole read.
    if (reached->code == 0) merged = reached->lines();
  }
  co_return parse_branch_details(listed->lines(), merged, text::path_text(repo.path));
}

std::vector<github::pruning::BranchDetail> parse_branch_details(const std::vector<std::string>& lines,
                                                                const std::vector<std::string>& merged,
                                                                std::string_view root) {
  // Holds views into the strings of `merged`, which outlives the set. Both sides of the later
  // lookup are shortened first, so "refs/heads/x" in one list matches "x" in the other.
  std::unordered_set<std::string_view> merged_names;
  for (const std::string& name : merged) merged_names.insert(short_branch_name(name));
  std::vector<github::pruning::BranchDetail> details;
  details.reserve(lines.size());
  for (const std::string& line : lines) {
    const auto fields = unit_fields(line);
    // Six fields are enough because the tip is optional; it is read further down only after its
    // own size check.
    if (fields.size() < 6 || fields[0].empty()) continue;
    const std::string_view name = short_branch_name(fields[0]);
    if (name.empty()) continue;
    github::pruning::BranchDetail detail;
    detail.name = std::string(name);
    detail.is_current = fields[1] == "*";
    if (!fields[2].empty()) detail.upstream = std::string(fields[2]);
    detail.is_upstream_gone = fields[3].find("gone") != std::string_view::npos;
    // A gone upstream leaves nothing to count against, so 0 here does not mean that everything was
    // pushed; is_upstream_gone tells the two apart.
    detail.unpushed_commits = detail.is_upstream_gone ? 0 : commits_ahead_of_upstream(fields[3]);
    detail.is_merged_into_trunk = merged_names.contains(name);
    detail.last_commit = text::decimal<std::uint64_t>(fields[4]).value_or(0);
    // A branch checked out in the repository's own directory also has a worktree path. Comparing
    // it with `root` keeps that one from counting, so the flag means another worktree.
    detail.has_worktree = !fields[5].empty() && fields[5] != root;
    if (fields.size() > 6) detail.tip = std::string(fields[6]);
    details.push_back(std::move(detail));
  }
  return details;
}

// For "[ahead 3, behind 1]" the match is at 1, the digits start at 7 and the scan stops at the
// comma, giving 3. "[behind 2]" and an empty text give 0, as does a number that cannot be read.
std::uint64_t commits_ahead_of_upstream(std::string_view track) {
  const std::size_t at = track.find("ahead ");
  if (at == std::string_view::npos) return 0;
  std::string_view digits = track.substr(at + 6);
  std::size_t length = 0;
  while (length < digits.size() && digits[length] >= '0' && digits[length] <= '9') ++length;
  return text::decimal<std::uint64_t>(digits.substr(0, length)).value_or(0);
}

}  // namespace git::branches
