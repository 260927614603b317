/*
 * Both guards take the paths in order and answer with an error for the first one refused; an empty
 * list passes. They only look things up, on disk without following links and, for names, through
 * git as a last resort, so a refusal leaves everything as it was.
 */
#include "changes/path_guards.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "git/arguments.hpp"

namespace git::staging {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Trailing slashes go ("lib//" becomes "lib"), since with one left the look-up would follow a
// symbolic link to a folder.
fs::path on_disk(const Repository& repo, std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return repo.path / fs::path(name);
}

// A dangling link counts as existing; a look-up that fails answers false instead of throwing.
bool exists_on_disk(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

runtime::Task<Result<void>> refuse_unreadable_names(const Repository& repo, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (path.find(kReplacement) == std::string::npos) continue;
    if (exists_on_disk(on_disk(repo, path))) continue;
    // A staged deletion is in HEAD only.
    std::vector<std::string> args{"ls-files", "--error-unmatch", "--with-tree=HEAD", "--", path};
    // --error-unmatch turns "no such entry" into a non-zero exit code, which is an answer here and
    // not a failure.
    auto known = co_await repo.git_allowing_failure(std::move(args), arguments::literal_paths());
    if (!known) co_return std::unexpected(known.error());
    if (known->code == 0) continue;
    co_return std::unexpected(GitError::message(
        "No file is named " + path + ": the file's real name is not valid UTF-8, so it is shown with � in place of "
        "what cannot be read, and nothing can be done to it by that name. Rename it to a UTF-8 name (git mv in a "
        "terminal, or the file manager) and try again."));
  }
  co_return Result<void>{};
}

Result<void> refuse_submodules(const Repository& repo, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const fs::path folder = on_disk(repo, path);
    std::error_code error;
    if (fs::symlink_status(folder, error).type() != fs::file_type::directory) continue;
    // `.git` may be a file or a folder; a submodule folder without one, not checked out, passes.
    if (!exists_on_disk(folder / ".git")) continue;
    return std::unexpected(GitError::message(
        path + " is a submodule: discarding here puts back only the commit recorded for it, never its checkout or "
        "the files inside it, so nothing would change. Undo the work inside the submodule itself, or run `git "
        "submodule update -- " + path + "` in a terminal to check out the recorded commit again."));
  }
  return Result<void>{};
}

}  // namespace git::staging
