#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <fstream>

#include "base/huge_pages.hpp"

namespace files {
namespace {

// Past this a buffer is a large one.
constexpr std::size_t kLargeBuffer = 1024 * 1024;

// The process's umask, read without changing it: umask() can only be read by setting it,
// which races with every other thread creating a file.
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

}  // namespace

ScopedFd& ScopedFd::operator=(ScopedFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void ScopedFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::error_code ScopedFd::close() {
  if (fd_ < 0) return {};
  // Linux closes the descriptor even when close() fails, EINTR included: never retried.
  const int failed = ::close(std::exchange(fd_, -1));
  return failed != 0 ? last_error() : std::error_code();
}

std::error_code os_error(int number) { return {number, std::generic_category()}; }

std::error_code last_error() { return os_error(errno); }

std::string error_text(std::error_code error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

ssize_t read_some(int fd, std::string& into) {
  if (into.capacity() - into.size() < kReadRoom) {
    // An output that outgrows its first read's room is most often a file's bytes: it goes
    // straight to room for a long file, rather than doubling through copies of itself.
    const bool grown = into.capacity() >= kReadRoom;
    const bool large = into.capacity() >= kLargeBuffer;
    const std::size_t wanted = large ? into.capacity() * 8 : grown ? kLargeBuffer * 4 : into.capacity() * 2;
    into.reserve(std::max(wanted, into.size() + kReadRoom));
    if (into.capacity() >= kLargeBuffer) memory::advise_huge_pages(into);
  }
  const std::size_t used = into.size();
  ssize_t got = 0;
  into.resize_and_overwrite(into.capacity(), [&](char* data, std::size_t room) {
    got = ::read(fd, data + used, room - used);
    return used + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
  });
  return got;
}

std::error_code read_all(int fd, std::string& into) {
  for (;;) {
    const ssize_t got = read_some(fd, into);
    if (got == 0) return {};
    if (got < 0 && errno != EINTR) return last_error();
  }
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(last_error());
  std::string bytes;
  struct stat info {};
  // The size and a read's room beyond it: the read that finds the end then needs no growth.
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
    bytes.reserve(static_cast<std::size_t>(info.st_size) + kReadRoom);
  }
  if (const std::error_code error = read_all(fd.get(), bytes)) return std::unexpected(error);
  return bytes;
}

std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, std::size_t limit,
                                                          bool follow_links) {
  using Kind = ReadFailure::Kind;
  // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one for ever.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
  ScopedFd fd(::open(path.c_str(), flags));
  if (!fd) return std::unexpected(ReadFailure{Kind::system, last_error()});
  // Decided on the open descriptor, so a name swapped after a look-up changes nothing.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(ReadFailure{Kind::system, last_error()});
  if (!S_ISREG(info.st_mode)) return std::unexpected(ReadFailure{Kind::not_regular, {}});
  if (static_cast<std::uintmax_t>(info.st_size) > limit) return std::unexpected(ReadFailure{Kind::too_large, {}});
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size) + kReadRoom);
  for (;;) {
    const ssize_t got = read_some(fd.get(), bytes);
    if (got == 0) return bytes;
    if (got < 0 && errno != EINTR) return std::unexpected(ReadFailure{Kind::system, last_error()});
    // A file that grows while it is read is held to the same bound.
    if (bytes.size() > limit) return std::unexpected(ReadFailure{Kind::too_large, {}});
  }
}

namespace {

// Files of an earlier write that never finished: a live write renames or removes its own
// within moments, so anything older than this was left by a process that died.
constexpr auto kStaleAfter = std::chrono::minutes(10);

void remove_stale_temporaries(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) return;
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kTemporaryPrefix) || name.size() != kTemporaryPrefix.size() + 6) continue;
    std::error_code ignored;
    if (!it->is_regular_file(ignored)) continue;
    const auto written = it->last_write_time(ignored);
    if (!ignored && now - written > kStaleAfter) std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace

std::error_code write_atomically_via(const std::filesystem::path& target, const std::filesystem::path& staging,
                                     std::string_view bytes, std::optional<mode_t> mode) {
  remove_stale_temporaries(staging);
  // Named without the target's own name, which may already be as long as a name can be.
  std::string temporary = (staging / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
  // O_EXCL (which mkostemp uses) never opens through a link planted at the name.
  ScopedFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return last_error();
  std::error_code error = write_all(fd.get(), bytes);
  if (!error && ::fchmod(fd.get(), mode.value_or(0666 & ~process_umask())) != 0) error = last_error();
  // On the disk before the rename: after a crash the name holds the old bytes or the new.
  if (!error && ::fsync(fd.get()) != 0) error = last_error();
  if (const std::error_code closed = fd.close(); !error) error = closed;
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = last_error();
  if (error) ::unlink(temporary.c_str());
  // A staging folder on another file system cannot be renamed from: write beside instead.
  if (error == std::errc::cross_device_link && staging != target.parent_path()) {
    return write_atomically_via(target, target.parent_path(), bytes, mode);
  }
  return error;
}

std::error_code write_atomically(const std::filesystem::path& target, std::string_view bytes,
                                 std::optional<mode_t> mode) {
  return write_atomically_via(target, target.parent_path(), bytes, mode);
}

std::expected<TemporaryFile, std::error_code> TemporaryFile::holding(std::string_view stem, std::string_view suffix,
                                                                     std::string_view bytes) {
  std::error_code error;
  const auto folder = std::filesystem::temp_directory_path(error);
  if (error) return std::unexpected(error);
  std::string name = (folder / (std::string(stem) + "XXXXXX" + std::string(suffix))).string();
  // O_EXCL (which mkostemps uses) with mode 0600: never through a link, never for others.
  ScopedFd fd(::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
  if (!fd) return std::unexpected(last_error());
  TemporaryFile file(std::move(name));  // from here on the file goes away on every road out
  if (const std::error_code failed = write_all(fd.get(), bytes)) return std::unexpected(failed);
  if (const std::error_code failed = fd.close()) return std::unexpected(failed);
  return file;
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TemporaryFile::~TemporaryFile() {
  // A file already gone is no failure here.
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace files
