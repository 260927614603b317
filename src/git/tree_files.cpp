/*
 * Reads files and blobs under a size limit and replaces working-tree files. For a write,
 * write_destination decides which path may be changed and replace puts the bytes there; replace
 * does not consult write_destination itself, so a caller has to ask first and pass on the path it
 * gets. Failures become GitErrors that either carry a finished sentence or keep the system's error
 * code, and is_missing recognises only the second sort.
 */
#include "git/tree_files.hpp"

#include <charconv>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"

namespace git::tree_files {

namespace fs = std::filesystem;

namespace {

// Whether `inner` is `outer` or lies below it, compared component by component.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  // Comparing components rather than characters keeps /repo2/a out of /repo, although the text of
  // one begins with the other. An inner path that runs out first, such as /repo against /repo/a,
  // is not within.
  auto a = inner.begin();
  for (auto b = outer.begin(); b != outer.end(); ++b, ++a) {
    if (b->empty()) continue;  // a trailing separator
    if (a == inner.end() || *a != *b) return false;
  }
  return true;
}

// Whole mebibytes are rounded down: 268435456 gives "256 MiB", 1572864 gives "1 MiB", and 1000
// stays "1000 bytes".
std::string size_text(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20)) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

Result<std::string> read_bounded(const fs::path& file, std::string_view shown, std::string_view purpose,
                                 std::size_t limit, bool follow_links) {
  auto bytes = files::read_regular_file(file, limit, follow_links);
  if (bytes) return std::move(*bytes);
  return std::unexpected(read_failure(bytes.error(), shown, purpose, limit));
}

// Opens no file, so a caller that learned a size by other means can answer with the same wording.
// A system failure leaves the switch and keeps its error code, which is_missing depends on.
GitError read_failure(const files::ReadFailure& failure, std::string_view shown, std::string_view purpose,
                      std::size_t limit) {
  using Kind = files::ReadFailure::Kind;
  switch (failure.kind) {
    case Kind::not_regular: return GitError::message(text::lossy(shown) + " is not a regular file");
    case Kind::too_large:
      return GitError::message(text::lossy(shown) + " is too large to " + std::string(purpose) + " (more than " +
                               size_text(limit) + ")");
    case Kind::system: break;
  }
  return GitError::io(failure.error);
}

// Has three outcomes: an error when git could not be run, none when the name gives no readable
// blob size, and the size otherwise. For a blob git answers a line such as "blob 1234", which
// gives 1234; a tree or a missing object does not start with "blob " and gives none.
runtime::Task<Result<std::optional<std::uint64_t>>> blob_size(const Repository& repo, std::string name) {
  using None = std::optional<std::uint64_t>;
  // The batch input is a name per line.
  if (name.find_first_of("\r\n") != std::string::npos) co_return None{};
  runner::RunOptions options;
  options.input = name + '\n';
  std::vector<std::string> args{"cat-file", "--batch-check=%(objecttype) %(objectsize)"};
  auto output = co_await repo.git_allowing_failure(std::move(args), std::move(options));
  if (!output) co_return std::unexpected(output.error());
  const std::string_view line = text::trim(output->stdout_);
  if (output->code != 0 || !line.starts_with("blob ")) co_return None{};
  const std::string_view digits = line.substr(5);
  std::uint64_t size = 0;
  const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
  // The digits have to be used up to the last one, so trailing text or a number too large for 64
  // bits gives none instead of a partial size.
  if (error != std::errc{} || last != digits.data() + digits.size()) co_return None{};
  co_return size;
}

bool is_missing(const GitError& error) {
  const auto* io = std::get_if<GitError::Io>(&error.value);
  return io && io->error == std::errc::no_such_file_or_directory;
}

// Both sides are resolved before they are compared, so a root that is itself reached through a
// link still matches. With root /w, a link to /w/b/c answers /w/b/c. The weak form also resolves a
// link whose target does not exist yet.
Result<fs::path> write_destination(const fs::path& root, const fs::path& target, std::string_view shown) {
  std::error_code error;
  if (!fs::is_symlink(target, error)) return target;
  const fs::path tree = fs::canonical(root, error);
  if (error) return std::unexpected(GitError::io(error));
  const fs::path resolved = fs::weakly_canonical(target, error);
  if (error) return std::unexpected(GitError::io(error));
  const fs::path git_dir = fs::weakly_canonical(Repository(tree).git_dir(), error);
  // If the git directory cannot be resolved the write is refused, because the link might lead into
  // it.
  if (!error && lies_within(resolved, tree) && !lies_within(resolved, git_dir)) return resolved;
  return std::unexpected(GitError::message(text::lossy(shown) +
                                           " is a symbolic link that leads outside the repository, so it was not changed"));
}

Result<void> replace(const fs::path& root, const fs::path& target, std::string_view bytes, std::optional<mode_t> mode) {
  const fs::path staging = Repository(root).git_dir();
  std::error_code error;
  // Without a git directory of its own (a bare folder) the new file goes beside the target.
  const bool usable = fs::is_directory(staging, error);
  // Overwrites whatever is_directory reported, so a failed check merely selects the second way of
  // writing.
  error = usable ? files::write_atomically_via(target, staging, bytes, mode)
                 : files::write_atomically(target, bytes, mode);
  if (error) return std::unexpected(GitError::io(error));
  return {};
}

}  // namespace git::tree_files
