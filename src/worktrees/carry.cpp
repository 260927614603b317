#include "worktrees/carry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "git/repository.hpp"

namespace git::layout {
namespace fs = std::filesystem;

namespace {

GitError io_error(std::error_code error, const std::string& what) {
  return GitError(GitError::Io{error, what + ": " + files::error_text(error)});
}

runtime::Task<Result<std::string>> staged_patch(const Repository& repo) {
  // A user's diff.noprefix, diff.external or textconv drivers would make a patch that
  // apply reads differently or not at all; renames are left as delete and add.
  std::vector<std::string> diff_cached{"diff",         "--cached",        "--binary",
                                       "--no-color",   "--no-ext-diff",   "--no-textconv",
                                       "--no-renames", "--src-prefix=a/", "--dst-prefix=b/"};
  auto output = co_await repo.git(std::move(diff_cached));
  if (!output) co_return std::unexpected(output.error());
  co_return std::move(output->stdout_);
}

fs::path staged_patch_path() {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  if (error) folder = "/tmp";
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const long long nanoseconds =
      since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // Two carries in one nanosecond (or a clock that stands still) still get two names.
  static std::atomic<unsigned> counter{0};
  const unsigned extra = counter.fetch_add(1);
  std::string name =
      "velmor-staged-" + std::to_string(::getpid()) + "-" + std::to_string(nanoseconds + extra) + ".patch";
  return folder / name;
}

Result<void> write_staged_patch(const fs::path& path, const std::string& bytes) {
  files::ScopedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(io_error(files::last_error(), "could not write " + text::path_text(path)));
  if (auto error = files::write_all(fd.get(), bytes)) {
    return std::unexpected(io_error(error, "could not write " + text::path_text(path)));
  }
  if (auto error = fd.close()) return std::unexpected(io_error(error, "could not write " + text::path_text(path)));
  return {};
}

}  // namespace

runtime::Task<Result<std::optional<fs::path>>> keep_staged_work(const Repository& repo) {
  auto staged = co_await staged_patch(repo);
  if (!staged) co_return std::unexpected(staged.error());
  if (staged->empty()) co_return std::optional<fs::path>{};
  const fs::path patch = staged_patch_path();
  if (auto written = write_staged_patch(patch, *staged); !written) co_return std::unexpected(written.error());
  co_return std::optional<fs::path>(patch);
}

runtime::Task<Result<void>> restage(const Repository& repo, const fs::path& patch) {
  // apply.whitespace=fix in a user's settings would change the staged bytes.
  std::vector<std::string> apply_cached{"apply", "--cached", "--whitespace=nowarn", "--", text::path_text(patch)};
  auto applied = co_await repo.git(std::move(apply_cached));
  if (!applied) {
    co_return std::unexpected(GitError::message(applied.error().display() + "\n\nThe staged changes are kept in " +
                                                text::path_text(patch) + "; git apply --cached puts them back."));
  }
  std::error_code ignored;
  fs::remove(patch, ignored);
  co_return Result<void>{};
}

Result<void> move_entries(const fs::path& from, const fs::path& to, const std::set<std::string>& leave,
                          bool replace_ds_store) {
  std::error_code error;
  // Listed first, renamed after: renaming while iterating may show an entry twice or never.
  std::vector<fs::path> names;
  fs::directory_iterator entries(from, error);
  if (error) return std::unexpected(io_error(error, "could not list " + text::path_text(from)));
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(io_error(error, "could not list " + text::path_text(from)));
    names.push_back(it->path().filename());
  }
  if (error) return std::unexpected(io_error(error, "could not list " + text::path_text(from)));
  for (const fs::path& name : names) {
    if (leave.contains(name.string())) continue;
    if (replace_ds_store && name == ".DS_Store") {
      fs::remove(to / name, error);
      if (error) return std::unexpected(io_error(error, "could not replace " + text::path_text(to / name)));
    }
    fs::rename(from / name, to / name, error);
    if (error) {
      return std::unexpected(
          io_error(error, "could not move " + text::path_text(from / name) + " to " + text::path_text(to / name)));
    }
  }
  return {};
}

void remove_empty_folders_under(const fs::path& folder) {
  std::error_code error;
  // Never through a link: tidying stays inside the folder it was given.
  if (!fs::is_directory(fs::symlink_status(folder, error))) return;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  std::vector<fs::path> children;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    children.push_back(it->path());
  }
  for (const fs::path& child : children) {
    const fs::file_status status = fs::symlink_status(child, error);
    if (error) continue;
    if (fs::is_directory(status)) {
      remove_empty_folders_under(child);
    } else if (child.filename() == ".DS_Store" && fs::is_regular_file(status)) {
      fs::remove(child, error);
    }
  }
  fs::remove(folder, error);  // only an empty folder goes; anything else is an error ignored
}

}  // namespace git::layout
