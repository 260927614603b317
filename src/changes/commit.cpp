#include "changes/commit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/text.hpp"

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

namespace {

GitError errno_error(int number) { return GitError::io(std::error_code(number, std::generic_category())); }

mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// Writes `bytes` to a new file beside `target` and renames it over `target`, so a reader
// never sees half a file and a failed write leaves the old one whole.
Result<void> replace_file(const fs::path& target, std::string_view bytes, std::optional<mode_t> mode) {
  std::string temporary = (target.parent_path() / (target.filename().string() + ".velmor-XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::unexpected(errno_error(errno));
  auto fail = [&](int number) -> Result<void> {
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(errno_error(number));
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, mode.value_or(0666 & ~process_umask())) != 0) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int number = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(errno_error(number));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int number = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(errno_error(number));
  }
  return {};
}

}  // namespace

runtime::Task<Result<void>> commit(const Repository& repo, std::string message, std::vector<std::string> co_authors) {
  std::vector<std::string> args{"commit", "-m", history::with_co_authors(message, co_authors)};
  auto out = co_await repo.git(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  co_return Result<void>{};
}

runtime::Task<Result<void>> amend_commit(const Repository& repo, std::string message,
                                         std::vector<std::string> co_authors) {
  std::vector<std::string> args{"commit", "--amend", "--message", history::with_co_authors(message, co_authors)};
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

Result<void> ignore_path(const fs::path& root, std::string_view pattern) {
  // One pattern is one line; a line break would smuggle in further rules.
  if (pattern.find_first_of("\r\n") != std::string_view::npos) {
    return std::unexpected(GitError::message("an ignore pattern cannot hold a line break"));
  }
  const std::string_view wanted = text::trim(pattern);

  fs::path target = root / ".gitignore";
  std::error_code error;
  // A linked .gitignore is updated where it lives; the link stays.
  if (fs::is_symlink(target, error)) {
    target = fs::weakly_canonical(target, error);
    if (error) return std::unexpected(GitError::io(error));
  }

  std::string bytes;
  std::optional<mode_t> mode;
  const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return std::unexpected(errno_error(errno));
  } else {
    struct stat info{};
    if (::fstat(fd, &info) == 0) mode = info.st_mode & 07777;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int number = errno;
        ::close(fd);
        return std::unexpected(errno_error(number));
      }
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }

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
  return replace_file(target, bytes, mode);
}

}  // namespace git::commit
