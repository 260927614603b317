// The theme the interface last showed, remembered in a one-word file in the application's
// configuration folder so that start-up can paint the window's background before the
// interface exists. The file outlives the process; nothing deletes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace theme {

// What the interface is set to. System follows the operating system and is stored as
// such, never resolved to light or dark.
enum class Theme { Light, Dark, System };

std::string_view word(Theme theme);
std::optional<Theme> from_word(std::string_view word);

// Creates the folder if needed and replaces the file "theme" with the theme's word.
std::error_code remember(const std::filesystem::path& folder, Theme theme);

// The remembered theme, or none when the file is missing, unreadable or unrecognised.
std::optional<Theme> remembered(const std::filesystem::path& folder);

// The system appearance of a free desktop: GNOME's colour-scheme setting, asked of the
// `gsettings` program; "prefer-dark" is dark, anything else or a failure is light.
bool system_prefers_dark();
// The decision from the setting's printed value (as `gsettings get` prints it, quoted).
bool color_scheme_is_dark(std::string_view printed);

struct Rgba {
  unsigned char red, green, blue, alpha;
  bool operator==(const Rgba&) const = default;
};
inline constexpr Rgba dark_background{10, 10, 10, 255};
inline constexpr Rgba light_background{255, 255, 255, 255};

// The window background for a remembered theme and the system appearance.
Rgba background(std::optional<Theme> remembered, bool system_dark);

}  // namespace theme
