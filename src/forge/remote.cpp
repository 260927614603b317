/*
 * Reads a remote's address as plain text and derives its host, owner path, project path and forge,
 * without contacting anything. Two shapes are understood: one with "://", and the short form
 * user@host:path, where the first colon after the user ends the host. repository_path feeds
 * owner_of and project_path_of, and host_of feeds forge_of; text of neither shape gives no result,
 * or Unknown. Two further functions sort a forge tool's error text by the words found in it.
 */
#include "forge/remote.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace forge {

namespace {
// Indexed by the numeric value of Forge in both directions, so the order must match the
// enumerators: "gitLab" at index 1 belongs to Forge::GitLab.
constexpr std::array<std::string_view, 3> forge_names{"gitHub", "gitLab", "unknown"};
}

std::string_view wire_name(Forge forge) { return forge_names[static_cast<std::size_t>(forge)]; }

// The comparison is exact and case-sensitive: "gitLab" matches at index 1 and is cast back to
// Forge::GitLab, while "gitlab" gives none.
std::optional<Forge> forge_named(std::string_view wire) {
  for (std::size_t i = 0; i < forge_names.size(); ++i) {
    if (forge_names[i] == wire) return static_cast<Forge>(i);
  }
  return std::nullopt;
}

}  // namespace forge

namespace forge::remote {
namespace {

constexpr std::string_view github_host = "github.com";

// Everything after the last '@' (user information, which may hold a token, never survives).
std::string_view after_user(std::string_view text) {
  const std::size_t at = text.rfind('@');
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

// The repository path of an address, trimmed of '/' at both ends; none without one.
std::optional<std::string_view> repository_path(std::string_view url) {
  std::string_view text = text::trim(url);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::string_view path;
  // With a scheme the path starts after the first '/' behind the authority, so a port stays out of
  // it. Without one it starts after the first ':', so user@host:group/name.git gives
  // group/name.git, and a plain local path, having no colon, gives none.
  if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
    const std::string_view rest = text.substr(scheme + 3);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    path = rest.substr(slash + 1);
  } else {
    const std::string_view rest = after_user(text);
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    path = rest.substr(colon + 1);
  }
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::optional<std::string> host_of(std::string_view url) {
  const std::string_view text = text::trim(url);
  if (text.empty()) return std::nullopt;
  std::string_view host;
  if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
    std::string_view authority = text.substr(scheme + 3);
    // Cut at the first '/' before looking for '@', so that an '@' in the path is not taken for the
    // end of the user information. From user@Host:2222 the user goes first, then the port, and
    // Host is lowered to host.
    authority = authority.substr(0, authority.find('/'));
    host = after_user(authority);
    host = host.substr(0, host.find(':'));
  } else {
    const std::string_view rest = after_user(text);
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, colon);
  }
  if (host.empty()) return std::nullopt;
  return text::ascii_lower(host);
}

std::optional<std::string> owner_of(std::string_view url) {
  const auto path = repository_path(url);
  if (!path) return std::nullopt;
  const std::size_t slash = path->rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  return std::string(path->substr(0, slash));
}

std::optional<std::string> project_path_of(std::string_view url) {
  auto path = repository_path(url);
  if (!path) return std::nullopt;
  // Trailing slashes are already gone here, so group/name.git/ also arrives ending in ".git" and
  // becomes group/name.
  std::string_view project = *path;
  while (project.ends_with(".git")) project.remove_suffix(4);
  if (project.empty() || project.find('/') == std::string_view::npos) return std::nullopt;
  return std::string(project);
}

Forge forge_of(std::string_view url) {
  const auto host = host_of(url);
  if (!host) return Forge::Unknown;
  const std::string& h = *host;
  // The dot in front of the suffix matters: without it, a host with more letters directly before
  // the name would count as a subdomain.
  if (h == github_host || h == "www." + std::string(github_host) || h.ends_with("." + std::string(github_host))) {
    return Forge::GitHub;
  }
  if (h.find("gitlab") != std::string::npos) return Forge::GitLab;
  return Forge::Unknown;
}

bool is_unknown_host_complaint(std::string_view error_text) {
  // gh: "none of the git remotes configured for this repository point to a known GitHub
  // host"; glab: "... points to a known GitLab host". Both go on to suggest logging in.
  const std::string text = text::ascii_lower(error_text);
  return text.find("none of the git remotes") != std::string::npos && text.find("known") != std::string::npos;
}

bool looks_like_an_authentication_problem(std::string_view error_text) {
  // The unknown-host complaint names "gh auth login", but logging in does not mend it.
  if (is_unknown_host_complaint(error_text)) return false;
  const std::string text = text::ascii_lower(error_text);
  static constexpr std::array<std::string_view, 7> words{"auth",         "log in", "login", "token",
                                                         "credential", "unauthorized", "401"};
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

}  // namespace forge::remote
