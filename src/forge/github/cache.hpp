// The review cache: one bare, shallow repository per GitHub repository in the application's
// cache folder, holding only the pull requests' heads and their base tips, so a pull request
// of a repository nobody here has cloned can be reviewed from a real local diff. Never
// removed, never a repository of the sidebar.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime.hpp"
#include "git/runner.hpp"

namespace github::cache {

// Whether `repository` is an owner/name the cache can hold: two parts of letters, digits
// and "-" (the owner) or "._-" (the name), neither "." nor "..".
bool is_repository_name(std::string_view repository);

// <cache folder>/reviews/<repository with every "/" as "__">.
std::filesystem::path cache_path(const std::filesystem::path& cache_folder, std::string_view repository);

// The address the cache fetches `repository` from.
std::string origin_address(std::string_view repository);

// Prepares the cache for `repository` when it is not yet (bare init, origin), then fetches
// the pull request's head and its base's tip, 50 commits deep; answers the folder.
runtime::Task<git::Result<std::filesystem::path>> prepare(std::filesystem::path cache_folder, std::string repository,
                                                          std::uint64_t number, std::string base);

}  // namespace github::cache
