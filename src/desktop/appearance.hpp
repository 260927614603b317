// What GTK draws around the pages (the menu bar, the window behind the page, tooltips) in the
// theme the interface shows: GTK's dark variant and the dark background for a dark theme, the
// light ones otherwise; tooltips opaque where no compositor blends them. Set at start from the
// remembered theme, and again whenever the interface remembers another one (the theme file
// changes) or a compositor starts or stops. Main thread only; lives as long as the process.
#pragma once

#include <filesystem>
#include <optional>

#include "shell/theme.hpp"

typedef struct _GtkWidget GtkWidget;

namespace desktop {

// Draws the chrome of every window in the appearance with this background.
void show_appearance(const theme::Rgba& background);

// Marks a window whose background follows the appearance.
void follow_appearance(GtkWidget* window);

// Follows the theme file in `config`: each theme the interface remembers repaints the chrome.
void follow_remembered_theme(const std::filesystem::path& config);

}  // namespace desktop
