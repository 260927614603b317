// The shell without a display: the application context and its folders, the theme memory,
// the window's fit to its screen and the room for window controls, and the bridge's
// permission check, event routing and built-in commands.
#include <future>
#include <map>

#include <gtest/gtest.h>

#include "bridge/bridge.hpp"
#include "context/context.hpp"
#include "fixture.hpp"
#include "theme.hpp"
#include "window_layout.hpp"

namespace {

TEST(Context, MainWindowAndIdentity) {
  auto app = context::build();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->product_name, "Velmor");
  EXPECT_EQ(app->version.text(), "2.3.0");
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
  EXPECT_EQ(context::find_window(*app, "merge-x"), nullptr);
}

TEST(Context, SemanticVersions) {
  EXPECT_EQ(context::parse_semver("1.2.3-beta.1+abc")->text(), "1.2.3-beta.1+abc");
  // Each string breaks the grammar in its own way: a missing part, a letter where a number
  // belongs, a leading zero, a dash with no pre-release after it, no text, and an empty middle
  // part.
  for (auto bad : {"1.2", "1.2.x", "01.2.3", "1.2.3-", "", "1..3"}) EXPECT_FALSE(context::parse_semver(bad)) << bad;
}

TEST(Context, FoldersFollowXdgAndTheIdentifier) {
  std::map<std::string, std::string> vars{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_CACHE_HOME", "rel"}};
  // Lookups go to the map instead of the process environment. It is captured by reference, so
  // erasing HOME further down changes what later calls see.
  auto env = [&](const char* name) -> std::optional<std::string> {
    auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(*context::folder(context::Folder::config, "id", env), "/cfg/id");
  EXPECT_EQ(*context::folder(context::Folder::data, "id", env), "/home/u/.local/share/id");
  EXPECT_EQ(*context::folder(context::Folder::cache, "id", env), "/home/u/.cache/id");  // relative: ignored
  EXPECT_EQ(*context::folder(context::Folder::log, "id", env), "/home/u/.local/state/id/logs");
  // Data has no XDG_DATA_HOME here and so rests on HOME; without it there is no folder to answer.
  // Config still resolves, since its absolute XDG_CONFIG_HOME needs no home.
  vars.erase("HOME");
  EXPECT_FALSE(context::folder(context::Folder::data, "id", env));
  EXPECT_TRUE(context::folder(context::Folder::config, "id", env));
}

TEST(Theme, RememberedFile) {
  fixture::TempDir dir;
  auto folder = dir.path() / "new" / "config";
  EXPECT_EQ(theme::remembered(folder), std::nullopt);  // no folder yet
  // Neither folder level exists yet, so both have to be created. The result is an error that is
  // unset on success, hence the inverted check.
  ASSERT_FALSE(theme::remember(folder, theme::Theme::System));
  EXPECT_EQ(fixture::read_file(folder / "theme"), "system");
  EXPECT_EQ(theme::remembered(folder), theme::Theme::System);

  struct Case {
    const char* content;
    std::optional<theme::Theme> expected;
  };
  // White space around the word is trimmed, but the word itself must match exactly: a capital, an
  // unknown name, an empty file or a stray byte after dark all read as nothing remembered.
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

TEST(Theme, BackgroundFromTheRememberedThemeOrTheSystem) {
  using theme::Theme;
  // An explicit theme wins over the system's flag, so each is paired with the opposite flag.
  // System and no remembered theme both follow the flag.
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

TEST(WindowLayout, FitsTheScreen) {
  using window_layout::Size;
  struct Case {
    const char* name;
    Size monitor;
    std::optional<Size> expected;
  };
  // The window must leave 40 of the width and 120 of the height free: 1366 - 40 = 1326, and 900 -
  // 120 = 780. On 800 by 600 that would give 760 by 480, so the minimum of 820 by 560 takes over,
  // even though it is wider than the screen. No value means the size can stay.
  const Case cases[] = {
      {"large screen keeps the size", {1920, 1080}, std::nullopt},
      {"exactly enough room", {1480, 1020}, std::nullopt},
      {"narrow screen", {1366, 1080}, Size{1326, 900}},
      {"short screen", {1920, 900}, Size{1440, 780}},
      {"small screen stops at the minimum", {800, 600}, Size{820, 560}},
      {"both axes", {1280, 800}, Size{1240, 680}},
  };
  for (const auto& c : cases) EXPECT_EQ(window_layout::fitted_size({1440, 900}, c.monitor), c.expected) << c.name;
}

TEST(WindowLayout, OverlayChrome) {
  auto app = *context::build();
  EXPECT_EQ(window_layout::overlay_chrome(app), (window_layout::WindowChrome{92, 0, true}));
  // Leading room is the horizontal position plus 73, rounded and never below zero: -100 gives -27,
  // held at 0, and 19.5 gives 92.5, which becomes 93. With no position the 73 stands alone.
  app.windows[0].traffic_light_position = context::Position{-100, 0};
  EXPECT_EQ(window_layout::overlay_chrome(app).leading, 0u);
  app.windows[0].traffic_light_position = context::Position{19.5, 0};
  EXPECT_EQ(window_layout::overlay_chrome(app).leading, 93u);  // 92.5 rounds away from zero
  app.windows[0].traffic_light_position.reset();
  EXPECT_EQ(window_layout::overlay_chrome(app).leading, 73u);
  app.windows[0].label = "other";
  EXPECT_EQ(window_layout::overlay_chrome(app).leading, 73u);
}

// A host that records what its pages receive.
class RecordingHost final : public bridge::AppHost {
 public:
  RecordingHost() : AppHost(*context::build()) {}
  std::vector<std::pair<std::string, bridge::Json>> delivered;

 protected:
  // The message arrives as JSON text and is parsed here, so tests can compare single fields; the
  // vector keeps the order of delivery.
  void deliver(const std::string& page, std::string message) override {
    delivered.emplace_back(page, bridge::Json::parse(message));
  }
  // Returning false leaves the reply unanswered and lets the bridge report the command as not
  // found; true means the reply was given here.
  bool plugin(const bridge::Caller&, std::string_view command, const bridge::Json&, commands::Reply& reply) override {
    if (command != "plugin:window|close") return false;
    reply.value(nullptr);
    return true;
  }
};

struct Answer {
  bool ok;
  bridge::Json value;
};

// Turns the bridge's callback into a blocking call. The promise sits behind a shared pointer
// because a promise cannot be copied, while a callback holding the pointer can. A command that
// never replies would block the test at get, and a second reply would make set_value throw.
Answer call(RecordingHost& host, const bridge::Caller& caller, std::string name, bridge::Json args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  host.invoke(caller, std::move(name), std::move(args), commands::Reply([promise](bool ok, std::string json) {
                promise->set_value({ok, bridge::Json::parse(json)});
              }));
  return future.get();
}

TEST(Bridge, ChecksThenServes) {
  RecordingHost host;
  bridge::Caller main{"p1", "main", permissions::Content::local};
  auto version = call(host, main, "app_version", bridge::Json::object());
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.value, "2.3.0");
  auto missing = call(host, main, "nope", bridge::Json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "Command nope not found");
  // The permission check refuses this one. The tray command below passes that check, but the
  // host's plugin returns false for it, so its error is a different one.
  auto refused = call(host, main, "plugin:process|exit", bridge::Json{{"code", 0}});
  EXPECT_EQ(refused.value, "Command plugin:process|exit not allowed by ACL");
  auto unserved = call(host, main, "plugin:tray|new", bridge::Json::object());
  EXPECT_EQ(unserved.value, "Command plugin:tray|new not found");
  EXPECT_TRUE(call(host, main, "plugin:window|close", bridge::Json::object()).ok);
  // Same window label, but remote content: the label alone does not grant an app command.
  auto remote = call(host, {"p9", "main", permissions::Content::remote}, "app_version", bridge::Json::object());
  EXPECT_EQ(remote.value, "Command app_version not allowed by ACL");
  EXPECT_EQ(call(host, main, "plugin:updater|check", bridge::Json::object()).value, nullptr);
}

TEST(Bridge, RoutesEventsByTarget) {
  RecordingHost host;
  bridge::Caller main{"p-main", "main", permissions::Content::local};
  bridge::Caller merge{"p-merge", "merge-a", permissions::Content::local};
  // A listener that names no target listens as its own window: it hears broadcasts and events
  // aimed at its own label, not those aimed at another. The answer's value is the listener's id,
  // needed later to remove it.
  auto any = call(host, main, "plugin:event|listen", {{"event", "tick"}, {"handler", 1}});
  auto on_merge = call(host, main, "plugin:event|listen", {{"event", "velmor://destroyed"}, {"target", "merge-a"}, {"handler", 2}});
  call(host, merge, "plugin:event|listen", {{"event", "tick"}, {"handler", 7}});
  ASSERT_TRUE(any.ok && on_merge.ok);

  host.emit("tick", 5);  // every listener of the event
  ASSERT_EQ(host.delivered.size(), 2u);
  EXPECT_EQ(host.delivered[0].first, "p-main");
  EXPECT_EQ(host.delivered[0].second["handler"], 1);
  EXPECT_EQ(host.delivered[0].second["payload"], 5);
  EXPECT_EQ(host.delivered[1].first, "p-merge");

  host.delivered.clear();
  host.emit("tick", nullptr, "merge-a");  // only the merge window's own listener
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].first, "p-merge");

  host.delivered.clear();
  host.emit("velmor://destroyed", nullptr, "merge-a");  // the main page asked for merge-a's
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].second["handler"], 2);

  host.delivered.clear();
  // The two tick listeners are removed in different ways, main's by its id and the merge window's
  // by forgetting its page; if either were left, the broadcast would still be delivered.
  call(host, main, "plugin:event|unlisten", {{"event", "tick"}, {"eventId", any.value}});
  host.forget_page("p-merge");
  host.emit("tick", nullptr);
  EXPECT_TRUE(host.delivered.empty());
}

TEST(Bridge, ShellCommands) {
  RecordingHost host;
  fixture::TempDir dir;
  // Set before the command runs, so the theme is written below the temporary folder and not into
  // the user's own configuration.
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  bridge::Caller main{"p", "main", permissions::Content::local};
  auto chrome = call(host, main, "window_chrome", bridge::Json::object());
  // Text is compared, so key order matters: trailing comes before menuBar, which sorting the keys
  // would reverse.
  EXPECT_EQ(chrome.value.dump(), R"({"leading":92,"trailing":0,"menuBar":true})");
  EXPECT_TRUE(call(host, main, "remember_theme", {{"theme", "dark"}}).ok);
  EXPECT_EQ(theme::remembered(dir.path() / host.app().identifier), theme::Theme::Dark);
  EXPECT_FALSE(call(host, main, "remember_theme", {{"theme", "blue"}}).ok);
  EXPECT_EQ(call(host, main, "toggle_devtools", bridge::Json::object()).value, nullptr);
  auto home = call(host, main, "plugin:path|resolve_directory", {{"directory", 21}});
  EXPECT_EQ(home.value, std::getenv("HOME"));
}

}  // namespace
