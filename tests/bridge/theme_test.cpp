// The remembered theme the hosts start from, and the window background it gives.
#include <gtest/gtest.h>

#include "shell/theme.hpp"
#include "support/fixture.hpp"
#include "support/hostile_files.hpp"

namespace {

TEST(Theme, RememberedFile) {
  fixture::TempDir dir;
  auto folder = dir.path() / "new" / "config";
  EXPECT_EQ(theme::remembered(folder), std::nullopt);  // no folder yet
  ASSERT_FALSE(theme::remember(folder, theme::Theme::System));
  EXPECT_EQ(fixture::read_file(folder / "theme"), "system");
  EXPECT_EQ(theme::remembered(folder), theme::Theme::System);

  struct Case {
    const char* content;
    std::optional<theme::Theme> expected;
  };
  const Case cases[] = {
      {"dark\n", theme::Theme::Dark}, {"  light ", theme::Theme::Light}, {"Dark", std::nullopt},
      {"blue", std::nullopt},         {"", std::nullopt},                 {"dark\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    fixture::write_file(folder / "theme", c.content);
    EXPECT_EQ(theme::remembered(folder), c.expected) << c.content;
  }
  // A folder that cannot be made is an error, not a crash.
  fixture::write_file(dir.path() / "plain", "x");
  EXPECT_TRUE(theme::remember(dir.path() / "plain" / "sub", theme::Theme::Dark));
}

// Whatever else stands at the theme's name is no choice, read at once and within its bound.
TEST(Theme, AnythingButASmallPlainFileIsNoChoice) {
  for (const auto& hostile : fixture::kHostileFiles) {
    SCOPED_TRACE(hostile.name);
    fixture::TempDir dir;
    hostile.plant(dir.path() / "theme");
    fixture::reset_memory_peak();
    const std::size_t before = fixture::memory_kib("VmRSS");
    EXPECT_EQ(theme::remembered(dir.path()), std::nullopt);
    EXPECT_LT(fixture::memory_kib("VmHWM"), before + 64 * 1024);
  }
}

TEST(Theme, BackgroundFromTheRememberedThemeOrTheSystem) {
  using theme::Theme;
  EXPECT_EQ(theme::background(Theme::Dark, false), theme::dark_background);
  EXPECT_EQ(theme::background(Theme::Light, true), theme::light_background);
  EXPECT_EQ(theme::background(Theme::System, true), theme::dark_background);
  EXPECT_EQ(theme::background(std::nullopt, false), theme::light_background);
  EXPECT_TRUE(theme::color_scheme_is_dark("'prefer-dark'\n"));
  EXPECT_FALSE(theme::color_scheme_is_dark("'default'\n"));
  EXPECT_FALSE(theme::color_scheme_is_dark("'prefer-light'"));
  EXPECT_FALSE(theme::color_scheme_is_dark(""));
  EXPECT_FALSE(theme::color_scheme_is_dark("No such schema “org.gnome.desktop.interface”"));
}

}  // namespace
