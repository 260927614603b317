#include "changes/file_versions.hpp"

#include <iterator>
#include <optional>
#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"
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
  SideText side;
  side.is_binary = text::looks_binary(output->stdout_);
  // Valid text is kept as it is; anything else is decoded with replacements.
  side.text = text::is_utf8(output->stdout_) ? std::move(output->stdout_) : text::lossy(output->stdout_);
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

}  // namespace

Result<SideText> working_text(const fs::path& root, const std::string& path, bool test_binary) {
  SideText side;
  auto bytes = working_bytes(root, path);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return side;
  if (test_binary) side.is_binary = text::looks_binary(**bytes);
  if (text::is_utf8(**bytes)) side.text = std::move(**bytes);
  return side;
}

Side working_side(const fs::path& root, const std::string& path, bool test_binary) {
  const auto side = working_text(root, path, test_binary);
  if (!side) return Side{};
  return Side{owned_lines(side->text), side->is_binary};
}

}  // namespace git::diff
