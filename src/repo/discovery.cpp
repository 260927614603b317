#include "repo/discovery.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "base/excerpt.hpp"
#include "base/text.hpp"
#include "git/arguments.hpp"

namespace git::discovery {
namespace fs = std::filesystem;

namespace {

// Checkouts are looked for this many levels below the chosen folder.
constexpr int search_depth = 3;

std::size_t component_count(const fs::path& path) {
  return static_cast<std::size_t>(
      std::count_if(path.begin(), path.end(), [](const fs::path& part) { return !part.empty() && part != "."; }));
}

bool exists_following_links(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

GitError already_exists(const fs::path& target) {
  return GitError::unexpected(text::path_text(target) + " already exists");
}

// Creates `folder` and the missing folders above it, one at a time, noting each folder
// this call made (outermost first) so that a failure can take back exactly those.
std::error_code create_folders(const fs::path& folder, std::vector<fs::path>& made) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    std::error_code error;
    if (fs::exists(at, error)) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::error_code error;
    if (fs::create_directory(*it, error)) {
      made.push_back(*it);
    } else if (error) {
      return error;
    }
  }
  return {};
}

// Removes what create_folders made: the innermost with everything git put in it, the
// others only while they are still empty.
void remove_made(const std::vector<fs::path>& made) {
  std::error_code ignored;
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (it == made.rbegin()) {
      fs::remove_all(*it, ignored);
    } else {
      fs::remove(*it, ignored);
    }
  }
}

}  // namespace

runtime::Task<std::optional<fs::path>> work_tree_root(const runner::GitRunner& runner, fs::path folder) {
  std::vector<std::string> inside{"rev-parse", "--is-inside-work-tree"};
  auto answer = co_await runner.run_allowing_failure(std::move(inside), folder);
  if (!answer || answer->code != 0 || answer->text() != "true") co_return std::nullopt;
  std::vector<std::string> top{"rev-parse", "--show-toplevel"};
  auto root = co_await runner.run_allowing_failure(std::move(top), folder);
  if (!root || root->code != 0) co_return std::nullopt;
  // The path's own bytes, less git's line end: a folder name may end in a blank.
  std::string path = root->stdout_;
  if (path.ends_with('\n')) path.pop_back();
  if (path.ends_with('\r')) path.pop_back();
  if (path.empty()) co_return std::nullopt;
  co_return fs::path(std::move(path));
}

runtime::Task<bool> has_work_tree(fs::path folder) {
  const runner::GitRunner runner{"git"};
  co_return (co_await work_tree_root(runner, std::move(folder))).has_value();
}

std::vector<fs::path> visible_directories(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return out;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code type_error;
    const fs::file_status status = it->symlink_status(type_error);
    if (type_error || !fs::is_directory(status)) continue;
    const std::string name = it->path().filename().native();
    if (text::is_utf8(name) && name.starts_with('.')) continue;
    out.push_back(folder / it->path().filename());
  }
  return out;
}

void sort_roots(std::vector<fs::path>& roots) {
  std::stable_sort(roots.begin(), roots.end(), [](const fs::path& a, const fs::path& b) {
    const std::size_t ca = component_count(a);
    const std::size_t cb = component_count(b);
    if (ca != cb) return ca < cb;
    return a.compare(b) < 0;
  });
}

runtime::Task<std::vector<fs::path>> work_trees_at(fs::path folder) {
  const runner::GitRunner runner{"git"};
  if (auto root = co_await work_tree_root(runner, folder)) {
    std::vector<fs::path> only{std::move(*root)};
    co_return only;
  }
  std::vector<fs::path> found;
  std::set<fs::path> seen;
  std::vector<std::pair<fs::path, int>> stack{{folder, search_depth}};
  while (!stack.empty()) {
    auto [dir, depth] = std::move(stack.back());
    stack.pop_back();
    if (depth == 0) continue;
    for (fs::path& child : visible_directories(dir)) {
      if (exists_following_links(child / ".git")) {
        if (auto root = co_await work_tree_root(runner, child)) {
          if (seen.insert(*root).second) found.push_back(std::move(*root));
          continue;
        }
      }
      // No .git, or one without a work tree (a bare .git kept beside its checkouts).
      stack.emplace_back(std::move(child), depth - 1);
    }
  }
  sort_roots(found);
  co_return found;
}

runtime::Task<Result<fs::path>> clone_repository(std::string url, fs::path parent, fs::path name) {
  // Anything after "--" is a positional argument, but an address such as
  // "--upload-pack=<command>" is refused outright, never handed to git at all.
  if (arguments::looks_like_an_option(url)) {
    co_return std::unexpected(GitError::message("A repository address cannot begin with \"-\"."));
  }
  if (arguments::looks_like_an_option(name.native())) {
    co_return std::unexpected(GitError::message("A folder name cannot begin with \"-\"."));
  }
  const fs::path target = parent / name;
  if (exists_following_links(target)) co_return std::unexpected(already_exists(target));
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) co_return std::unexpected(GitError::io(error));
  const runner::GitRunner runner{"git"};
  std::vector<std::string> args{"clone", "--", std::move(url), name.native()};
  auto cloned = co_await runner.run(std::move(args), parent);
  if (!cloned) co_return std::unexpected(cloned.error());
  co_return target;
}

runtime::Task<Result<fs::path>> create_repository(fs::path parent, fs::path name, std::string initial_branch) {
  const fs::path target = parent / name;
  if (exists_following_links(target)) co_return std::unexpected(already_exists(target));
  const runner::GitRunner runner{"git"};
  // Checked before anything is created, so a refused name leaves nothing behind. "@{" is
  // refused here because `--branch` would expand "@{-1}" inside whatever repository the
  // check happened to run in.
  if (initial_branch.find("@{") != std::string::npos) {
    co_return std::unexpected(GitError::message("'" + text::excerpt(initial_branch) + "' is not a valid branch name"));
  }
  std::vector<std::string> check{"check-ref-format", "--branch", initial_branch};
  std::error_code temp_error;
  fs::path neutral = fs::temp_directory_path(temp_error);
  if (temp_error) neutral = "/";
  auto checked = co_await runner.run(std::move(check), neutral);
  if (!checked) co_return std::unexpected(checked.error());

  std::vector<fs::path> made;
  if (std::error_code error = create_folders(target, made)) {
    remove_made(made);
    co_return std::unexpected(GitError::io(error));
  }
  std::vector<std::string> args{"init", "--initial-branch=" + initial_branch};
  auto initialised = co_await runner.run(std::move(args), target);
  if (!initialised) {
    remove_made(made);
    co_return std::unexpected(initialised.error());
  }
  co_return target;
}

std::string folder_name_for(std::string_view url) {
  std::string_view text = text::trim(url);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  const std::size_t cut = text.find_last_of("/:");
  if (cut != std::string_view::npos) text = text.substr(cut + 1);
  while (text.ends_with(".git")) text.remove_suffix(4);
  return std::string(text);
}

}  // namespace git::discovery
