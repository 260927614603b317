// What a remote address says about where a repository lives: its host, its owner path and
// the forge that host names. Pure text functions; a local path has no host and no forge.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace forge {

// The forge of a repository; `Unknown` is a host that is neither, or no remote at all.
enum class Forge { GitHub, GitLab, Unknown };

// "gitHub", "gitLab", "unknown".
std::string_view wire_name(Forge forge);

// The forge of a wire name; none for any other text.
std::optional<Forge> forge_named(std::string_view wire);

}  // namespace forge

namespace forge::remote {

// The host in lower case, without user information or port; none for a local path.
std::optional<std::string> host_of(std::string_view url);

// Everything before the repository path's last '/' ("group/sub" for group/sub/name),
// case kept; none when the path has a single segment or the address has no path.
std::optional<std::string> owner_of(std::string_view url);

// The repository path without trailing ".git"; present only when it holds a '/'.
std::optional<std::string> project_path_of(std::string_view url);

// GitHub for the public GitHub host and its subdomains, GitLab for any host containing
// "gitlab", Unknown otherwise.
Forge forge_of(std::string_view url);

// Whether a forge tool's error text complains about a login. The complaint that no remote
// is on a known host is not one.
bool looks_like_an_authentication_problem(std::string_view error_text);

// Whether a forge tool's error text says that none of the repository's remotes is on a
// host it knows.
bool is_unknown_host_complaint(std::string_view error_text);

// How that complaint reads for the user.
inline constexpr std::string_view unknown_host_text = "this repository's remotes are not on a known host";

}  // namespace forge::remote
