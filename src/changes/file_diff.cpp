// File diffs as records: their two versions read from git, their rows, and the branch's changes.
#include "changes/file_diff.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>

#include "changes/changed_files.hpp"
#include "git/arguments.hpp"

namespace commands {

using git::GitError;
using git::Repository;
using git::Result;
using git::diff::SideText;

namespace {

// Both build_file_diff overloads end here. An lvalue span deduces Lines as a reference, so
// forwarding leaves the caller's strings alone; an rvalue vector deduces Lines as the vector
// itself, so forwarding hands its strings over. Both sides must have the same type, since one
// parameter stands for both.
template <typename Lines>
FileDiff file_diff_of(std::string path, Lines&& old_lines, Lines&& new_lines, bool is_binary, FinalNewlines newlines) {
  FileDiff diff;
  diff.path = std::move(path);
  diff.is_binary = is_binary;
  // A binary file keeps only its path and the flag: rows, folds and newline marks stay at their
  // defaults, whatever the caller passed for them.
  if (is_binary) return diff;
  diff.left_lacks_final_newline = newlines.left_missing;
  diff.right_lacks_final_newline = newlines.right_missing;
  diff.rows = git::diff::side_by_side_rows(std::forward<Lines>(old_lines), std::forward<Lines>(new_lines));
  git::diff::add_word_level_emphasis(diff.rows);
  // One flag per row, at the same index, so the ranges found from the flags are positions in
  // diff.rows. Row kinds Unchanged, changed, Unchanged give false, true, false.
  std::vector<bool> changed(diff.rows.size());
  for (std::size_t i = 0; i < diff.rows.size(); ++i) {
    changed[i] = diff.rows[i].kind != git::diff::RowKind::Unchanged;
  }
  diff.collapsed = git::diff::collapsible_ranges(changed, 3, 8);
  return diff;
}

// Serves both to_json overloads. For a const FileDiff& the parameter is an lvalue reference and
// each row is serialised by copy; for a FileDiff&& the rows are moved from, leaving the caller's
// diff with spent rows. The path is copied in both cases.
template <typename Diff>
void file_diff_json(nlohmann::ordered_json& out, Diff&& diff) {
  out = nlohmann::ordered_json::object();
  // Reserved up front: growing an object copies its entries (their keys are const), and
  // one of them is the whole list of rows.
  out.get_ref<nlohmann::ordered_json::object_t&>().reserve(6);
  // The six reserved entries match the six keys written from here on; a seventh key needs the
  // number raised, or the object grows and copies the rows after all.
  out["path"] = diff.path;
  auto& rows = out["rows"] = nlohmann::ordered_json::array();
  rows.template get_ref<nlohmann::ordered_json::array_t&>().reserve(diff.rows.size());
  for (auto& row : diff.rows) {
    // The element is created in the array first and filled in place, so no finished row has to be
    // moved into it.
    nlohmann::ordered_json& json = rows.emplace_back();
    if constexpr (std::is_rvalue_reference_v<Diff&&>) {
      git::diff::to_json(json, std::move(row));
    } else {
      git::diff::to_json(json, row);
    }
  }
  auto& collapsed = out["collapsed"] = nlohmann::ordered_json::array();
  // Two numbers in braces become a nested array, so a range from 4 to 16 is sent as [4,16].
  for (const auto& [start, end] : diff.collapsed) collapsed.push_back({start, end});
  out["isBinary"] = diff.is_binary;
  out["leftLacksFinalNewline"] = diff.left_lacks_final_newline;
  out["rightLacksFinalNewline"] = diff.right_lacks_final_newline;
}

}  // namespace

FileDiff build_file_diff(std::string path, std::span<const std::string> old_lines,
                         std::span<const std::string> new_lines, bool is_binary, FinalNewlines newlines) {
  return file_diff_of(std::move(path), old_lines, new_lines, is_binary, newlines);
}

FileDiff build_file_diff(std::string path, std::vector<std::string>&& old_lines,
                         std::vector<std::string>&& new_lines, bool is_binary, FinalNewlines newlines) {
  return file_diff_of(std::move(path), std::move(old_lines), std::move(new_lines), is_binary, newlines);
}

void to_json(nlohmann::ordered_json& out, const FileDiff& diff) { file_diff_json(out, diff); }
void to_json(nlohmann::ordered_json& out, FileDiff&& diff) { file_diff_json(out, std::move(diff)); }

namespace {

// Returns the first refusal, the path's before the revisions', or nothing when git may be asked.
// The pointers spare copying the strings and must not be null; an empty list checks the path
// alone.
std::optional<GitError> refuse(const std::string& path, std::initializer_list<const std::string*> revisions) {
  if (auto refused = git::arguments::refuse_unsafe_path(path)) return refused;
  for (const std::string* revision : revisions) {
    if (auto refused = git::arguments::refuse_option_like(*revision)) return refused;
  }
  return std::nullopt;
}

using FileList = runtime::Task<Result<std::vector<git::status::FileStatus>>>;
// The changed-file list of the same comparison, which knows the renames; asked only when
// the old side has nothing at the new path.
using ListFiles = std::function<FileList()>;

// The old side as read at `path`, or, when it has nothing there and the comparison's file list
// says `path` was renamed, the file at its old path, so a rename shows only its edits.
runtime::Task<Result<SideText>> renamed_from(const Repository& repo, const std::string& revision,
                                             const std::string& path, const ListFiles& list_files, SideText side) {
  // The cheap cases come first: a side that was found, or a comparison given no list, costs no
  // further run of git.
  if (side.present || !list_files) co_return side;
  // A list that cannot be read only means no rename is known.
  auto files = co_await list_files();
  if (!files) co_return side;
  for (const auto& file : *files) {
    // For `b.txt` renamed from `a.txt`, a request for `b.txt` gets past both checks and reads
    // `a.txt` at the old revision. An entry with an original path but another kind of change is
    // passed over, so its old side stays empty.
    if (file.path != path || !file.original_path) continue;
    if (file.index_change != git::status::ChangeKind::Renamed) continue;
    co_return co_await git::diff::revision_text(repo, revision, *file.original_path);
  }
  co_return side;
}

runtime::Task<Result<SideText>> old_text(const Repository& repo, const std::string& revision, const std::string& path,
                                         const ListFiles& list_files) {
  auto side = co_await git::diff::revision_text(repo, revision, path);
  if (!side) co_return side;
  co_return co_await renamed_from(repo, revision, path, list_files, std::move(*side));
}

// Two revision sides, named to git in one run.
runtime::Task<Result<Versions>> between(const Repository& repo, std::string path, std::string old_revision,
                                        std::string new_revision, ListFiles list_files = {}) {
  // The order fixes the indices below: 0 is the old side, 1 the new. With old "HEAD", new "" and
  // path `a.txt`, the names asked for are `HEAD:a.txt` and `:a.txt`, the second being the index
  // entry. The strings are copied because the rename lookup still needs them.
  std::vector<std::pair<std::string, std::string>> versions{{old_revision, path}, {new_revision, path}};
  auto sides = co_await git::diff::revision_texts(repo, std::move(versions));
  if (!sides) co_return std::unexpected(sides.error());
  auto old_side = co_await renamed_from(repo, old_revision, path, list_files, std::move((*sides)[0]));
  if (!old_side) co_return std::unexpected(old_side.error());
  co_return Versions{std::move(path), std::move(*old_side), std::move((*sides)[1])};
}

// A revision side against the working-tree file.
runtime::Task<Result<Versions>> against_disk(const Repository& repo, std::string path, std::string revision,
                                             ListFiles list_files = {}) {
  auto old_side = co_await old_text(repo, revision, path, list_files);
  if (!old_side) co_return std::unexpected(old_side.error());
  // The old side has to be read first: once it is binary the pair counts as binary, so testing the
  // disk file and converting its line endings would be wasted work.
  auto new_side = co_await git::diff::working_text(repo, path, !old_side->is_binary);
  if (!new_side) co_return std::unexpected(new_side.error());
  co_return Versions{std::move(path), std::move(*old_side), std::move(*new_side)};
}

}  // namespace

// Staged compares HEAD with the index; unstaged compares the index, named by the empty revision,
// with the file on disk, and looks up no renames. The task keeps a reference to repo, which must
// outlive it.
runtime::Task<Result<Versions>> file_diff_versions(const Repository& repo, std::string path, bool staged) {
  if (auto refused = refuse(path, {})) co_return std::unexpected(*refused);
  if (staged) {
    // The status lists a staged rename as one path; its file list is the index against HEAD.
    auto staged_files = [&repo] { return git::history::changed_files_staged(repo); };
    co_return co_await between(repo, std::move(path), "HEAD", "", staged_files);
  }
  co_return co_await against_disk(repo, std::move(path), "");
}

runtime::Task<Result<Versions>> file_diff_between_versions(const Repository& repo, std::string path,
                                                           std::string old_revision, std::string new_revision) {
  if (auto refused = refuse(path, {&old_revision, &new_revision})) co_return std::unexpected(*refused);
  // Left empty, this tells renamed_from to skip the rename lookup.
  ListFiles files;
  // An empty revision names the index, which no revision list describes.
  if (!old_revision.empty() && !new_revision.empty()) {
    // The revisions are captured by copy because the originals are moved into between() while this
    // callback is still to be called.
    files = [&repo, old_revision, new_revision] {
      return git::history::changed_files_between(repo, old_revision, new_revision);
    };
  }
  co_return co_await between(repo, std::move(path), std::move(old_revision), std::move(new_revision), files);
}

runtime::Task<Result<Versions>> commit_file_diff_versions(const Repository& repo, std::string path,
                                                          std::string hash) {
  if (auto refused = refuse(path, {&hash})) co_return std::unexpected(*refused);
  // A root commit has no parent: its side is empty, which shows every line as added.
  std::string parent = hash + "^";
  auto files = [&repo, hash] { return git::history::changed_files_in_commit(repo, hash); };
  co_return co_await between(repo, std::move(path), std::move(parent), std::move(hash), files);
}

// The new side is the file on disk, so the diff covers committed, staged and unstaged edits since
// base together.
runtime::Task<Result<Versions>> branch_file_diff_versions(const Repository& repo, std::string path,
                                                          std::string base) {
  if (auto refused = refuse(path, {&base})) co_return std::unexpected(*refused);
  auto files = [&repo, base] { return git::history::changed_files_since(repo, base); };
  co_return co_await against_disk(repo, std::move(path), std::move(base), files);
}

namespace {

FileDiff file_diff_of(Versions versions) {
  const bool binary = versions.is_binary();
  const FinalNewlines newlines = versions.final_newlines();
  // owned_lines returns fresh vectors, which selects the overload that takes the lines over.
  return build_file_diff(std::move(versions.path), git::diff::owned_lines(versions.old_side.bytes()),
                         git::diff::owned_lines(versions.new_side.bytes()), binary, newlines);
}

// Passes a failed read on unchanged, so the four commands below differ only in which versions they
// ask for.
Result<FileDiff> built(Result<Versions> versions) {
  if (!versions) return std::unexpected(versions.error());
  return file_diff_of(std::move(*versions));
}

}  // namespace

runtime::Task<Result<FileDiff>> file_diff(const Repository& repo, std::string path, bool staged) {
  co_return built(co_await file_diff_versions(repo, std::move(path), staged));
}

runtime::Task<Result<FileDiff>> file_diff_between(const Repository& repo, std::string path,
                                                  std::string old_revision, std::string new_revision) {
  co_return built(
      co_await file_diff_between_versions(repo, std::move(path), std::move(old_revision), std::move(new_revision)));
}

runtime::Task<Result<FileDiff>> commit_file_diff(const Repository& repo, std::string path, std::string hash) {
  co_return built(co_await commit_file_diff_versions(repo, std::move(path), std::move(hash)));
}

runtime::Task<Result<FileDiff>> branch_file_diff(const Repository& repo, std::string path, std::string base) {
  co_return built(co_await branch_file_diff_versions(repo, std::move(path), std::move(base)));
}

runtime::Task<Result<BranchChanges>> branch_changes(const Repository& repo, std::string trunk) {
  if (auto refused = git::arguments::refuse_option_like(trunk)) co_return std::unexpected(*refused);

  // Only `origin` is tried; a run that cannot be made just falls back to the trunk as given.
  std::string ref = "origin/" + trunk;
  std::vector<std::string> verify{"rev-parse", "--verify", "--quiet", "--end-of-options", ref};
  auto verified = co_await repo.git_allowing_failure(std::move(verify));
  // For trunk `main` this leaves `origin/main` when it resolves, else `main`.
  if (!verified || verified->code != 0) ref = trunk;

  std::vector<std::string> fork{"merge-base", "--end-of-options", ref, "HEAD"};
  auto fork_point = co_await repo.git_allowing_failure(std::move(fork));
  // Failing to run git is an error here, but a non-zero exit, as when the histories share no
  // commit, only leaves base empty. It then becomes HEAD, and the list holds just the uncommitted
  // changes.
  if (!fork_point) co_return std::unexpected(fork_point.error());
  std::string base = fork_point->code == 0 ? fork_point->text() : std::string();
  if (base.empty()) base = "HEAD";

  auto files = co_await git::history::changed_files_since(repo, base);
  if (!files) co_return std::unexpected(files.error());

  // Compares the tracked files on disk with the trunk's tip by content, not history, so a branch
  // squashed into the trunk still counts as in it when the contents match. Exit code 0 means no
  // difference; any other code reads as not in the trunk. The closing `--` keeps ref from being
  // taken for a path.
  std::vector<std::string> quiet{"diff", "--quiet", "--end-of-options", ref, "--"};
  auto same = co_await repo.git_allowing_failure(std::move(quiet));
  if (!same) co_return std::unexpected(same.error());

  co_return BranchChanges{std::move(base), std::move(*files), std::move(ref), same->code == 0};
}

void to_json(nlohmann::ordered_json& out, const BranchChanges& changes) {
  out = nlohmann::ordered_json::object();
  // Growing an object copies its entries, the file list among them.
  out.get_ref<nlohmann::ordered_json::object_t&>().reserve(4);
  // Four keys for the four reserved entries; raise the two together.
  out["base"] = changes.base;
  out["files"] = changes.files;
  out["trunk"] = changes.trunk;
  out["isInTrunk"] = changes.is_in_trunk;
}

}  // namespace commands
