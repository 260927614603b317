/*
 * Asks git for the configured remotes and turns its text output into names, records or a single
 * address. remote_list feeds the lines of the verbose listing to parse_remote_list, while
 * remote_names passes git's lines on unchanged. Those two report a non-zero exit as an error, but
 * remote_url reads it as "no such address".
 */
#include "git/remotes.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "base/text.hpp"

namespace git::remotes {

std::vector<Remote> parse_remote_list(const std::vector<std::string>& lines) {
  // Keeps the order of first appearance, which the two unordered maps below cannot give.
  std::vector<std::string> names;
  std::unordered_map<std::string, std::string> fetch;
  std::unordered_map<std::string, std::string> push;
  for (const std::string& line : lines) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string_view rest = std::string_view(line).substr(tab + 1);
    // The kind follows the last blank, so an address holding blanks (a folder path) stays whole.
    const std::size_t blank = rest.rfind(' ');
    if (blank == std::string_view::npos) continue;
    std::string name = line.substr(0, tab);
    const std::string_view address = rest.substr(0, blank);
    // The slice starts at the blank itself, so it is trimmed before the comparison: "/my repos/x
    // (push)" splits into "/my repos/x" and "(push)".
    const std::string_view kind = text::trim(rest.substr(blank));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    // Assignment overwrites, so when a name has several lines of one kind the last address wins.
    if (kind == "(fetch)") fetch[name] = address;
    else if (kind == "(push)") push[name] = address;
  }
  std::vector<Remote> remotes;
  remotes.reserve(names.size());
  for (std::string& name : names) {
    const auto fetched = fetch.find(name);
    const auto pushed = push.find(name);
    // Each address stands in for the other: a name with only a push line reports it as the fetch
    // address too, and one with only a fetch line pushes there.
    const std::string fetch_url = fetched != fetch.end() ? fetched->second : pushed != push.end() ? pushed->second : "";
    const std::string push_url = pushed != push.end() ? pushed->second : fetch_url;
    // The name is moved out last, after both lookups that use it as a key.
    remotes.push_back({std::move(name), fetch_url, push_url});
  }
  return remotes;
}

runtime::Task<Result<std::vector<std::string>>> remote_names(const Repository& repo) {
  std::vector<std::string> args{"remote"};
  auto output = co_await repo.git(std::move(args));
  if (!output) co_return std::unexpected(std::move(output.error()));
  co_return output->lines();
}

runtime::Task<Result<std::vector<Remote>>> remote_list(const Repository& repo) {
  std::vector<std::string> args{"remote", "-v"};
  auto output = co_await repo.git(std::move(args));
  if (!output) co_return std::unexpected(std::move(output.error()));
  co_return parse_remote_list(output->lines());
}

runtime::Task<Result<std::optional<std::string>>> remote_url(const Repository& repo, std::string name) {
  // "--end-of-options": a name that begins with "-" is a name, never an option.
  std::vector<std::string> args{"remote", "get-url", "--end-of-options", std::move(name)};
  // The plain git call would turn a refusal into an error; here the exit code has to come back as
  // a value so that it can be told apart from git not starting.
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) co_return std::nullopt;
  std::string url = output->text();
  if (url.empty()) co_return std::nullopt;
  co_return url;
}

}  // namespace git::remotes
