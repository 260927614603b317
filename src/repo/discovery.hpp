// How a repository comes into the application's list: the repositories a chosen folder
// stands for, cloning into a new folder, starting a new repository, and the folder name a
// clone would get. Nothing is kept between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/runner.hpp"

namespace git::discovery {

// The top folder of the work tree holding `folder`, or none (a bare repository, a git
// directory, no repository, or git not runnable there).
runtime::Task<std::optional<std::filesystem::path>> work_tree_root(const runner::GitRunner& runner,
                                                                  std::filesystem::path folder);

runtime::Task<bool> has_work_tree(std::filesystem::path folder);

// The subfolders of `folder` that are real directories (links not followed) and not
// hidden, in listing order; empty when it cannot be listed.
std::vector<std::filesystem::path> visible_directories(const std::filesystem::path& folder);

// Orders roots by their number of components, then component by component.
void sort_roots(std::vector<std::filesystem::path>& roots);

// The work-tree roots `folder` stands for: the checkout holding it, else the checkouts up
// to three levels below it, ordered by sort_roots.
runtime::Task<std::vector<std::filesystem::path>> work_trees_at(std::filesystem::path folder);

// `git clone -- <url> <name>` in `parent`, into a folder that must not exist yet. Answers
// the new root.
runtime::Task<Result<std::filesystem::path>> clone_repository(std::string url, std::filesystem::path parent,
                                                              std::filesystem::path name);

// `git init` of a new folder with the given unborn branch; on failure removes whatever
// this call created. Answers the new root.
runtime::Task<Result<std::filesystem::path>> create_repository(std::filesystem::path parent,
                                                               std::filesystem::path name,
                                                               std::string initial_branch);

// The folder name `git clone` would choose for an address ("repo" for .../owner/repo.git).
std::string folder_name_for(std::string_view url);

}  // namespace git::discovery
