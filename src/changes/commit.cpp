#include "changes/commit.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"
#include "git/tree_files.hpp"

namespace git::history {

namespace {
std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}
}  // namespace

std::string with_co_authors(std::string_view message, const std::vector<std::string>& co_authors) {
  std::vector<std::string_view> named;
  for (const auto& co_author : co_authors) {
    const std::string_view trimmed = text::trim(co_author);
    if (!trimmed.empty()) named.push_back(trimmed);
  }
  if (named.empty()) return std::string(message);
  std::string out(trim_end(message));
  out += "\n\n";
  for (std::string_view co_author : named) {
    out += "Co-Authored-By: ";
    out += co_author;
    out += '\n';
  }
  return out;
}

}  // namespace git::history

namespace git::commit {

namespace fs = std::filesystem;

// --quiet: the summary git prints after a commit is a diff of the whole commit, which for a commit
// of twenty thousand new files took many times the commit itself, and nobody reads it here.
runtime::Task<Result<void>> commit(const Repository& repo, std::string message, std::vector<std::string> co_authors) {
  std::vector<std::string> args{"commit", "-m", history::with_co_authors(message, co_authors), "--quiet"};
  auto out = co_await repo.git(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  co_return Result<void>{};
}

runtime::Task<Result<void>> amend_commit(const Repository& repo, std::string message,
                                         std::vector<std::string> co_authors) {
  std::vector<std::string> args{"commit", "--amend", "--message", history::with_co_authors(message, co_authors), "--quiet"};
  auto out = co_await repo.git(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  co_return Result<void>{};
}

runtime::Task<Result<std::optional<std::string>>> last_commit_message(const Repository& repo) {
  // --no-show-signature: with log.showSignature set, git would print the signature check
  // into the text that an amend then saves as the message.
  std::vector<std::string> args{"log", "-1", "--no-show-signature", "--pretty=%B"};
  auto out = co_await repo.git_allowing_failure(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  if (out->code != 0) co_return std::optional<std::string>{};
  const std::string decoded = text::lossy(out->stdout_);
  const std::string_view trimmed = text::trim(decoded);
  if (trimmed.empty()) co_return std::optional<std::string>{};
  const std::size_t end = static_cast<std::size_t>(trimmed.data() - decoded.data()) + trimmed.size();
  co_return std::optional<std::string>(decoded.substr(0, end));
}

runtime::Task<Result<void>> undo_last_commit(const Repository& repo) {
  std::vector<std::string> args{"reset", "--soft", "HEAD~1"};
  auto out = co_await repo.git(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  co_return Result<void>{};
}

namespace {
// A .gitignore is read whole on the thread that serves every synchronous request: far
// beyond any real one, and small enough that reading it never stalls that thread.
constexpr std::size_t kIgnoreFileLimit = std::size_t{8} << 20;
}  // namespace

Result<void> ignore_path(const fs::path& root, std::string_view pattern) {
  // One pattern is one line; a line break would smuggle in further rules.
  if (pattern.find_first_of("\r\n") != std::string_view::npos) {
    return std::unexpected(GitError::message("an ignore pattern cannot hold a line break"));
  }
  const std::string_view wanted = text::trim(pattern);

  // git never reads a .gitignore that is a link; one that leads out of the working tree
  // (to ~/.gitconfig, say) would let a cloned repository choose which file gets written.
  auto target = tree_files::write_destination(root, root / ".gitignore", ".gitignore");
  if (!target) return std::unexpected(target.error());

  // The file keeps its permission bits; a new one gets those the umask leaves.
  std::optional<mode_t> mode;
  struct stat info{};
  if (::stat(target->c_str(), &info) == 0) mode = info.st_mode & 07777;
  auto read = tree_files::read_bounded(*target, ".gitignore", "add a pattern to", kIgnoreFileLimit);
  if (!read && !tree_files::is_missing(read.error())) return std::unexpected(read.error());
  std::string bytes = read ? std::move(*read) : std::string();

  // Lines are compared as they are; bytes that are not UTF-8 are kept, never replaced.
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    if (!line.empty() && line.back() == '\r' && end < bytes.size()) line.remove_suffix(1);
    if (text::trim(line) == wanted) return {};
    start = end + 1;
  }

  const std::size_t first_break = bytes.find('\n');
  const std::string_view ending =
      first_break != std::string::npos && first_break > 0 && bytes[first_break - 1] == '\r' ? "\r\n" : "\n";
  if (!bytes.empty() && bytes.back() != '\n') bytes += ending;
  bytes += wanted;
  bytes += ending;
  // Written beside and renamed over: a reader never sees half a file, and a failed write
  // leaves the old one whole.
  return tree_files::replace(root, *target, bytes, mode);
}

}  // namespace git::commit
