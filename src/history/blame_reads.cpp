// Running git blame for a file, at a revision or in the working copy.
#include <filesystem>
#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"
#include "git/tree_files.hpp"
#include "history/blame.hpp"

namespace git::blame {
namespace {

// An error when the version blamed (the commit's, or the working file and the version it
// is blamed against) is larger than a command reads as text.
runtime::Task<std::optional<GitError>> refuse_huge(const Repository& repo, const std::string& path,
                                                   std::optional<std::string> commit) {
  const auto refusal = [&] {
    return tree_files::read_failure({files::ReadFailure::Kind::too_large, {}}, path, "blame", tree_files::kTextLimit);
  };
  if (!commit) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(repo.path / path, error);
    if (!error && std::filesystem::is_regular_file(status) &&
        std::filesystem::file_size(repo.path / path, error) > tree_files::kTextLimit && !error) {
      co_return refusal();
    }
  }
  auto size = co_await tree_files::blob_size(repo, commit.value_or("HEAD") + ":" + path);
  if (size && *size && **size > tree_files::kTextLimit) co_return refusal();
  co_return std::nullopt;
}

}  // namespace

runtime::Task<Result<std::vector<BlameLine>>> blame(const Repository& repo, std::string path,
                                                    std::optional<std::string> revision) {
  std::vector<std::string> args{"blame", "--porcelain"};
  std::optional<std::string> commit;
  if (revision) {
    // git blame refuses --end-of-options, so a revision such as "--output=<file>" would be
    // read as an option: it goes to git as the commit it names instead.
    std::vector<std::string> resolve{"rev-parse", "--verify", "--quiet", "--end-of-options", *revision + "^{commit}"};
    auto resolved = co_await repo.git_allowing_failure(std::move(resolve));
    if (!resolved) co_return std::unexpected(resolved.error());
    if (resolved->code != 0) co_return std::vector<BlameLine>{};
    commit = resolved->text();
    args.push_back(*commit);
  }
  // Judged by its size before git is asked: a huge file's blame is larger still.
  if (auto refused = co_await refuse_huge(repo, path, commit)) {
    co_return std::unexpected(std::move(*refused));
  }
  args.push_back("--");
  args.push_back(std::move(path));
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0) co_return std::vector<BlameLine>{};
  co_return parse_blame(text::lossy(output->stdout_));
}

}  // namespace git::blame
