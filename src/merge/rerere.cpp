#include "merge/rerere.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "base/files.hpp"

#include "git/arguments.hpp"
#include "merge/conflict_stages.hpp"
#include "merge/merge.hpp"
#include "merge/operations.hpp"
#include "merge/stopped.hpp"

namespace git::rerere {
namespace {

// Past git's own limit for a text merge nothing was merged as text, so nothing replayed.
constexpr std::size_t max_replayed_size = std::size_t{1} << 30;

// Git opens every conflict it writes into a file with a line of seven '<'.
bool holds_conflict_markers(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes.substr(at, 7) == "<<<<<<<") return true;
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

// The paths among `paths` whose merge attribute makes git merge them as binary files.
runtime::Task<Result<std::unordered_set<std::string>>> merged_as_binary(const Repository& repo,
                                                                        const std::vector<std::string>& paths) {
  std::vector<std::string> args{"check-attr", "-z", "merge", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  auto output = co_await repo.git(std::move(args), arguments::literal_paths());
  if (!output) co_return std::unexpected(output.error());
  // -z: path, attribute and value, each ended by a NUL.
  std::unordered_set<std::string> binary;
  const auto fields = output->nul_separated();
  for (std::size_t i = 0; i + 2 < fields.size(); i += 3) {
    if (fields[i + 2] == "unset" || fields[i + 2] == "binary") binary.insert(fields[i]);
  }
  co_return binary;
}

// Whether git settled `path` from a recorded resolution. Git records and replays only a
// conflict its text merge marked between two regular files, and one it recorded but could
// not settle stays in `git rerere remaining`. So a conflict outside that list was replayed
// only when git ran rerere for this stop (it leaves MERGE_RR), the conflict is textual (a
// binary one never holds markers, so git never recorded it) and the file holds no markers
// (a conflict that was there before recording was turned on still does).
runtime::Task<Result<bool>> was_replayed(const Repository& repo, std::string path, bool merged_as_binary) {
  if (merged_as_binary) co_return false;
  auto stages = co_await merge::read_conflict_stages(repo, path);
  if (!stages) co_return std::unexpected(stages.error());
  if (!stages->ours || !stages->theirs || merge::shape_of(*stages) != merge::ConflictShape::Text) co_return false;
  auto file = files::read_regular_file(repo.path / path, max_replayed_size, false);
  co_return file && !holds_conflict_markers(*file);
}

}  // namespace

runtime::Task<Result<bool>> is_enabled(const Repository& repo) {
  // --type=bool reads "True", "yes", "on", "1" as git itself does and prints true/false.
  std::vector<std::string> args{"config", "--type=bool", "--get", "rerere.enabled"};
  auto value = co_await repo.git_allowing_failure(std::move(args));
  if (!value) co_return std::unexpected(value.error());
  if (value->code == 0) co_return value->text() == "true";
  // Exit 1 is an unset key; any other failure (a value git cannot read as a boolean)
  // counts as off.
  if (value->code != 1) co_return false;
  std::vector<std::string> path_args{"rev-parse", "--git-path", "rr-cache"};
  auto cache = co_await repo.git_allowing_failure(std::move(path_args));
  if (!cache) co_return std::unexpected(cache.error());
  if (cache->code != 0) co_return false;
  std::filesystem::path folder = cache->text();
  if (folder.is_relative()) folder = repo.path / folder;
  std::error_code error;
  co_return std::filesystem::is_directory(folder, error);
}

runtime::Task<Result<RerereState>> rerere_state(const Repository& repo) {
  RerereState state;
  auto enabled = co_await is_enabled(repo);
  if (!enabled) co_return std::unexpected(enabled.error());
  if (!*enabled) co_return state;
  state.is_enabled = true;

  std::vector<std::string> args{"rerere", "remaining"};
  auto remaining = co_await repo.git_allowing_failure(std::move(args));
  if (!remaining) co_return std::unexpected(remaining.error());
  auto conflicted = co_await operations::conflicted_paths(repo);
  if (!conflicted) co_return std::unexpected(conflicted.error());
  if (remaining->code != 0) {
    // Without git's answer nothing can be said to be settled: every conflict still waits.
    state.remaining = std::move(*conflicted);
    co_return state;
  }
  state.remaining = remaining->lines();
  std::vector<std::string> settled;
  for (std::string& path : *conflicted) {
    if (std::find(state.remaining.begin(), state.remaining.end(), path) == state.remaining.end()) {
      settled.push_back(std::move(path));
    }
  }
  std::error_code error;
  if (settled.empty() || !std::filesystem::exists(repo.git_dir() / "MERGE_RR", error)) co_return state;
  auto binary = co_await merged_as_binary(repo, settled);
  if (!binary) co_return std::unexpected(binary.error());
  for (std::string& path : settled) {
    auto replayed = co_await was_replayed(repo, path, binary->contains(path));
    if (!replayed) co_return std::unexpected(replayed.error());
    if (*replayed) state.replayed.push_back(std::move(path));
  }
  co_return state;
}

runtime::Task<Result<void>> forget_resolution(const Repository& repo, std::string path) {
  if (auto refusal = arguments::path_refusal(path)) co_return std::unexpected(GitError::message(*refusal));
  // Checked before forgetting: once forgotten, a refused reopen could not bring it back.
  std::vector<std::string> asked{path};
  auto known = co_await operations::refuse_unknown_conflicts(repo, std::move(asked));
  if (!known) co_return std::unexpected(known.error());

  std::vector<std::string> forget{"rerere", "forget", "--", path};
  auto forgotten = co_await repo.git(std::move(forget), arguments::literal_paths());
  if (!forgotten) co_return std::unexpected(forgotten.error());
  std::vector<std::string> paths{std::move(path)};
  co_return co_await operations::reopen_conflicts(repo, std::move(paths));
}

}  // namespace git::rerere
