/*
 * Checks words and paths before they go onto a git command line and words the refusals. The two
 * predicates hold the rules; the refusal functions return nothing when the value may be used and
 * the message otherwise, so a caller has to test the result before it runs git.
 */
#include "git/arguments.hpp"

#include "base/excerpt.hpp"
#include "base/text.hpp"

namespace git::arguments {
namespace {

constexpr std::string_view kNotInside = " is not a path inside the repository";

}  // namespace

bool looks_like_an_option(std::string_view word) { return word.starts_with('-'); }

bool leaves_the_root(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return true;
  // Compares whole components, so "a/../b" is caught at its second component while "a..b" passes.
  // After the last component start becomes size + 1, which ends the loop.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (path.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

runner::RunOptions literal_paths() {
  runner::RunOptions options;
  options.env.emplace_back("GIT_LITERAL_PATHSPECS", "1");
  return options;
}

std::optional<GitError> refuse_option_like(std::string_view revision) {
  if (!looks_like_an_option(revision)) return std::nullopt;
  return GitError::message("\"" + text::excerpt(revision) + "\" is not a revision");
}

std::optional<GitError> refuse_branch_name(std::string_view branch) {
  if (!branch.empty() && !looks_like_an_option(branch)) return std::nullopt;
  return GitError::message("\"" + text::excerpt(branch) + "\" is not a branch name");
}

std::optional<GitError> refuse_unsafe_path(std::string_view path) {
  if (!leaves_the_root(path)) return std::nullopt;
  return GitError::message("\"" + text::excerpt(path) + "\"" + std::string(kNotInside));
}

std::optional<std::string> path_refusal(std::string_view path) {
  // Tested first because leaves_the_root also holds for an empty path, which would then get the
  // other message.
  if (path.empty()) return std::string("no path was given");
  if (!leaves_the_root(path) && path.find('\0') == std::string_view::npos) return std::nullopt;
  return text::excerpt(path) + std::string(kNotInside);
}

}  // namespace git::arguments
