// How each path stands in the index and the working tree: the `FileStatus` record, its two
// enumerations, the readers of `git status --porcelain=v2 -z` and `--name-status -z`
// output (pure), and the two status reads of a repository. Records are plain values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "git/runner.hpp"

namespace git {
class Repository;
}

namespace git::status {

// How one side of a path changed.
enum class ChangeKind {
  Unmodified,
  Modified,
  Added,
  Deleted,
  Renamed,
  Copied,
  TypeChanged,
  Unmerged,
  Untracked,
  Ignored,
};

// Which sides of a conflicted path added, modified or deleted it.
enum class ConflictKind {
  BothModified,
  BothAdded,
  BothDeleted,
  AddedByUs,
  AddedByThem,
  DeletedByUs,
  DeletedByThem,
};

// One path and how it changed. `path` is relative to the root with '/' separators, exactly
// as git printed it (never quoted).
struct FileStatus {
  std::string path;
  std::optional<std::string> original_path;  // renames and copies only
  ChangeKind index_change = ChangeKind::Unmodified;
  ChangeKind worktree_change = ChangeKind::Unmodified;
  std::optional<ConflictKind> conflict;  // set exactly on unmerged paths

  bool operator==(const FileStatus&) const = default;
};

// The camelCase wire names ("typeChanged", "bothModified", ...).
std::string_view wire_name(ChangeKind kind);
std::string_view wire_name(ConflictKind kind);

// Reads the NUL-separated pieces of `git status --porcelain=v2 -z` output, in git's order.
// Fails with GitError::UnexpectedOutput on the first record it cannot read.
Result<std::vector<FileStatus>> parse(const std::vector<std::string>& pieces);

// The same, from the output as git wrote it (bytes that are not UTF-8 read lossily), without
// a copy of it cut into pieces: a status of a hundred thousand paths is read once.
Result<std::vector<FileStatus>> parse_output(std::string_view output);

// Field `n` of a space-separated record, holding the rest of the record (spaces included).
Result<std::string> path_from_record(std::string_view record, std::size_t n);

// The X and Y characters of a record (each one whole UTF-8 character).
Result<std::pair<std::string, std::string>> change_characters(std::string_view record);

// `git status --porcelain=v2 -z --untracked-files=all` in the root, parsed.
runtime::Task<Result<std::vector<FileStatus>>> status(const Repository& repo);

// The number of entries `git status --porcelain --untracked-files=normal` prints (an
// untracked folder counts once).
runtime::Task<Result<std::size_t>> count_uncommitted_changes(const Repository& repo);

// JSON forms: camelCase keys in field order, every key present (null for an absent
// optional), enumerations as their wire strings.
void to_json(nlohmann::ordered_json& out, ChangeKind kind);
void to_json(nlohmann::ordered_json& out, ConflictKind kind);
void to_json(nlohmann::ordered_json& out, const FileStatus& status);

}  // namespace git::status

namespace git::history {

// Reads the NUL-separated pieces of `git diff --name-status -z` (or `diff-tree`) output.
// Never fails: a malformed tail ends the list.
std::vector<status::FileStatus> parse_name_status(const std::vector<std::string>& pieces);

}  // namespace git::history
