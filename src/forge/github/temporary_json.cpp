#include "forge/github/temporary_json.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

namespace github::client {
namespace {

git::GitError errno_error(int number) { return git::GitError::io(std::error_code(number, std::generic_category())); }

}  // namespace

std::atomic<std::uint64_t> TemporaryJson::NEXT{0};

git::Result<TemporaryJson> TemporaryJson::holding(const nlohmann::ordered_json& value) {
  const std::uint64_t number = NEXT.fetch_add(1);
  std::error_code error;
  const auto folder = std::filesystem::temp_directory_path(error);
  if (error) return std::unexpected(git::GitError::io(error));
  std::string name = (folder / ("velmor-review-" + std::to_string(::getpid()) + "-" + std::to_string(number) +
                                "-XXXXXX.json"))
                         .string();
  // mkstemps: a fresh name, opened exclusively with mode 0600.
  const int fd = ::mkstemps(name.data(), 5);
  if (fd < 0) return std::unexpected(errno_error(errno));
  TemporaryJson file(name);  // from here on the file goes away on every road out
  const std::string body = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::size_t written = 0;
  while (written < body.size()) {
    const ssize_t n = ::write(fd, body.data() + written, body.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      return std::unexpected(errno_error(saved));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(errno_error(errno));
  return file;
}

TemporaryJson::TemporaryJson(TemporaryJson&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TemporaryJson& TemporaryJson::operator=(TemporaryJson&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TemporaryJson::~TemporaryJson() {
  // A file already gone is no failure here.
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace github::client
