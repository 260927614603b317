// The application context, and the arithmetic of the main window's place on the screen and
// of the room the window controls take.
#include <gtest/gtest.h>

#include "app/context.hpp"
#include "app/window_layout.hpp"
#include "commands/host.hpp"

namespace {

TEST(Context, MainWindowAndIdentity) {
  auto app = context::build();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->product_name, "Velmor");
  EXPECT_EQ(app->version.text(), VELMOR_VERSION);
  // One version everywhere: a host without the context (velmor-cli call) answers the same.
  EXPECT_EQ(app->version.text(), commands::project_version());
  // Only the lengths of the description and the key are compared, so a new text of another length
  // needs a new number here.
  EXPECT_EQ(app->description.size(), 73u);
  EXPECT_EQ(app->updater.pubkey.size(), 152u);
  const auto* main = context::find_window(*app, "main");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->create);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->width, 1440);
  EXPECT_EQ(main->height, 900);
  EXPECT_EQ(main->min_width, 820);
  EXPECT_EQ(main->min_height, 560);
  // A label that no configured window has gives null, not a default window.
  EXPECT_EQ(context::find_window(*app, "merge-x"), nullptr);
}

// The text must come back whole, with its pre-release and build parts. The refused ones include a
// missing third number, a leading zero (01) and a dash with nothing after it.
TEST(Context, SemanticVersions) {
  EXPECT_EQ(context::parse_semver("1.2.3-beta.1+abc")->text(), "1.2.3-beta.1+abc");
  for (auto bad : {"1.2", "1.2.x", "01.2.3", "1.2.3-", "", "1..3"}) EXPECT_FALSE(context::parse_semver(bad)) << bad;
}

TEST(WindowLayout, FitsTheScreen) {
  using window_layout::Size;
  struct Case {
    const char* name;
    Size monitor;
    std::optional<Size> expected;
  };
  // The room is the monitor less 40 in width and 120 in height, and each axis is cut to it but not
  // below 820 by 560. For 1366x1080 the room is 1326x960, so only the width shrinks: 1326x900. For
  // 800x600 it is 760x480, so the minimum wins on both axes. No value means that the size need not
  // change.
  const Case cases[] = {
      {"large screen keeps the size", {1920, 1080}, std::nullopt},
      {"exactly enough room", {1480, 1020}, std::nullopt},
      {"screen of the window's own size", {1440, 900}, Size{1400, 780}},
      {"narrow screen", {1366, 1080}, Size{1326, 900}},
      {"short screen", {1920, 900}, Size{1440, 780}},
      {"small screen stops at the minimum", {800, 600}, Size{820, 560}},
      {"both axes", {1280, 800}, Size{1240, 680}},
  };
  for (const auto& c : cases) EXPECT_EQ(window_layout::fitted_size({1440, 900}, c.monitor), c.expected) << c.name;
  EXPECT_EQ(window_layout::fitted_size({900, 600}, {1280, 800}), std::nullopt) << "a small window keeps its size";
}

TEST(WindowLayout, OverlayChrome) {
  auto app = *context::build();
  // The leading room is the position's x plus 73, rounded: 19.5 gives 92.5 and so 93, 19.4 gives
  // 92.4 and so 92. At -100 the sum is negative and stops at 0. Without a position 73 remains.
  EXPECT_EQ(window_layout::overlay_chrome(app), (window_layout::WindowChrome{92, 0, true}));
  app.windows[0].traffic_light_position = context::Position{-100, 0};
  EXPECT_EQ(window_layout::overlay_chrome(app).leading, 0u);
  app.windows[0].traffic_light_position = context::Position{19.5, 0};
  EXPECT_EQ(window_layout::overlay_chrome(app).leading, 93u);  // 92.5 rounds away from zero
  app.windows[0].traffic_light_position = context::Position{19.4, 0};
  EXPECT_EQ(window_layout::overlay_chrome(app).leading, 92u);
  app.windows[0].traffic_light_position.reset();
  EXPECT_EQ(window_layout::overlay_chrome(app).leading, 73u);
  // The position is still unset from the step above, and renaming the window leaves the result at
  // 73.
  app.windows[0].label = "other";
  EXPECT_EQ(window_layout::overlay_chrome(app).leading, 73u);
}

}  // namespace
