// A file's side-by-side diff between two of its versions (the index, the working tree, a
// revision), the two versions themselves, and everything the current branch changed since it
// left the trunk. Each call reads git afresh and keeps nothing; the file_diff command alone
// holds a diff's rows for a later call, when asked to.
#pragma once

#include <span>
#include <string>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "base/runtime.hpp"
#include "git/repository.hpp"
#include "changes/diff.hpp"
#include "changes/file_versions.hpp"
#include "changes/status.hpp"

namespace commands {

// The answer of the file-diff commands.
struct FileDiff {
  std::string path;  // as the caller gave it
  std::vector<git::diff::SideBySideRow> rows;
  // Row ranges that carry nothing worth reading, sent as ranges rather than filtered out
  // so the interface can show the whole file without asking again.
  std::vector<git::diff::RowRange> collapsed;
  // Reading a binary file as lines gives a replacement character per invalid byte, and
  // staging single lines of it would write the mangled text back: such a file has no rows.
  bool is_binary = false;
  // Which sides end without a newline. A change of nothing but the final newline leaves
  // every row unchanged; these let the pane say what changed.
  bool left_lacks_final_newline = false;
  bool right_lacks_final_newline = false;
};

// Whether each side of a file diff ends without a newline.
struct FinalNewlines {
  bool left_missing = false;
  bool right_missing = false;
};

// Rows, word marks and folding (context 3, minimum 8); a binary file gets none of them.
FileDiff build_file_diff(std::string path, std::span<const std::string> old_lines,
                         std::span<const std::string> new_lines, bool is_binary, FinalNewlines newlines = {});
// The same, taking the lines over: a long file's texts are then never copied.
FileDiff build_file_diff(std::string path, std::vector<std::string>&& old_lines,
                         std::vector<std::string>&& new_lines, bool is_binary, FinalNewlines newlines = {});

void to_json(nlohmann::ordered_json& out, const FileDiff& diff);
void to_json(nlohmann::ordered_json& out, FileDiff&& diff);

// The two versions a file diff compares, old first.
struct Versions {
  std::string path;
  git::diff::SideText old_side;
  git::diff::SideText new_side;

  bool is_binary() const { return old_side.is_binary || new_side.is_binary; }
  FinalNewlines final_newlines() const {
    if (is_binary()) return {};
    return {old_side.lacks_final_newline(), new_side.lacks_final_newline()};
  }
};

// The versions each file-diff command compares; a path or revision git could take for an
// option is refused before git is asked.
runtime::Task<git::Result<Versions>> file_diff_versions(const git::Repository& repo, std::string path, bool staged);
runtime::Task<git::Result<Versions>> file_diff_between_versions(const git::Repository& repo, std::string path,
                                                                std::string old_revision, std::string new_revision);
runtime::Task<git::Result<Versions>> commit_file_diff_versions(const git::Repository& repo, std::string path,
                                                               std::string hash);
runtime::Task<git::Result<Versions>> branch_file_diff_versions(const git::Repository& repo, std::string path,
                                                               std::string base);

// Everything this branch has done, and where it started doing it.
struct BranchChanges {
  std::string base;  // the fork point, or "HEAD" when there is none
  std::vector<git::status::FileStatus> files;
  std::string trunk;  // origin/<trunk> where that exists, else the trunk as given
  bool is_in_trunk = false;
};

void to_json(nlohmann::ordered_json& out, const BranchChanges& changes);

runtime::Task<git::Result<FileDiff>> file_diff(const git::Repository& repo, std::string path, bool staged);
runtime::Task<git::Result<FileDiff>> file_diff_between(const git::Repository& repo, std::string path,
                                                       std::string old_revision, std::string new_revision);
runtime::Task<git::Result<FileDiff>> commit_file_diff(const git::Repository& repo, std::string path,
                                                      std::string hash);
runtime::Task<git::Result<FileDiff>> branch_file_diff(const git::Repository& repo, std::string path,
                                                      std::string base);
runtime::Task<git::Result<BranchChanges>> branch_changes(const git::Repository& repo, std::string trunk);

}  // namespace commands
