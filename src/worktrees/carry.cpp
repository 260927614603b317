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

runtime::Task<Result<StagedWork>> keep_staged_work(const Repository& repo) {
  StagedWork kept;
  std::vector<std::string> unmerged{"ls-files", "--unmerged", "-z"};
  auto listed = co_await repo.git(std::move(unmerged));
  if (!listed) co_return std::unexpected(listed.error());
  kept.unmerged = std::move(listed->stdout_);
  auto staged = co_await staged_patch(repo);
  if (!staged) co_return std::unexpected(staged.error());
  // An unresolved path alone gives only git's "* Unmerged path" note, which is no patch.
  if (staged->find("\ndiff --git ") == std::string::npos && !staged->starts_with("diff --git ")) co_return kept;
  const fs::path patch = staged_patch_path();
  if (auto written = write_staged_patch(patch, *staged); !written) co_return std::unexpected(written.error());
  kept.patch = text::path_text(patch);
  co_return kept;
}

namespace {

// `git update-index --index-info` input that puts the entries `git ls-files -u -z` listed
// back in place of their paths: each path first removed (mode 0), then its stages.
std::string unresolved_index_info(std::string_view unmerged) {
  std::string removals;
  std::string last;
  std::size_t start = 0;
  while (start < unmerged.size()) {
    std::size_t end = unmerged.find('\0', start);
    if (end == std::string_view::npos) end = unmerged.size();
    const std::string_view line = unmerged.substr(start, end - start);
    start = end + 1;
    const std::size_t tab = line.find('\t');
    const std::size_t space = line.find(' ');
    if (tab == std::string_view::npos || space == std::string_view::npos) continue;
    const std::string path(line.substr(tab + 1));
    if (path == last) continue;
    last = path;
    // The null object id has the length of the repository's ids.
    const std::size_t id_end = line.find(' ', space + 1);
    const std::size_t id_length = id_end == std::string_view::npos ? 40 : id_end - space - 1;
    removals += "0 " + std::string(id_length, '0') + '\t' + path + '\0';
  }
  return removals + std::string(unmerged);
}

}  // namespace

runtime::Task<Result<void>> restage(const Repository& repo, const StagedWork& staged) {
  std::vector<std::string> reset_quiet{"reset", "--quiet"};
  auto reset = co_await repo.git(std::move(reset_quiet));
  if (!reset) co_return std::unexpected(reset.error());
  if (!staged.patch.empty()) {
    // apply.whitespace=fix in a user's settings would change the staged bytes.
    std::vector<std::string> apply_cached{"apply", "--cached", "--whitespace=nowarn", "--", staged.patch};
    auto applied = co_await repo.git(std::move(apply_cached));
    if (!applied) {
      co_return std::unexpected(GitError::message(applied.error().display() + "\n\nThe staged changes are kept in " +
                                                  staged.patch + "; git apply --cached puts them back."));
    }
  }
  if (!staged.unmerged.empty()) {
    std::vector<std::string> index_info{"update-index", "-z", "--index-info"};
    runner::RunOptions options;
    options.input = unresolved_index_info(staged.unmerged);
    auto put_back = co_await repo.git(std::move(index_info), std::move(options));
    if (!put_back) co_return std::unexpected(put_back.error());
  }
  co_return Result<void>{};
}

void forget_staged_work(const StagedWork& staged) {
  if (staged.patch.empty()) return;
  std::error_code ignored;
  fs::remove(fs::path(staged.patch), ignored);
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
