/*
 * Creates and removes linked worktrees through git and keeps a local URL for each path in git
 * configuration. Writing goes through localurl_key and reading through parse_worktree_urls, so the
 * key's spelling and the prefix and suffix constants must change together. create_worktree stores
 * the address only once git has made the folder. The tasks hold the repository by reference, so it
 * must outlive them.
 */
#include "worktrees/addresses.hpp"

#include <filesystem>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "git/arguments.hpp"
#include "git/repository.hpp"

namespace git::worktrees {

namespace {
constexpr std::string_view kPrefix = "velmor.";
// The trailing space is the separator git prints between key and value, so finding this suffix
// also finds where the URL starts.
constexpr std::string_view kSuffix = ".localurl ";
}  // namespace

std::string localurl_key(std::string_view path) { return std::string(kPrefix) + std::string(path) + ".localurl"; }

std::optional<std::string> default_url(std::string_view path) {
  std::filesystem::path folder(path);
  // Trailing separators and "." components are no folder of their own.
  while (!folder.empty() && (folder.filename().empty() || folder.filename() == ".")) {
    const auto parent = folder.parent_path();
    // The root is its own parent, so without this check "/" would loop forever.
    if (parent == folder) break;
    folder = parent;
  }
  const std::filesystem::path name = folder.filename();
  if (name.empty() || name == ".." || name == "." || name == "/") return std::nullopt;
  return "https://" + text::path_text(name) + ".localhost";
}

UrlMap parse_worktree_urls(std::string_view output) {
  UrlMap urls;
  for (std::string_view line : text::split_lines(output)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || !line.starts_with(kPrefix)) continue;
    const std::size_t at = line.find(kSuffix);
    // Also rejects an empty path, where the suffix begins right at the end of the prefix.
    if (at == std::string_view::npos || at <= kPrefix.size()) continue;
    if (at + kSuffix.size() >= line.size()) continue;
    // A path listed twice keeps its last value, as git itself does for a single-valued key.
    urls.insert_or_assign(text::lossy(line.substr(kPrefix.size(), at - kPrefix.size())),
                          text::lossy(line.substr(at + kSuffix.size())));
  }
  return urls;
}

runtime::Task<Result<void>> set_worktree_url(const Repository& repo, std::string path, std::string url) {
  const std::string key = localurl_key(path);
  const std::string value(text::trim(url));
  if (value.empty()) {
    std::vector<std::string> config_unset{"config", "--unset", "--", key};
    // The exit code is not looked at, since git also exits non-zero when the key was never set;
    // only a run that fails outright is an error.
    auto output = co_await repo.git_allowing_failure(std::move(config_unset));
    if (!output) co_return std::unexpected(output.error());
    co_return Result<void>{};
  }
  // "--": a URL beginning with '-' is a value, never an option.
  std::vector<std::string> config{"config", "--", key, value};
  auto output = co_await repo.git(std::move(config));
  if (!output) co_return std::unexpected(output.error());
  co_return Result<void>{};
}

runtime::Task<Result<UrlMap>> worktree_urls(const Repository& repo) {
  std::vector<std::string> config_get_regexp{"config", "--get-regexp", "^velmor\\..*\\.localurl$"};
  auto output = co_await repo.git_allowing_failure(std::move(config_get_regexp));
  if (!output) co_return std::unexpected(output.error());
  // git exits with 1 when no key matches, which here means an empty map.
  if (output->code != 0) co_return UrlMap{};
  co_return parse_worktree_urls(output->stdout_);
}

runtime::Task<Result<void>> create_worktree(const Repository& repo, std::string path, std::string branch,
                                            bool create_branch) {
  // With -b the name stands before the "--", so the separator cannot keep it from being read as an
  // option; it has to be refused up front.
  if (auto refused = arguments::refuse_branch_name(branch)) co_return std::unexpected(*refused);
  std::vector<std::string> args{"worktree", "add"};
  if (create_branch) {
    args.insert(args.end(), {"-b", branch, "--", path});
  } else {
    args.insert(args.end(), {"--", path, branch});
  }
  auto made = co_await repo.git(std::move(args));
  if (!made) co_return std::unexpected(made.error());
  // The worktree already exists by now, so a failed store must not report the creation as failed.
  // A path such as ".." has no default and stores nothing.
  if (auto url = default_url(path)) (void)co_await set_worktree_url(repo, path, *url);
  co_return Result<void>{};
}

runtime::Task<Result<void>> remove_worktree(const Repository& repo, std::string path, bool force) {
  std::vector<std::string> args{"worktree", "remove"};
  // Without --force git refuses to remove a worktree that has modified or untracked files.
  if (force) args.push_back("--force");
  args.insert(args.end(), {"--", path});
  auto removed = co_await repo.git(std::move(args));
  if (!removed) co_return std::unexpected(removed.error());
  co_return Result<void>{};
}

}  // namespace git::worktrees
