// The pure side of the history edits: instruction lists, the checks a squash or a reorder
// must pass before git runs, and the sequence editor's command line.
#include "history/rewriting.hpp"

#include <algorithm>
#include <unordered_set>

namespace git::rewriting {
namespace {

// Cuts to the first 7 characters for messages only; a shorter hash comes back whole, since substr
// stops at the end.
std::string short_form(std::string_view hash) { return std::string(hash.substr(0, 7)); }

std::string merge_refusal(std::string_view hash) {
  return short_form(hash) + " is a merge commit, and rewriting the history above it would flatten it. "
                            "Nothing was changed.";
}

}  // namespace

// The match is exact and case-sensitive: "Hard" or an empty name gives nullopt, so an unknown mode
// never falls back to one of the three.
std::optional<ResetMode> reset_mode_from_wire(std::string_view name) {
  if (name == "soft") return ResetMode::Soft;
  if (name == "mixed") return ResetMode::Mixed;
  if (name == "hard") return ResetMode::Hard;
  return std::nullopt;
}

std::vector<CommitLine> parse_parent_lines(const std::vector<std::string>& lines) {
  std::vector<CommitLine> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) {
    CommitLine commit;
    std::size_t at = 0;
    while (at < line.size()) {
      std::size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      // An empty word, from a leading or doubled blank, is skipped, so it can't be taken for the
      // hash or a parent.
      if (end > at) {
        std::string word = line.substr(at, end - at);
        if (commit.hash.empty()) commit.hash = std::move(word);
        else commit.parents.push_back(std::move(word));
      }
      at = end + 1;
    }
    // A blank line yields no commit. A root commit's line has one word and leaves `parents` empty,
    // which `oldest_of_run` relies on.
    if (!commit.hash.empty()) out.push_back(std::move(commit));
  }
  return out;
}

Todo reordered_todo(const std::vector<std::string>& commits, std::string_view hash, std::ptrdiff_t shift) {
  std::vector<std::string> order = commits;
  const auto found = std::find(order.begin(), order.end(), hash);
  if (found != order.end()) {
    // The position is taken before the erase below, which invalidates `found`.
    const auto from = static_cast<std::ptrdiff_t>(found - order.begin());
    const auto last = static_cast<std::ptrdiff_t>(order.size()) - 1;
    // `last` is at least 0 here because a found hash means a non-empty list. With three commits,
    // moving the last by 1 gives 3, clamped to 2: the order stays as it was.
    const std::ptrdiff_t to = std::clamp(from + shift, std::ptrdiff_t{0}, last);
    std::string moved = std::move(*found);
    order.erase(found);
    // `to` is the final position, counted with the commit already taken out: moving a by 1 in [a,
    // b, c] leaves [b, c], then inserting at 1 gives [b, a, c]. When `to` equals `last` this
    // inserts at the end.
    order.insert(order.begin() + to, std::move(moved));
  }
  Todo todo;
  todo.reserve(order.size());
  for (std::string& commit : order) todo.emplace_back(Step::Pick, std::move(commit));
  return todo;
}

// git folds a squash into the line just above it, so the selected commits must be adjacent in
// `commits`, or one would be folded into an unselected pick. `oldest_of_run` checks that
// beforehand.
Todo squashing_todo(const std::vector<std::string>& commits, const std::vector<std::string>& selected) {
  const std::unordered_set<std::string> chosen(selected.begin(), selected.end());
  Todo todo;
  todo.reserve(commits.size());
  bool met = false;
  for (const std::string& commit : commits) {
    if (!chosen.contains(commit)) {
      todo.emplace_back(Step::Pick, commit);
      continue;
    }
    // The first selected commit stays a pick because a squash needs an earlier commit to go into.
    // Selecting b and c of [a, b, c] gives pick a, pick b, squash c.
    todo.emplace_back(met ? Step::Squash : Step::Pick, commit);
    met = true;
  }
  return todo;
}

std::string render_todo(const Todo& todo) {
  std::string out;
  for (const auto& [step, hash] : todo) {
    out += step == Step::Pick ? "pick " : "squash ";
    out += hash;
    out += '\n';
  }
  return out;
}

std::expected<std::size_t, std::string> oldest_of_run(const std::vector<CommitLine>& selection) {
  static const std::string not_a_run =
      "The picked commits are not one unbroken run of this branch's history. Pick commits that sit next to "
      "each other.";
  if (selection.empty()) return std::unexpected(not_a_run);
  std::unordered_set<std::string> members;
  // The selection may come in any order, so `members` has to be complete before the second loop
  // looks up parents in it. Refusing merges here also lets that loop look at the first parent
  // alone.
  for (const CommitLine& commit : selection) {
    if (commit.parents.size() > 1) return std::unexpected(merge_refusal(commit.hash));
    if (!members.insert(commit.hash).second) return std::unexpected(not_a_run);
  }
  // A line: exactly one member whose parent is outside the selection, and no two members
  // sharing a parent (a fork).
  std::unordered_set<std::string> parents_inside;
  std::optional<std::size_t> oldest;
  for (std::size_t i = 0; i < selection.size(); ++i) {
    const auto& parents = selection[i].parents;
    // A root commit has no parent, so it counts as one whose parent lies outside. For C(parent B),
    // A(parent R), B(parent A), only A's parent is outside, and the answer is 1.
    if (!parents.empty() && members.contains(parents.front())) {
      if (!parents_inside.insert(parents.front()).second) return std::unexpected(not_a_run);
      continue;
    }
    // A second commit with its parent outside means a gap: picking A and C without the B between
    // them ends here.
    if (oldest) return std::unexpected(not_a_run);
    oldest = i;
  }
  if (!oldest) return std::unexpected(not_a_run);
  return *oldest;
}

std::optional<std::string> range_refusal(const std::vector<CommitLine>& range, const std::vector<std::string>& needed) {
  // The views point into the hashes of `range`, which outlives this set.
  std::unordered_set<std::string_view> listed;
  for (const CommitLine& commit : range) {
    if (commit.parents.size() > 1) return merge_refusal(commit.hash);
    listed.insert(commit.hash);
  }
  for (const std::string& hash : needed) {
    if (!listed.contains(hash)) return off_branch_refusal(hash);
  }
  return std::nullopt;
}

std::string off_branch_refusal(std::string_view hash) {
  return short_form(hash) + " is not on the current branch. Nothing was changed.";
}

std::string sequence_editor(std::string_view file) {
  // git runs the value with the shell: single quotes keep blanks and `$` literal, and a
  // single quote inside is closed, escaped and reopened.
  std::string out = "cp '";
  for (const char c : file) {
    // The path /tmp/a'b becomes cp '/tmp/a'\''b'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  // The command stops after its source: git appends the path of its own instruction list, which
  // becomes cp's destination.
  out += '\'';
  return out;
}

}  // namespace git::rewriting
