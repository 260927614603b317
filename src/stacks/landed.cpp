/*
 * Filters the branches a merge may have landed down to those that can go, then has them removed.
 * remove_confirmed_landings reads the merged requests once, tests each landing first with
 * confirmed and then with safe_to_delete, and passes the survivors to remove_landed_branches. A
 * lookup that cannot be run or read leaves the branch in place.
 */
#include "stacks/landed.hpp"

#include <set>
#include <utility>

#include "branches/operations.hpp"
#include "forge/github/client.hpp"
#include "forge/json_fields.hpp"
#include "git/repository.hpp"

namespace stacks {
namespace {

constexpr std::string_view remote = "origin";

// The (number, head) of the most recently merged pull requests; empty on any trouble, which
// confirms nothing.
runtime::Task<std::set<std::pair<std::uint64_t, std::string>>> merged_requests(std::filesystem::path root) {
  std::set<std::pair<std::uint64_t, std::string>> merged;
  const auto gh = github::client::GitHubClient::locating(std::move(root));
  if (!gh) co_return merged;
  // A request beyond the 100 listed is not confirmed, so its branch stays.
  std::vector<std::string> args{"pr", "list", "--state", "merged", "--limit", "100", "--json", "number,headRefName"};
  auto output = co_await gh->run(std::move(args));
  if (!output || output->code != 0) co_return merged;
  auto list = forge::json::read_list(output->stdout_);
  if (!list) co_return merged;
  for (const auto& entry : *list) {
    const auto number = forge::json::count_at(entry, "number");
    const std::string* head = forge::json::text_at(entry, "headRefName");
    if (number && head) merged.emplace(*number, *head);
  }
  co_return merged;
}

// With a number, both parts must match: landing 7 on "api" is not confirmed by a merged request 5
// that once used "api". Without one, any merged request with that head is enough.
bool confirmed(const Landing& landing, const std::set<std::pair<std::uint64_t, std::string>>& merged) {
  if (landing.number) return merged.contains({*landing.number, landing.head});
  for (const auto& [number, head] : merged) {
    if (head == landing.head) return true;
  }
  return false;
}

// Whether deleting the local branch loses nothing: there is none, or its tip is contained
// in one of the remote's refs.
runtime::Task<bool> safe_to_delete(const git::Repository& repo, const std::string& head) {
  const std::string ref = "refs/heads/" + head;
  std::vector<std::string> verify{"rev-parse", "--verify", "--quiet", ref};
  auto exists = co_await repo.git_allowing_failure(std::move(verify));
  if (!exists) co_return false;
  // Here git ran and did not resolve the ref, which is read as no local branch; the line above
  // covers git not running at all.
  if (exists->code != 0) co_return true;
  // One containing ref is enough, hence --count=1, and the prefix keeps the search to origin's
  // refs. Empty output means none of them contains the tip.
  std::vector<std::string> contains{"for-each-ref", "--count=1", "--format=%(refname)", "--contains", ref,
                                    "refs/remotes/" + std::string(remote) + "/"};
  auto holders = co_await repo.git_allowing_failure(std::move(contains));
  co_return holders && holders->code == 0 && !holders->text().empty();
}

}  // namespace

runtime::Task<std::vector<std::string>> remove_confirmed_landings(std::filesystem::path root,
                                                                   std::vector<Landing> landings,
                                                                   std::vector<std::string> trunks) {
  const auto merged = co_await merged_requests(root);
  const git::Repository repo(root);
  std::vector<std::string> names;
  for (Landing& landing : landings) {
    if (!confirmed(landing, merged)) continue;
    if (!co_await safe_to_delete(repo, landing.head)) continue;
    // The head is moved out only after both checks have read it.
    names.push_back(std::move(landing.head));
  }
  co_return co_await git::branches::remove_landed_branches(repo, std::string(remote), std::move(names),
                                                                 std::move(trunks));
}

}  // namespace stacks
