/*
 * Runs git in one repository's root and answers questions about its branch, configuration,
 * conflicts and state. The member queries bind the root and runner to each run, and the helpers
 * above them sort the outcome into a value, an absence or an error. Questions about a merge or
 * rebase in progress skip git and look for marker entries in the folder that git_dir finds.
 * Nothing is cached, so each call sees the repository as it is then.
 */
#include "git/repository.hpp"

#include <set>
#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"

namespace git {
namespace {

namespace fs = std::filesystem;
using Optional = Result<std::optional<std::string>>;

// Each query copies what it needs before returning, so the task never refers to the
// Repository object that made it.

runtime::Task<Optional> read_current_branch(runner::GitRunner runner, fs::path root) {
  // symbolic-ref fails on a detached HEAD, which becomes "no branch" below. It still names the
  // branch in a repository without commits, where resolving HEAD to a commit would fail.
  std::vector<std::string> args{"symbolic-ref", "--short", "HEAD"};
  auto output = co_await runner.run_allowing_failure(std::move(args), root);
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) co_return std::nullopt;
  co_return output->text();
}

// Exit 0 with a non-empty text answers the text; anything else is absence.
runtime::Task<Optional> read_value(runner::GitRunner runner, fs::path root, std::vector<std::string> args) {
  auto output = co_await runner.run_allowing_failure(std::move(args), root);
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) co_return std::nullopt;
  std::string value = output->text();
  if (value.empty()) co_return std::nullopt;
  co_return value;
}

// An empty value means "remove the key", which matches read_value, where an empty value and an
// unset key look the same.
runtime::Task<Result<void>> store_config(runner::GitRunner runner, fs::path root, identity::IdentityScope scope,
                                         std::string key, std::string value) {
  std::string file = scope == identity::IdentityScope::Global ? "--global" : "--local";
  if (value.empty()) {
    // Unsetting a key that is not set is not an error.
    std::vector<std::string> args{"config", std::move(file), "--unset-all", std::move(key)};
    auto output = co_await runner.run_allowing_failure(std::move(args), root);
    if (!output) co_return std::unexpected(std::move(output.error()));
    co_return Result<void>{};
  }
  std::vector<std::string> args{"config", std::move(file), std::move(key), std::move(value)};
  auto output = co_await runner.run(std::move(args), root);
  if (!output) co_return std::unexpected(std::move(output.error()));
  co_return Result<void>{};
}

// An entry exists when its metadata can be read through symbolic links.
bool entry_exists(const fs::path& path) {
  std::error_code ignored;
  // A failed status call yields a type that does not count as existing, so a dangling link or an
  // unreadable path answers false instead of throwing.
  return fs::exists(fs::status(path, ignored));
}

}  // namespace

runtime::Task<Result<Output>> Repository::git(std::vector<std::string> args, runner::RunOptions options) const {
  return runner.run(std::move(args), path, std::move(options));
}

runtime::Task<Result<Output>> Repository::git_allowing_failure(std::vector<std::string> args,
                                                               runner::RunOptions options) const {
  return runner.run_allowing_failure(std::move(args), path, std::move(options));
}

runtime::Task<Result<std::set<std::string>>> Repository::conflicted_paths() const {
  // With -z the paths arrive unquoted and end in NUL, so names with blanks, line feeds or
  // non-ASCII letters come through exactly.
  std::vector<std::string> args{"ls-files", "--unmerged", "-z"};
  auto listed = co_await git(std::move(args));
  if (!listed) co_return std::unexpected(listed.error());
  std::set<std::string> paths;
  for (const std::string& record : listed->nul_separated()) {
    // The first tab ends the fixed fields, so a tab inside the path is kept. A file with stages 1,
    // 2 and 3 gives three records, which the set reduces to one path.
    const std::size_t tab = record.find('\t');  // "<mode> <object> <stage>\t<path>", a record per stage
    if (tab != std::string::npos) paths.insert(record.substr(tab + 1));
  }
  co_return paths;
}

runtime::Task<Result<std::optional<std::string>>> Repository::current_branch() const {
  return read_current_branch(runner, path);
}

// Histories with no common commit make git exit non-zero, so they answer none, as does a name git
// cannot resolve.
runtime::Task<Result<std::optional<std::string>>> Repository::merge_base(std::string a, std::string b) const {
  std::vector<std::string> args{"merge-base", std::move(a), std::move(b)};
  return read_value(runner, path, std::move(args));
}

runtime::Task<Result<std::optional<std::string>>> Repository::config_value(std::vector<std::string> scope,
                                                                           std::string key) const {
  std::vector<std::string> args{"config"};
  // Scope options have to come before --get and the key: {"--global"} with "user.name" runs
  // `config --global --get user.name`. An empty scope leaves the choice of files to git.
  for (auto& option : scope) args.push_back(std::move(option));
  args.push_back("--get");
  args.push_back(std::move(key));
  return read_value(runner, path, std::move(args));
}

runtime::Task<Result<void>> Repository::write_config(identity::IdentityScope scope, std::string key,
                                                     std::string value) const {
  return store_config(runner, path, scope, std::move(key), std::move(value));
}

runtime::Task<Result<void>> Repository::require() const {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) co_return std::unexpected(GitError::message(text::path_text(path) + " does not exist"));
  const std::string refusal = text::path_text(path) + " is not a git repository";
  if (!fs::is_directory(status)) co_return std::unexpected(GitError::message(refusal));
  // The usual case needs no git run: the root holds its .git.
  if (fs::exists(fs::symlink_status(path / ".git", error))) co_return Result<void>{};
  // A root without its own .git can still be a folder inside a working tree or a bare repository,
  // and git itself decides that.
  std::vector<std::string> args{"rev-parse", "--git-dir"};
  auto out = co_await git_allowing_failure(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  if (out->code != 0) co_return std::unexpected(GitError::message(refusal));
  co_return Result<void>{};
}

fs::path Repository::git_dir() const {
  fs::path candidate = path / ".git";
  std::error_code error;
  // The ordinary layout ends here; linked worktrees and submodules have a .git file that points
  // elsewhere.
  if (fs::is_directory(candidate, error)) return candidate;
  // A .git file holds one line; anything else there (a FIFO, a device) is never read.
  const auto read = files::read_regular_file(candidate, 64 * 1024);
  if (!read || !text::is_utf8(*read)) return candidate;
  const std::string& content = *read;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    const bool has_line_feed = end != std::string::npos;
    if (!has_line_feed) end = content.size();
    std::string_view line(content.data() + start, end - start);
    if (has_line_feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // For a last line without a line feed this moves start past the size, which ends the loop.
    start = end + 1;
    if (!line.starts_with("gitdir: ")) continue;
    const fs::path target(std::string(text::trim(line.substr(8))));
    if (target.is_absolute()) return target;
    // A relative target counts from the root, not from the process's current folder: root /w/b
    // with "gitdir: ../a/.git/worktrees/b" gives /w/b/../a/.git/worktrees/b.
    return path / target;
  }
  return candidate;
}

// git keeps MERGE_HEAD until the merge is committed or aborted, and going through git_dir makes
// the answer belong to this worktree alone.
bool Repository::is_merging() const { return entry_exists(git_dir() / "MERGE_HEAD"); }

bool Repository::is_rebasing() const {
  const fs::path dir = git_dir();
  // git's two rebase backends keep their state in different folders, so both are checked.
  return entry_exists(dir / "rebase-merge") || entry_exists(dir / "rebase-apply");
}

}  // namespace git
