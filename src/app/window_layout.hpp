// The arithmetic of the main window's place on the screen and of the room the platform's
// window controls take; pure functions, so that both can be checked without a display.
#pragma once

#include <cstdint>
#include <optional>

#include "app/context.hpp"
#include "commands/host.hpp"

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

using WindowChrome = commands::WindowChrome;

inline constexpr double controls_width = 52;
inline constexpr double gap_after_controls = 21;

// The room beside controls that float over the page at the configured position:
// x + 52 + 21, rounded half away from zero, never negative; 73 without a position.
WindowChrome overlay_chrome(const context::AppContext& context);

}  // namespace window_layout
