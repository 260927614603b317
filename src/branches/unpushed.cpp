#include "branches/unpushed.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/decimal.hpp"
#include "base/text.hpp"
#include "git/arguments.hpp"

namespace git::branches {
namespace {

using github::pruning::BranchDetail;
using github::pruning::PruneRefusal;

// A full commit id as the forge prints it (SHA-1 or SHA-256); anything else never reaches git.
bool is_commit_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether the keep rule holds the branch whatever its count: current, the trunk, elsewhere.
bool held_anyway(const BranchDetail& branch, std::string_view trunk) {
  const auto refusal = github::pruning::reason_to_keep(branch, trunk, {});
  return refusal && refusal->kind != PruneRefusal::Kind::UnpushedCommits;
}

// The merged heads of a branch that git has here; a head never fetched cannot be compared.
runtime::Task<Result<std::vector<std::string>>> heads_present(const Repository& repo,
                                                              const std::vector<std::string>& heads) {
  std::vector<std::string> present;
  for (const std::string& head : heads) {
    if (!is_commit_id(head)) continue;
    std::vector<std::string> args{"rev-parse", "--verify", "--quiet", "--end-of-options", head + "^{commit}"};
    auto found = co_await repo.git_allowing_failure(std::move(args));
    if (!found) co_return std::unexpected(std::move(found.error()));
    if (found->code == 0) present.push_back(head);
  }
  co_return present;
}

// Commits of `tip` that none of `heads` holds.
runtime::Task<Result<std::uint64_t>> commits_beyond(const Repository& repo, const std::string& tip,
                                                    const std::vector<std::string>& heads) {
  std::vector<std::string> args{"rev-list", "--count", tip, "--not"};
  args.insert(args.end(), heads.begin(), heads.end());
  args.push_back("--");
  auto counted = co_await repo.git(std::move(args));
  if (!counted) co_return std::unexpected(std::move(counted.error()));
  co_return text::decimal<std::uint64_t>(counted->text()).value_or(0);
}

}  // namespace

std::vector<std::uint64_t> commits_reached(const std::vector<std::string>& graph,
                                           const std::vector<std::string>& tips) {
  // Commits become indices, so each walk is over integers with one stamp per commit.
  std::unordered_map<std::string_view, std::uint32_t> index;
  index.reserve(graph.size());
  for (const std::string& line : graph) {
    const std::string_view commit = std::string_view(line).substr(0, line.find(' '));
    if (!commit.empty()) index.try_emplace(commit, static_cast<std::uint32_t>(index.size()));
  }
  std::vector<std::vector<std::uint32_t>> parents(index.size());
  for (const std::string& line : graph) {
    const auto words = text::split_white_space(line);
    if (words.empty()) continue;
    const auto self = index.find(words[0]);
    if (self == index.end()) continue;
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (const auto parent = index.find(words[i]); parent != index.end()) parents[self->second].push_back(parent->second);
    }
  }
  std::vector<std::uint32_t> stamp(index.size(), 0);
  std::vector<std::uint32_t> stack;
  std::vector<std::uint64_t> counts;
  counts.reserve(tips.size());
  for (std::uint32_t walk = 1; const std::string& tip : tips) {
    std::uint64_t reached = 0;
    if (const auto start = index.find(tip); start != index.end()) {
      stack.assign(1, start->second);
      stamp[start->second] = walk;
      while (!stack.empty()) {
        const std::uint32_t commit = stack.back();
        stack.pop_back();
        ++reached;
        for (const std::uint32_t parent : parents[commit]) {
          if (stamp[parent] == walk) continue;
          stamp[parent] = walk;
          stack.push_back(parent);
        }
      }
    }
    counts.push_back(reached);
    ++walk;
  }
  return counts;
}

std::vector<std::string> commits_not_held(std::string_view walk, const std::vector<std::string>& held) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < walk.size();) {
    std::size_t end = walk.find('\n', start);
    if (end == std::string_view::npos) end = walk.size();
    if (end > start) lines.push_back(walk.substr(start, end - start));
    start = end + 1;
  }
  std::unordered_map<std::string_view, std::uint32_t> index;
  index.reserve(lines.size());
  for (const std::string_view line : lines) index.try_emplace(line.substr(0, line.find(' ')), static_cast<std::uint32_t>(index.size()));
  // a commit listed twice keeps its first line's place
  std::vector<std::int64_t> line_of(index.size(), -1);
  std::vector<std::vector<std::uint32_t>> parents(index.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto words = text::split_white_space(lines[i]);
    const std::uint32_t self = index.at(lines[i].substr(0, lines[i].find(' ')));
    if (line_of[self] >= 0) continue;
    line_of[self] = static_cast<std::int64_t>(i);
    for (std::size_t w = 1; w < words.size(); ++w) {
      if (const auto parent = index.find(words[w]); parent != index.end()) parents[self].push_back(parent->second);
    }
  }
  std::vector<char> reached(index.size(), 0);
  std::vector<std::uint32_t> stack;
  for (const std::string& tip : held) {
    const auto start = index.find(tip);
    if (start == index.end() || reached[start->second]) continue;
    reached[start->second] = 1;
    stack.push_back(start->second);
    while (!stack.empty()) {
      const std::uint32_t commit = stack.back();
      stack.pop_back();
      for (const std::uint32_t parent : parents[commit]) {
        if (reached[parent]) continue;
        reached[parent] = 1;
        stack.push_back(parent);
      }
    }
  }
  std::vector<std::string> out;
  for (std::uint32_t commit = 0; commit < index.size(); ++commit) {
    if (!reached[commit]) out.emplace_back(lines[static_cast<std::size_t>(line_of[commit])]);
  }
  return out;
}

runtime::Task<Result<void>> count_unpushed(const Repository& repo, std::vector<BranchDetail>& details,
                                           std::string trunk, const github::pruning::ChangeNumbers& merged,
                                           const MergedHeads& merged_heads, const WalkedHistory* walked) {
  std::vector<BranchDetail*> elsewhere;
  for (BranchDetail& branch : details) {
    if (branch.tip.empty() || held_anyway(branch, trunk)) continue;
    if (!merged.contains(branch.name)) {
      elsewhere.push_back(&branch);
      continue;
    }
    // What merged is the change's head: a tip at or behind it has landed whole.
    const auto heads = merged_heads.find(branch.name);
    if (heads == merged_heads.end()) {
      elsewhere.push_back(&branch);
      continue;
    }
    if (std::find(heads->second.begin(), heads->second.end(), branch.tip) != heads->second.end()) {
      branch.unpushed_commits = 0;
      continue;
    }
    auto present = co_await heads_present(repo, heads->second);
    if (!present) co_return std::unexpected(std::move(present.error()));
    if (present->empty()) {
      elsewhere.push_back(&branch);
      continue;
    }
    auto beyond = co_await commits_beyond(repo, branch.tip, *present);
    if (!beyond) co_return std::unexpected(std::move(beyond.error()));
    branch.unpushed_commits = *beyond;
  }
  if (elsewhere.empty()) co_return Result<void>{};

  std::vector<std::string> tips;
  for (const BranchDetail* branch : elsewhere) tips.push_back(branch->tip);
  if (walked) {
    // The history the caller walked holds these commits already: a second walk of a long
    // history for ten thousand branches took as long as the first.
    const auto counts = commits_reached(commits_not_held(walked->lines, walked->held), tips);
    for (std::size_t i = 0; i < elsewhere.size(); ++i) {
      elsewhere[i]->unpushed_commits = std::max(elsewhere[i]->unpushed_commits, counts[i]);
    }
    co_return Result<void>{};
  }
  // One walk for every branch: the commits no remote-tracking ref and not the trunk hold,
  // with their parents. A trunk git does not know is left out rather than failing the walk.
  std::vector<std::string> args{"rev-list", "--parents", "--ignore-missing"};
  args.insert(args.end(), tips.begin(), tips.end());
  args.insert(args.end(), {"--not", "--remotes"});
  if (!trunk.empty() && !arguments::looks_like_an_option(trunk)) args.push_back(trunk);
  // The local branch a remote trunk names ("main" of "origin/main") is always kept, so what
  // it holds is not lost with another branch: without a remote, a branch made from main
  // would otherwise count main's whole history as its own.
  if (const auto slash = trunk.find('/'); slash != std::string::npos && slash + 1 < trunk.size()) {
    args.push_back("refs/heads/" + trunk.substr(slash + 1));
  }
  args.push_back("--");
  auto graph = co_await repo.git(std::move(args));
  if (!graph) co_return std::unexpected(std::move(graph.error()));
  const auto counts = commits_reached(graph->lines(), tips);
  for (std::size_t i = 0; i < elsewhere.size(); ++i) {
    elsewhere[i]->unpushed_commits = std::max(elsewhere[i]->unpushed_commits, counts[i]);
  }
  co_return Result<void>{};
}

}  // namespace git::branches
