#include "merge/cut_short.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"
#include "git/arguments.hpp"

namespace git::operations {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSmallFile = 4096;

std::optional<std::string> read_line(const fs::path& file) {
  auto bytes = files::read_regular_file(file, kSmallFile);
  if (!bytes) return std::nullopt;
  return std::string(text::trim(*bytes));
}

// An object id as git writes one into a file: SHA-1 or SHA-256 hex.
std::optional<std::string> read_object_id(const fs::path& file) {
  auto line = read_line(file);
  if (!line || (line->size() != 40 && line->size() != 64)) return std::nullopt;
  const bool hex = std::all_of(line->begin(), line->end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (!hex) return std::nullopt;
  return line;
}

// What git reads before it will continue or abort (its rebase's "basic state").
bool holds_basic_state(const fs::path& folder) {
  auto head_name = read_line(folder / "head-name");
  if (!head_name || head_name->empty()) return false;
  if (!read_object_id(folder / "onto")) return false;
  return read_object_id(folder / "orig-head").has_value() || read_object_id(folder / "head").has_value();
}

bool head_names_a_branch(const fs::path& git_dir) {
  auto head = read_line(git_dir / "HEAD");
  return head && head->starts_with("ref: ");
}

constexpr std::string_view kCutShort =
    "A rebase here was cut short in a state git itself can neither continue nor abort. "
    "Abort clears it and puts your uncommitted changes back.";

}  // namespace

std::optional<CutShortRebase> cut_short_rebase(const Repository& repo) {
  const fs::path git_dir = repo.git_dir();
  for (const char* name : {"rebase-merge", "rebase-apply"}) {
    const fs::path folder = git_dir / name;
    std::error_code error;
    if (!fs::is_directory(folder, error)) continue;
    // `git am` keeps its folder here too, with the branch checked out all along.
    if (fs::exists(folder / "applying", error)) return std::nullopt;
    if (holds_basic_state(folder) && !head_names_a_branch(git_dir)) return std::nullopt;
    return CutShortRebase{folder, read_object_id(folder / "autostash")};
  }
  return std::nullopt;
}

std::optional<GitError> refuse_while_cut_short(const Repository& repo) {
  if (!cut_short_rebase(repo)) return std::nullopt;
  return GitError::message(std::string(kCutShort));
}

namespace {

runtime::Task<Result<std::string>> value_of(const Repository& repo, std::vector<std::string> args) {
  auto out = co_await repo.git_allowing_failure(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  co_return out->code == 0 ? out->text() : std::string();
}

// Whether the changes can go back exactly as they were taken: nothing tracked differs from
// HEAD, and HEAD is the commit they were set aside from.
runtime::Task<Result<bool>> applies_as_taken(const Repository& repo, const std::string& stash) {
  std::vector<std::string> status{"status", "--porcelain", "--untracked-files=no"};
  auto changed = co_await repo.git_allowing_failure(std::move(status));
  if (!changed) co_return std::unexpected(changed.error());
  if (changed->code != 0 || !changed->text().empty()) co_return false;
  std::vector<std::string> parent{"rev-parse", "--verify", "--quiet", stash + "^1"};
  auto base = co_await value_of(repo, std::move(parent));
  if (!base) co_return std::unexpected(base.error());
  std::vector<std::string> current{"rev-parse", "--verify", "--quiet", "HEAD"};
  auto head = co_await value_of(repo, std::move(current));
  if (!head) co_return std::unexpected(head.error());
  co_return !base->empty() && *base == *head;
}

runtime::Task<Result<bool>> listed_as_stash(const Repository& repo, const std::string& stash) {
  std::vector<std::string> args{"log", "--walk-reflogs", "--no-show-signature", "--format=%H", "refs/stash", "--"};
  auto out = co_await repo.git_allowing_failure(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  if (out->code != 0) co_return false;
  const auto listed = out->lines();
  co_return std::find(listed.begin(), listed.end(), stash) != listed.end();
}

// Answers the sentence to tell when the changes went to the stash list rather than back.
runtime::Task<Result<std::optional<std::string>>> put_back(const Repository& repo, const std::string& stash) {
  std::vector<std::string> commit{"rev-parse", "--verify", "--quiet", stash + "^{commit}"};
  auto exists = co_await value_of(repo, std::move(commit));
  if (!exists) co_return std::unexpected(exists.error());
  if (exists->empty()) {
    co_return std::unexpected(GitError::message("The rebase that was cut short set your uncommitted changes aside as " +
                                                stash + ", which git no longer has; nothing was cleared."));
  }
  // Put back already by an earlier try that was itself cut short.
  auto listed = co_await listed_as_stash(repo, stash);
  if (!listed) co_return std::unexpected(listed.error());
  if (*listed) co_return std::optional<std::string>();

  auto clean = co_await applies_as_taken(repo, stash);
  if (!clean) co_return std::unexpected(clean.error());
  if (*clean) {
    std::vector<std::string> apply{"stash", "apply", "--index", stash};
    auto applied = co_await repo.git_allowing_failure(std::move(apply));
    if (!applied) co_return std::unexpected(applied.error());
    if (applied->code == 0) co_return std::optional<std::string>();
  }
  std::vector<std::string> store{"stash", "store", "--message=autostash", stash};
  if (auto stored = co_await repo.git(std::move(store)); !stored) co_return std::unexpected(stored.error());
  co_return std::optional<std::string>(
      "The rebase that was cut short is cleared. Your uncommitted changes could not be put back over the working "
      "tree as it is now, so they are kept in the stash list as stash@{0} (\"autostash\"): apply it when you are "
      "ready.");
}

}  // namespace

runtime::Task<Result<std::optional<std::string>>> clear_cut_short(const Repository& repo, CutShortRebase rebase) {
  std::optional<std::string> told;
  // The folder goes last: cut short again before that, the next try finds the same state.
  if (rebase.autostash) {
    auto back = co_await put_back(repo, *rebase.autostash);
    if (!back) co_return std::unexpected(back.error());
    told = std::move(*back);
  }
  std::error_code error;
  fs::remove_all(rebase.folder, error);
  if (error) co_return std::unexpected(GitError::io(error));
  co_return told;
}

namespace {

// A file larger than this is not compared: a pick writes such a file in many writes, and
// the abort's own refusal then stands.
constexpr std::size_t kComparedFile = 64u << 20;

std::vector<std::string> split_nul(std::string_view bytes) {
  std::vector<std::string> out;
  while (!bytes.empty()) {
    const std::size_t nul = bytes.find('\0');
    out.emplace_back(bytes.substr(0, nul));
    if (nul == std::string_view::npos) break;
    bytes.remove_prefix(nul + 1);
  }
  return out;
}

// For each of `paths`, the blobs it has in `orig_head` and in the commits `onto..orig_head`.
runtime::Task<Result<std::map<std::string, std::set<std::string>>>> blobs_at(const Repository& repo,
                                                                            std::string onto, std::string orig_head,
                                                                            std::vector<std::string> paths) {
  std::map<std::string, std::set<std::string>> out;
  std::vector<std::string> tree{"ls-tree", "-z", "--full-tree", orig_head, "--"};
  tree.insert(tree.end(), paths.begin(), paths.end());
  auto listed = co_await repo.git(std::move(tree), arguments::literal_paths());
  if (!listed) co_return std::unexpected(listed.error());
  // "<mode> blob <id>\t<path>"
  for (const std::string& record : split_nul(listed->stdout_)) {
    const std::size_t tab = record.find('\t');
    const std::size_t space = record.rfind(' ', tab);
    if (tab == std::string::npos || space == std::string::npos) continue;
    out[record.substr(tab + 1)].insert(record.substr(space + 1, tab - space - 1));
  }
  std::vector<std::string> log{"log", "--format=", "--raw", "--no-abbrev", "--no-renames", "-z",
                               "--end-of-options", onto + ".." + orig_head, "--"};
  log.insert(log.end(), paths.begin(), paths.end());
  auto changes = co_await repo.git(std::move(log), arguments::literal_paths());
  if (!changes) co_return std::unexpected(changes.error());
  // ":<mode> <mode> <old> <new> <status>" then the path, each ended by NUL.
  const auto fields = split_nul(changes->stdout_);
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    std::string_view record = text::trim(fields[i]);
    if (!record.starts_with(':')) continue;
    const auto words = text::split_white_space(record);
    if (words.size() >= 4) out[fields[i + 1]].insert(std::string(words[3]));
    ++i;
  }
  co_return out;
}

}  // namespace

runtime::Task<Result<bool>> clear_interrupted_pick(const Repository& repo) {
  std::optional<fs::path> folder;
  for (const char* name : {"rebase-merge", "rebase-apply"}) {
    std::error_code error;
    if (fs::is_directory(repo.git_dir() / name, error)) folder = repo.git_dir() / name;
  }
  if (!folder) co_return false;
  const auto onto = read_object_id(*folder / "onto");
  auto orig_head = read_object_id(*folder / "orig-head");
  if (!orig_head) orig_head = read_object_id(*folder / "head");
  if (!onto || !orig_head) co_return false;

  // What the abort's reset would write over: paths the branch has and the index lacks.
  std::vector<std::string> missing{"diff-index", "--cached", "--no-renames", "-z", "--name-only",
                                   "--diff-filter=D", "--end-of-options", *orig_head, "--"};
  auto listed = co_await repo.git(std::move(missing));
  if (!listed) co_return std::unexpected(listed.error());
  std::vector<std::string> in_the_way;
  for (std::string& path : split_nul(listed->stdout_)) {
    std::error_code error;
    if (!path.empty() && fs::is_regular_file(fs::symlink_status(repo.path / path, error))) {
      in_the_way.push_back(std::move(path));
    }
  }
  if (in_the_way.empty()) co_return false;

  auto blobs = co_await blobs_at(repo, *onto, *orig_head, in_the_way);
  if (!blobs) co_return std::unexpected(blobs.error());
  // Most are whole: their object ids, as git would store their bytes, in one run. A name
  // with a line break cannot be handed over a line at a time and is left as it is.
  std::erase_if(in_the_way, [](const std::string& path) { return path.find('\n') != std::string::npos; });
  runner::RunOptions hashing;
  hashing.input = std::string();
  for (const std::string& path : in_the_way) *hashing.input += path + "\n";
  std::vector<std::string> hash{"hash-object", "--no-filters", "--stdin-paths"};
  auto hashed = co_await repo.git(std::move(hash), std::move(hashing));
  if (!hashed) co_return std::unexpected(hashed.error());
  const auto ids = hashed->lines();
  bool cleared = false;
  for (std::size_t i = 0; i < in_the_way.size() && i < ids.size(); ++i) {
    const std::string& path = in_the_way[i];
    const fs::path file = repo.path / path;
    const auto& candidates = (*blobs)[path];
    std::error_code error;
    if (candidates.contains(ids[i])) {
      fs::remove(file, error);
      if (error) co_return std::unexpected(GitError::io(error));
      cleared = true;
      continue;
    }
    // A write cut short: the start of one of them.
    auto bytes = files::read_regular_file(file, kComparedFile, false);
    if (!bytes) continue;
    for (const std::string& blob : candidates) {
      std::vector<std::string> show{"cat-file", "blob", blob};
      auto content = co_await repo.git(std::move(show));
      if (!content) co_return std::unexpected(content.error());
      if (!content->stdout_.starts_with(*bytes)) continue;
      fs::remove(file, error);
      if (error) co_return std::unexpected(GitError::io(error));
      cleared = true;
      break;
    }
  }
  co_return cleared;
}

}  // namespace git::operations
