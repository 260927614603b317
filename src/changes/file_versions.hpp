// The diff commands: a file's side-by-side diff between two of its versions (the index,
// the working tree, a revision), the files one commit changed, and everything the current
// branch changed since it left the trunk. Each call reads git afresh and keeps nothing.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "changes/diff.hpp"
#include "git/repository.hpp"
#include "changes/status.hpp"

namespace git::diff {

// One version of a file: its lines (without their '\n'; a '\r' before it stays) and
// whether it is binary (a NUL among its first 8000 bytes).
struct Side {
  std::vector<std::string> lines;
  bool is_binary = false;
};

// One version as text: valid UTF-8 whose lines (text::split_lines) are the side's lines.
struct SideText {
  std::string text;
  bool is_binary = false;
};

// text::split_lines, each line a string of its own.
std::vector<std::string> owned_lines(std::string_view text);

// `git show <revision>:<path>`; a version git cannot show is an empty, non-binary side.
runtime::Task<Result<Side>> revision_side(const Repository& repo, const std::string& revision,
                                          const std::string& path);

// The same versions as their text, from which the lines are cut.
runtime::Task<Result<SideText>> revision_text(const Repository& repo, const std::string& revision,
                                              const std::string& path);
// The working-tree file as text; an error only when it is too large to show.
Result<SideText> working_text(const std::filesystem::path& root, const std::string& path, bool test_binary);

// The working-tree file. Never an error: a missing, unreadable or non-UTF-8 file has no
// lines. Nothing outside the root is read: a path through a symbolic-linked folder has
// no lines, and a symbolic link itself reads as its target text, as git records it.
Side working_side(const std::filesystem::path& root, const std::string& path, bool test_binary);

}  // namespace git::diff
