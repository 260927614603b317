#include "changes/file_versions.hpp"

#include <iterator>
#include <optional>
#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"
#include "changes/stored_form.hpp"
#include "git/tree_files.hpp"

namespace git::diff {

namespace fs = std::filesystem;

std::vector<std::string> owned_lines(std::string_view text) {
  const auto views = text::split_lines(text);
  return {views.begin(), views.end()};
}

runtime::Task<Result<SideText>> revision_text(const Repository& repo, const std::string& revision,
                                              const std::string& path) {
  std::vector<std::string> args{"show", "--end-of-options", revision + ":" + path};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  // The version may simply not exist (an added or deleted file, no commit yet, no index
  // entry): that side is empty, not an error.
  if (output->code != 0) co_return SideText{};
  const bool binary = text::looks_binary(output->stdout_);
  co_return SideText{std::move(output->stdout_), binary, true};
}

// The bytes git would record for the working-tree file, or nothing when there are none
// to read inside the root; an error only for a file too large to show.
Result<std::optional<std::string>> working_bytes(const fs::path& root, const std::string& path) {
  using None = std::optional<std::string>;
  std::error_code error;
  fs::path at = root;
  const fs::path relative(path);
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (part->empty() || *part == ".") continue;
    at /= *part;
    const auto status = fs::symlink_status(at, error);
    if (error) return None{};
    if (!fs::is_symlink(status)) continue;
    // git never looks through a linked folder, and a link's content is its target text.
    if (std::next(part) != relative.end()) return None{};
    auto target = fs::read_symlink(at, error);
    if (error) return None{};
    return None{target.string()};
  }
  // Anything but a plain file (a folder, a pipe that would block the read) has no text;
  // the check is made on the opened file, so a name swapped meanwhile changes nothing.
  auto bytes = files::read_regular_file(at, tree_files::kTextLimit, false);
  if (bytes) return None{std::move(*bytes)};
  if (bytes.error().kind == files::ReadFailure::Kind::too_large) {
    return std::unexpected(tree_files::read_failure(bytes.error(), path, "show its diff", tree_files::kTextLimit));
  }
  return None{};
}

runtime::Task<Result<SideText>> working_text(const Repository& repo, const std::string& path, bool test_binary) {
  SideText side;
  auto bytes = working_bytes(repo.path, path);
  if (!bytes) co_return std::unexpected(bytes.error());
  if (!*bytes) co_return side;
  side.present = true;
  if (test_binary) side.is_binary = text::looks_binary(**bytes);
  // Without the test the other side is binary already, and these lines are never shown.
  if (side.is_binary || !test_binary) {
    side.text = std::move(**bytes);
    co_return side;
  }
  // Without a CRLF the stored form is the bytes themselves: no copy of a long file is made.
  if ((**bytes).find("\r\n") == std::string::npos) {
    side.text = std::move(**bytes);
    co_return side;
  }
  // A git that cannot be asked leaves the file's own bytes: still a diff, if a noisy one.
  auto stored = co_await stored_form(repo, path, **bytes);
  side.text = stored ? std::move(stored->bytes) : std::move(**bytes);
  co_return side;
}

}  // namespace git::diff
