// What the interface's pages may call. Framework and plugin commands ("plugin:…") are
// granted to the windows labelled "main" and "merge-*" showing the application's own
// pages; the application's own commands are accepted only from those pages too, so a
// page from anywhere else can run nothing. The table is constant for the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace permissions {

// Where the requesting page came from.
enum class Content { local, remote };

// The internal command that hands a channel its data; always allowed.
inline constexpr std::string_view channel_data_command = "plugin:__channel|fetch_data";

// Glob match of a window label against a pattern ('*' matches any run, including none).
bool label_matches(std::string_view pattern, std::string_view label);

// Every granted framework and plugin command, by full name ("plugin:window|close").
const std::vector<std::string_view>& granted_commands();

// Whether `command` is granted to a window labelled `label` showing `content`.
bool granted(std::string_view command, std::string_view label, Content content);

// The refusal text for a request, or none when the request may go on.
std::optional<std::string> check(std::string_view command, std::string_view label, Content content);

// The text for a name that nothing serves.
std::string not_found(std::string_view command);

}  // namespace permissions
