// Working-tree files that a command reads or writes because a repository or a caller names
// them: read only when they are regular files of a bounded size, written only where a link
// keeps them inside the working tree, and replaced through a new file kept in the git
// directory, where git never lists it. Plain functions; nothing is kept between calls.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.hpp"
#include "git/repository.hpp"

namespace git::tree_files {

// The most a command reads of one file as text (a diff side, a file whose lines are staged).
inline constexpr std::size_t kTextLimit = std::size_t{256} << 20;

// The content of `file`, shown in errors as `shown`: "<shown> is not a regular file" for a
// FIFO, device or folder, "<shown> is too large to <purpose>" past `limit`, the system's
// text otherwise (ENOENT included, for callers that treat a missing file as empty).
Result<std::string> read_bounded(const std::filesystem::path& file, std::string_view shown, std::string_view purpose,
                                 std::size_t limit = kTextLimit, bool follow_links = true);

// The error read_bounded answers for `failure`.
GitError read_failure(const files::ReadFailure& failure, std::string_view shown, std::string_view purpose,
                      std::size_t limit);

// The size of the blob git holds at `name` ("<revision>:<path>", ":<path>" for the index),
// asked of `git cat-file --batch-check` so that a huge version is judged without being read;
// none when the name holds no blob.
runtime::Task<Result<std::optional<std::uint64_t>>> blob_size(const Repository& repo, std::string name);

// Whether a read failed only because the file does not exist.
bool is_missing(const GitError& error);

// Where a write to `target` (a file in the working tree of `root`) lands: `target` itself
// when it is no link, the file a link leads to when that stays inside the working tree
// (never inside the git directory), and a refusal, "<shown> is a symbolic link that leads
// outside the repository, so it was not changed", when it leads anywhere else.
Result<std::filesystem::path> write_destination(const std::filesystem::path& root, const std::filesystem::path& target,
                                                std::string_view shown);

// Replaces `target` atomically with `bytes` (see files::write_atomically), the new file
// made in the repository's git directory so that an interrupted write leaves nothing that
// `git status` shows or "stage all" commits.
Result<void> replace(const std::filesystem::path& root, const std::filesystem::path& target, std::string_view bytes,
                     std::optional<mode_t> mode = std::nullopt);

}  // namespace git::tree_files
