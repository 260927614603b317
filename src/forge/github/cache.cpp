/*
 * Brings a pull request's head and base branch into a local bare repository so that they can be
 * compared there. Folder and address are both derived from the repository's name, so prepare
 * checks the name before it uses either. It creates the repository on first use and fetches on
 * every call that gets that far; a failing git step ends it with that step's error.
 */
#include "forge/github/cache.hpp"

#include <algorithm>
#include <system_error>

#include "forge/github/review.hpp"
#include "base/excerpt.hpp"
#include "git/arguments.hpp"
#include "git/repository.hpp"

namespace github::cache {

namespace {

bool is_owner_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_name_character(char c) { return is_owner_character(c) || c == '.' || c == '_'; }

}  // namespace

// A plain scan: the text comes from the page, and a backtracking matcher recurses once per
// character, so a long enough name would overflow the stack.
bool is_repository_name(std::string_view repository) {
  const std::size_t slash = repository.find('/');
  // Refuses a missing slash, an empty owner ("/b") and an empty name ("a/"). A second slash needs
  // no check of its own: in "a/b/c" the name is "b/c", which fails the character test.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == repository.size()) return false;
  const std::string_view owner = repository.substr(0, slash);
  const std::string_view name = repository.substr(slash + 1);
  if (!std::ranges::all_of(owner, is_owner_character) || !std::ranges::all_of(name, is_name_character)) return false;
  // Both pass the character test, as dots are allowed in names.
  return name != "." && name != "..";
}

std::filesystem::path cache_path(const std::filesystem::path& cache_folder, std::string_view repository) {
  std::string folder;
  for (char c : repository) {
    // Checked names cannot collide, because an owner has no underscore: the first "__" is the
    // separator, as in "a__b__c" for "a/b__c".
    if (c == '/') folder += "__";
    else folder += c;
  }
  return cache_folder / "reviews" / folder;
}

std::string origin_address(std::string_view repository) {
  return "https://github.com/" + std::string(repository) + ".git";
}

runtime::Task<git::Result<std::filesystem::path>> prepare(std::filesystem::path cache_folder, std::string repository,
                                                          std::uint64_t number, std::string base) {
  // The name becomes a folder and an address: anything else could reach outside the cache.
  if (!is_repository_name(repository)) {
    co_return std::unexpected(git::GitError::message("\"" + text::excerpt(repository) + "\" is not a GitHub owner/name"));
  }
  // Refused here, before any folder is made for it.
  if (auto option = git::arguments::refuse_branch_name(base)) co_return std::unexpected(std::move(*option));
  const std::filesystem::path folder = cache_path(cache_folder, repository);
  git::Repository repo(folder);
  std::error_code error;
  // A bare repository has HEAD at its top, which marks it as already created. An error while
  // looking reads as absent.
  if (!std::filesystem::exists(folder / "HEAD", error)) {
    std::filesystem::create_directories(folder, error);
    if (error) co_return std::unexpected(git::GitError::io(error));
    std::vector<std::string> init{"init", "--bare", "--quiet"};
    auto made = co_await repo.git(std::move(init));
    if (!made) co_return std::unexpected(std::move(made.error()));
    std::vector<std::string> add{"remote", "add", "origin", origin_address(repository)};
    auto added = co_await repo.git(std::move(add));
    if (!added) co_return std::unexpected(std::move(added.error()));
  }
  // Checked in the cache itself, before anything is fetched with it.
  if (auto refused = co_await review::refuse_base_name(repo, base)) co_return std::unexpected(std::move(*refused));
  const std::string ref = review::pull_request_ref(number);
  // The leading "+" lets a fetch replace a ref whose history was rewritten. For number 7 and base
  // "main" the sources are refs/pull/7/head and refs/heads/main.
  std::vector<std::string> fetch{"fetch", "--depth", "50", "origin",
                                 "+refs/pull/" + std::to_string(number) + "/head:" + ref,
                                 "+refs/heads/" + base + ":refs/remotes/origin/" + base};
  auto fetched = co_await repo.git(std::move(fetch));
  if (!fetched) co_return std::unexpected(std::move(fetched.error()));
  co_return folder;
}

}  // namespace github::cache
