// One version of a file as a diff reads it: from a revision or the index (`git show`), or
// from the working tree in the form git would store it. Each read asks afresh and keeps nothing.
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

// One version of a file as its bytes, from which the lines are cut (text::split_lines:
// without their '\n'; a '\r' before it stays). Lines are compared as these bytes; only
// the texts that go into an answer are decoded.
struct SideText {
  std::string text;
  bool is_binary = false;  // a NUL among the first 8000 bytes
  bool present = false;    // git (or the disk) holds this version at all

  // Not empty and without a final '\n'.
  bool lacks_final_newline() const { return !is_binary && !text.empty() && text.back() != '\n'; }
};

// text::split_lines, each line a string of its own.
std::vector<std::string> owned_lines(std::string_view text);

// `git show <revision>:<path>`; a version git cannot show is an empty, non-binary side.
runtime::Task<Result<SideText>> revision_text(const Repository& repo, const std::string& revision,
                                              const std::string& path);

// The working-tree file, in the form git would store it (line ends converted as the
// attributes and configuration ask; see stored_form). An error only for a file too large
// to show: a missing or unreadable file, or anything but a regular file, has no lines. Nothing outside the root is read: a path through a
// symbolic-linked folder has no lines, and a symbolic link itself reads as its target
// text, as git records it.
runtime::Task<Result<SideText>> working_text(const Repository& repo, const std::string& path, bool test_binary);

// The working-tree file's own bytes, or nothing when there are none to read inside the
// root; an error only for a file too large to show.
Result<std::optional<std::string>> working_bytes(const std::filesystem::path& root, const std::string& path);

}  // namespace git::diff
