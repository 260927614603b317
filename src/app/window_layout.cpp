/*
 * Caps a window's size by its monitor's and measures the room floating window controls take, from
 * arguments and constants alone.
 */
#include "app/window_layout.hpp"

#include <algorithm>
#include <cmath>

namespace window_layout {

std::optional<Size> fitted_size(Size window, Size monitor) {
  // An 800x600 monitor leaves 760x480 after the margins, so the smallest size wins on both axes:
  // 820x560.
  Size limit{std::max(monitor.width - screen_margin_x, smallest_fitted.width),
             std::max(monitor.height - screen_margin_y, smallest_fitted.height)};
  Size target{std::min(window.width, limit.width), std::min(window.height, limit.height)};
  if (window.width > target.width || window.height > target.height) return target;
  return std::nullopt;
}

WindowChrome overlay_chrome(const context::AppContext& context) {
  WindowChrome chrome;
  chrome.leading = 73;
  const auto* main = context::find_window(context, "main");
  if (main && main->traffic_light_position) {
    double leading = std::round(main->traffic_light_position->x + controls_width + gap_after_controls);
    // Clamped before the cast: converting a negative double to an unsigned integer is undefined.
    chrome.leading = leading <= 0 ? 0 : static_cast<std::uint32_t>(leading);
  }
  chrome.trailing = 0;
  chrome.menu_bar = true;
  return chrome;
}

}  // namespace window_layout
