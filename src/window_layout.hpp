// The arithmetic of the main window's place on the screen and of the room the platform's
// window controls take; pure functions, so that both can be checked without a display.
#pragma once

#include <cstdint>
#include <optional>

#include "context/context.hpp"

namespace window_layout {

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

inline constexpr double screen_margin_x = 40;
inline constexpr double screen_margin_y = 120;
inline constexpr Size smallest_fitted{820, 560};

// The size the window should take on a monitor of the given logical size, or none when it
// already fits. An axis that fitted keeps its size.
std::optional<Size> fitted_size(Size window, Size monitor);

// The space the interface leaves for the platform's window controls, and whether a
// native menu bar exists.
struct WindowChrome {
  std::uint32_t leading = 0;
  std::uint32_t trailing = 0;
  bool menu_bar = true;
  bool operator==(const WindowChrome&) const = default;
};

inline constexpr double controls_width = 52;
inline constexpr double gap_after_controls = 21;

// The room beside controls that float over the page at the configured position:
// x + 52 + 21, rounded half away from zero, never negative; 73 without a position.
WindowChrome overlay_chrome(const context::AppContext& context);

}  // namespace window_layout
