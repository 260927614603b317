// Recording and revising commits, co-author trailers, and adding patterns to the root's
// `.gitignore`. Free functions over a Repository built per call (the ignore file is read
// and written directly; no git runs for it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/repository.hpp"

namespace git::history {

// The message with a "Co-Authored-By:" trailer per non-blank co-author as its last
// paragraph; the message unchanged when there is none.
std::string with_co_authors(std::string_view message, const std::vector<std::string>& co_authors);

}  // namespace git::history

namespace git::commit {

runtime::Task<Result<void>> commit(const Repository& repo, std::string message, std::vector<std::string> co_authors);

// Replaces the most recent commit with what is staged and the new message.
runtime::Task<Result<void>> amend_commit(const Repository& repo, std::string message,
                                         std::vector<std::string> co_authors);

// The last commit's message without trailing white space; none without a commit or when
// the message is blank.
runtime::Task<Result<std::optional<std::string>>> last_commit_message(const Repository& repo);

// Moves the branch back one commit, keeping that commit's changes staged.
runtime::Task<Result<void>> undo_last_commit(const Repository& repo);

// Appends the trimmed pattern to `<root>/.gitignore` unless a line already says it.
// Keeps the file's bytes and line-ending style and replaces it atomically.
Result<void> ignore_path(const std::filesystem::path& root, std::string_view pattern);

}  // namespace git::commit
