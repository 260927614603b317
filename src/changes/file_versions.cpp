#include "changes/file_versions.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "changes/changed_files.hpp"
#include "base/text.hpp"

namespace git::diff {

namespace fs = std::filesystem;

bool looks_binary(std::string_view bytes) {
  return std::memchr(bytes.data(), '\0', std::min<std::size_t>(bytes.size(), 8000)) != nullptr;
}

std::optional<GitError> refuse_unsafe_path(const std::string& path) {
  bool unsafe = path.empty() || path.starts_with('/');
  for (std::size_t start = 0; !unsafe && start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    unsafe = std::string_view(path).substr(start, end - start) == "..";
    start = end + 1;
  }
  if (!unsafe) return std::nullopt;
  return GitError::message("\"" + path + "\" is not a path inside the repository");
}

std::vector<std::string_view> split_lines(std::string_view text) {
  // Counted first: a long file's list then never grows.
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  std::vector<std::string_view> lines;
  lines.reserve(feeds + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  return lines;
}

std::vector<std::string> owned_lines(std::string_view text) {
  const auto views = split_lines(text);
  return {views.begin(), views.end()};
}

namespace {

// UTF-8 validity with a quick answer for plain ASCII, which most source files are.
bool is_text(std::string_view bytes) {
  unsigned char high = 0;
  for (const char c : bytes) high |= static_cast<unsigned char>(c);  // no early exit: vectorised
  return (high & 0x80) == 0 || text::is_utf8(bytes);
}

}  // namespace

runtime::Task<Result<SideText>> revision_text(const Repository& repo, const std::string& revision,
                                              const std::string& path) {
  std::vector<std::string> args{"show", "--end-of-options", revision + ":" + path};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  // The version may simply not exist (an added or deleted file, no commit yet, no index
  // entry): that side is empty, not an error.
  if (output->code != 0) co_return SideText{};
  SideText side;
  side.is_binary = looks_binary(output->stdout_);
  // Valid text is kept as it is; anything else is decoded with replacements.
  side.text = is_text(output->stdout_) ? std::move(output->stdout_) : text::lossy(output->stdout_);
  co_return side;
}

runtime::Task<Result<Side>> revision_side(const Repository& repo, const std::string& revision,
                                          const std::string& path) {
  auto side = co_await revision_text(repo, revision, path);
  if (!side) co_return std::unexpected(side.error());
  co_return Side{owned_lines(side->text), side->is_binary};
}

namespace {

// The bytes git would record for the working-tree file, or nothing when there are none
// to read inside the root.
std::optional<std::string> working_bytes(const fs::path& root, const std::string& path) {
  std::error_code error;
  fs::path at = root;
  const fs::path relative(path);
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (part->empty() || *part == ".") continue;
    at /= *part;
    const auto status = fs::symlink_status(at, error);
    if (error) return std::nullopt;
    if (!fs::is_symlink(status)) continue;
    // git never looks through a linked folder, and a link's content is its target text.
    if (std::next(part) != relative.end()) return std::nullopt;
    auto target = fs::read_symlink(at, error);
    if (error) return std::nullopt;
    return target.string();
  }
  // Anything but a plain file (a folder, a pipe that would block the read) has no text.
  if (!fs::is_regular_file(fs::symlink_status(at, error)) || error) return std::nullopt;
  std::ifstream in(at, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  const auto size = fs::file_size(at, error);
  if (!error) {
    // Straight into the text: a long file is read with no buffer in between.
    bytes.resize_and_overwrite(static_cast<std::size_t>(size), [&](char* data, std::size_t room) {
      in.read(data, static_cast<std::streamsize>(room));
      return static_cast<std::size_t>(in.gcount());
    });
  }
  // Whatever the file grew by since its size was taken.
  char buffer[1 << 16];
  while (in && (in.read(buffer, sizeof buffer) || in.gcount() > 0)) bytes.append(buffer, std::size_t(in.gcount()));
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

SideText working_text(const fs::path& root, const std::string& path, bool test_binary) {
  SideText side;
  auto bytes = working_bytes(root, path);
  if (!bytes) return side;
  if (test_binary) side.is_binary = looks_binary(*bytes);
  if (is_text(*bytes)) side.text = std::move(*bytes);
  return side;
}

Side working_side(const fs::path& root, const std::string& path, bool test_binary) {
  const SideText side = working_text(root, path, test_binary);
  return Side{owned_lines(side.text), side.is_binary};
}

}  // namespace git::diff
