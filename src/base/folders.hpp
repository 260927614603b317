// Where a program keeps its files on a free desktop: the XDG base folders and, inside them,
// an application's own folders named by its identifier. Every host names the application's
// folders through here, so what one writes the others read. Reads only the environment it
// is given.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace folders {

using Found = std::expected<std::filesystem::path, std::string>;

// Reads one environment variable; none when it is unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
std::optional<std::string> process_environment(const char* name);

// The home folder ($HOME); an error when it is unset or empty.
Found home(const Environment& env = process_environment);

// An XDG folder: $variable when it is an absolute path (unset, empty or relative values are
// ignored, as the XDG rules say), else `fallback` inside the home folder.
Found xdg(const char* variable, std::string_view fallback, const Environment& env = process_environment);

// The application's own folders.
enum class Kind { config, data, cache, log };

// The folder of `kind` for the application named `identifier`: "<XDG config>/<identifier>",
// likewise for data and cache; logs are state, "<XDG state>/<identifier>/logs".
Found application(Kind kind, std::string_view identifier, const Environment& env = process_environment);

}  // namespace folders
