// Argument safety: what the interface sends reaches git as data, never as an option or a
// path outside the repository. The refusals answer in the words each command has always
// used; the checks behind them exist once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "git/runner.hpp"

namespace git::arguments {

// Whether git would read `word` as an option wherever it stands: it begins with '-'.
bool looks_like_an_option(std::string_view word);

// Whether a repository path could reach outside the root: empty, absolute, or holding a
// ".." component.
bool leaves_the_root(std::string_view path);

// The run options that make git read every path argument literally (no globs, no magic
// such as ":(top)"): a file named "x[12].txt" is that file and nothing else. Set through
// the environment rather than as an option, because only the first argument decides
// whether a run takes the folder's index-writer lock.
runner::RunOptions literal_paths();

// A revision given after --end-of-options is still refused when it begins with '-', so a
// value such as "--output=<file>" can never be read as an option:
// "\"<revision>\" is not a revision".
std::optional<GitError> refuse_option_like(std::string_view revision);

// A branch to integrate: empty or beginning with '-' is "\"<branch>\" is not a branch name".
std::optional<GitError> refuse_branch_name(std::string_view branch);

// A path the diff commands read: refused when it leaves the root, as
// "\"<path>\" is not a path inside the repository".
std::optional<GitError> refuse_unsafe_path(std::string_view path);

// A path the merge tool reads or writes: "no path was given" when empty, and
// "<path> is not a path inside the repository" when it leaves the root or holds a NUL
// (the rest of the name would be cut off on git's command line).
std::optional<std::string> path_refusal(std::string_view path);

}  // namespace git::arguments
