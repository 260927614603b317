// The monospaced font list: fontconfig asked through a private configuration holding one
// monospaced and one proportional font, the order of the list, and the once-only cell.
#include "shell/fonts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> system_font(const std::string& name) {
  // The folder differs between distributions; the first one that holds the file is used.
  for (const char* folder : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu"}) {
    fs::path candidate = fs::path(folder) / name;
    if (fs::exists(candidate)) return candidate;
  }
  return std::nullopt;
}

TEST(Fonts, FontconfigAnswersOnlyTheMonospacedFamily) {
  auto mono = system_font("DejaVuSansMono.ttf");
  auto proportional = system_font("DejaVuSans.ttf");
  // Both fonts are needed: without the proportional one, the test could not show that anything is
  // filtered out.
  if (!mono || !proportional) GTEST_SKIP() << "the DejaVu fonts are not installed (scripts/bootstrap installs them)";
  // The process id keeps runs at the same time out of each other's folder.
  fs::path folder = fs::temp_directory_path() / ("velmor-fonts-" + std::to_string(::getpid()));
  fs::create_directories(folder / "fonts");
  fs::copy_file(*mono, folder / "fonts" / "mono.ttf", fs::copy_options::overwrite_existing);
  fs::copy_file(*proportional, folder / "fonts" / "sans.ttf", fs::copy_options::overwrite_existing);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // fontconfig reads the file. The cache lies inside the same folder and is removed with it.
  std::ofstream(folder / "fonts.conf") << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                       << "<fontconfig><dir>" << (folder / "fonts").string() << "</dir>"
                                       << "<cachedir>" << (folder / "cache").string() << "</cachedir></fontconfig>\n";
  const char* before = std::getenv("FONTCONFIG_FILE");
  // The text is copied because setenv may invalidate the pointer from getenv. Afterwards `before`
  // only tells whether the variable was set at all, which separates an empty value from a missing
  // one.
  std::string kept = before ? before : "";
  ::setenv("FONTCONFIG_FILE", (folder / "fonts.conf").c_str(), 1);
  auto families = fonts::discover_monospace_families();
  if (before) ::setenv("FONTCONFIG_FILE", kept.c_str(), 1);
  else ::unsetenv("FONTCONFIG_FILE");
  // Environment and folder are put back before the check, so a failed comparison leaves nothing
  // behind.
  fs::remove_all(folder);
  EXPECT_EQ(families, fonts::Families{"DejaVu Sans Mono"});
}

TEST(Fonts, OrderIsByLowercaseWithRepeatsCollapsed) {
  struct Case {
    const char* name;
    fonts::Families given;
    fonts::Families expected;
  };
  // Names are compared by their lowercase form, but only exact repeats collapse: "mono" and "Mono"
  // both stay, in the order given, which takes a stable sort. Hack, Fira Code, Hack sorts to Fira
  // Code, Hack, Hack, and the two neighbours become one.
  const Case cases[] = {
      {"case does not decide", {"Menlo", "andale mono", "Courier"}, {"andale mono", "Courier", "Menlo"}},
      {"a prefix sorts first", {"Iosevka Term", "Iosevka"}, {"Iosevka", "Iosevka Term"}},
      {"equal lowercase keeps the service's order", {"mono", "Mono"}, {"mono", "Mono"}},
      {"adjacent equal names collapse", {"Hack", "Fira Code", "Hack"}, {"Fira Code", "Hack"}},
      {"non-ASCII letters are lowercased too", {"Ÿ Mono", "z mono"}, {"z mono", "Ÿ Mono"}},
      {"nothing stays nothing", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fonts::ordered(c.given), c.expected) << c.name;
}

TEST(Fonts, TheCellComputesOnceAndLateCallersWaitForIt) {
  std::atomic<int> discoveries{0};
  std::atomic<bool> release{false};
  // The discovery blocks until `release` is set, which holds the first caller inside it while the
  // second arrives. Both atomics are captured by reference and are declared before the cell, so
  // they outlive it.
  fonts::FamilyCell cell([&] {
    ++discoveries;
    while (!release) std::this_thread::yield();
    return fonts::Families{"Hack"};
  });
  // Each thread writes its own variable, and both are read only after the joins, so they need no
  // lock.
  fonts::Families first, second;
  std::thread warm([&] { first = cell.get(); });
  std::thread waiting([&] { second = cell.get(); });
  // The pause gives both threads time to reach get() during the discovery. If one is late the
  // checks still hold, since it then finds the finished answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release = true;
  warm.join();
  waiting.join();
  EXPECT_EQ(cell.get(), fonts::Families{"Hack"});
  EXPECT_EQ(first, fonts::Families{"Hack"});
  EXPECT_EQ(second, fonts::Families{"Hack"});
  // Three calls to get(), two of them from competing threads, have led to one discovery.
  EXPECT_EQ(discoveries, 1);
}

// An empty list is a valid result, so emptiness cannot serve as the sign that nothing has been
// computed yet; otherwise a machine without such fonts would repeat the search on every call.
TEST(Fonts, AnEmptyAnswerIsKeptLikeAnyOther) {
  int discoveries = 0;
  fonts::FamilyCell cell([&] {
    ++discoveries;
    return fonts::Families{};
  });
  EXPECT_TRUE(cell.get().empty());
  EXPECT_TRUE(cell.get().empty());
  EXPECT_EQ(discoveries, 1);
}

}  // namespace
