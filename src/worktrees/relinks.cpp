#include "worktrees/relinks.hpp"

#include <set>

#include "git/repository.hpp"
#include "worktrees/layout.hpp"

namespace git::layout {
namespace fs = std::filesystem;

namespace {

// The keys whose values git resolves against the top of the checkout it runs in.
constexpr std::string_view kKeys = R"(^(remote\..*\.(url|pushurl)|core\.hookspath)$)";

// `git config -z --get-regexp` output: "key\nvalue\0" each, "key\0" for a key without one.
std::vector<std::pair<std::string, std::string>> parse_entries(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string_view::npos) end = raw.size();
    const std::string_view entry = raw.substr(start, end - start);
    start = end + 1;
    const std::size_t line = entry.find('\n');
    if (line == std::string_view::npos) continue;
    out.emplace_back(std::string(entry.substr(0, line)), std::string(entry.substr(line + 1)));
  }
  return out;
}

}  // namespace

bool is_relative_local_path(std::string_view value) {
  if (value.empty() || value.front() == '/' || value.front() == '~') return false;
  if (value.find("://") != std::string_view::npos) return false;
  // git's own test: a colon before any slash makes it a host, as in host:path.
  const std::size_t colon = value.find(':');
  const std::size_t slash = value.find('/');
  return colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon);
}

std::vector<Relink> relinks_for(const std::vector<std::pair<std::string, std::string>>& entries, const fs::path& before,
                                const fs::path& after) {
  static const std::set<std::string> staying{".git", "worktrees"};
  std::vector<Relink> out;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& [key, value] : entries) {
    if (!is_relative_local_path(value) || !seen.emplace(key, value).second) continue;
    fs::path target = (before / value).lexically_normal();
    if (!target.has_filename()) target = target.parent_path();  // "a/" and "." name the folder itself
    if (is_within(target, before) && target != before.lexically_normal()) {
      const fs::path inside = target.lexically_relative(before);
      if (!inside.empty() && !staying.contains(inside.begin()->string())) continue;  // it moves along
    }
    std::string rewritten = target.lexically_relative(after).string();
    if (rewritten.empty()) rewritten = ".";
    if (rewritten != value) out.push_back({key, value, rewritten});
  }
  return out;
}

runtime::Task<Result<std::vector<Relink>>> plan_relinks(const Repository& repo, const fs::path& before,
                                                        const fs::path& after) {
  std::vector<std::string> get{"config", "--local", "-z", "--get-regexp", std::string(kKeys)};
  auto output = co_await repo.git_allowing_failure(std::move(get));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0) co_return std::vector<Relink>{};  // 1: no such key
  co_return relinks_for(parse_entries(output->stdout_), before, after);
}

runtime::Task<Result<void>> apply_relinks(const Repository& repo, const std::vector<Relink>& relinks) {
  if (relinks.empty()) co_return Result<void>{};
  std::vector<std::string> get{"config", "--local", "-z", "--get-regexp", std::string(kKeys)};
  auto output = co_await repo.git_allowing_failure(std::move(get));
  if (!output) co_return std::unexpected(output.error());
  const auto current = parse_entries(output->code == 0 ? output->stdout_ : std::string());
  for (const Relink& relink : relinks) {
    // Only a value still as planned: an earlier run that was cut short may have done it.
    if (std::find(current.begin(), current.end(), std::pair(relink.key, relink.from)) == current.end()) continue;
    std::vector<std::string> replace{"config",  "--local", "--fixed-value", "--replace-all",
                                     "--",      relink.key, relink.to,       relink.from};
    auto replaced = co_await repo.git(std::move(replace));
    if (!replaced) co_return std::unexpected(replaced.error());
  }
  co_return Result<void>{};
}

}  // namespace git::layout
