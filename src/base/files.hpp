// Files and descriptors at the system's level: a descriptor closed when it goes out of
// scope, writes and reads that survive signals and short transfers, a file replaced
// atomically, and errno as an error code and as the text the interface shows.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace files {

// Owns one descriptor and closes it when it goes, unless released first.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept;
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now, ignoring the outcome (for a descriptor only read from).
  void reset();
  // Closes now and answers the error close reported: after a write, a late failure of the
  // write itself (a full disk on a network file system) shows only here.
  std::error_code close();
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// An errno value as an error code, and the current errno as one.
std::error_code os_error(int number);
std::error_code last_error();

// A system error as the interface shows it: the description, then "(os error N)".
std::string error_text(std::error_code error);

// Writes every byte, resuming after an interrupting signal or a short write.
std::error_code write_all(int fd, std::string_view bytes);

// The room a read is given at the least: a full pipe's worth.
inline constexpr std::size_t kReadRoom = 64 * 1024;

// One read straight into the string's spare room, no buffer in between, after making
// kReadRoom of room where less is left. Once past its first room the buffer grows to
// 4 MiB and then eightfold, advised onto huge pages: every growth copies all that was
// read, while room reserved and never written costs nothing. Answers the bytes read, 0 at
// the end, or -1 with errno set.
ssize_t read_some(int fd, std::string& into);

// Appends everything up to the end of `fd` to `into`, resuming after an interrupting
// signal; on an error what was read so far stays in `into`.
std::error_code read_all(int fd, std::string& into);

// The whole content of the file at `path` (followed if it is a link), read with one
// allocation when its size is known up front.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Why a bounded read gave nothing: the system's error, or a file it refused to read.
struct ReadFailure {
  enum class Kind { system, not_regular, too_large };
  Kind kind = Kind::system;
  std::error_code error;  // set for Kind::system
};

// The content of the regular file at `path`, at most `limit` bytes. Anything else (a FIFO,
// a device such as /dev/zero, a folder) is refused without reading: the open never waits
// for a writer and nothing grows past the limit. With `follow_links` false a link at the
// name itself is refused as well (ELOOP).
std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, std::size_t limit,
                                                          bool follow_links = true);

// Replaces `target` with `bytes` so that a reader finds the old file or the new one, never
// a part: the bytes go to a new file beside it (created exclusively, so never through a
// link), reach the disk, and the file is renamed over `target`; a link at `target` is
// itself replaced, never the file it points to. The new file gets `mode`, or without it
// the bits a newly created file gets under the umask. On failure the old file is as it
// was and nothing is left beside it.
std::error_code write_atomically(const std::filesystem::path& target, std::string_view bytes,
                                 std::optional<mode_t> mode = std::nullopt);

// As above, with the new file made in `staging` (a folder on the same file system, such
// as the repository's git directory, where nobody lists or commits it) instead of beside
// the target. Files left there by a write that was killed halfway are removed first.
std::error_code write_atomically_via(const std::filesystem::path& target, const std::filesystem::path& staging,
                                     std::string_view bytes, std::optional<mode_t> mode = std::nullopt);

// The name prefix of write_atomically's new files; one with this prefix left by a process
// that died is never anything but rubbish.
inline constexpr std::string_view kTemporaryPrefix = ".velmor-";

// A file of one's own in the system temporary folder for a child process to read (a patch,
// a request body): created exclusively, readable by this user only, named
// "<stem>XXXXXX<suffix>" with the Xs made unique, and removed when the object goes, whatever
// happened in between. Move-only.
class TemporaryFile {
 public:
  // The file holding `bytes`; none is left behind on failure.
  static std::expected<TemporaryFile, std::error_code> holding(std::string_view stem, std::string_view suffix,
                                                              std::string_view bytes);

  TemporaryFile(TemporaryFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::string& path() const { return path_; }

 private:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace files
