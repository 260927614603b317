// The shell without a display: the application context, the folders every host names alike,
// the theme memory, the window's fit to its screen and the room for window controls, and the
// bridge's permission check, event routing and built-in commands.
#include <future>
#include <map>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "bridge/bridge.hpp"
#include "app/context.hpp"
#include "support/fixture.hpp"
#include "loopback/server.hpp"
#include "shell/theme.hpp"
#include "app/window_layout.hpp"

namespace {

// The context comes from context::build with no arguments, so the values here are pinned
// constants: changing the product name, version or main window size means changing this test too.
// The description and the updater key are pinned by length alone.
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
  // A label the context does not list gives a null pointer, so callers have to test the result
  // before using it.
  EXPECT_EQ(context::find_window(*app, "merge-x"), nullptr);
}

// Parsing and printing must round-trip, pre-release and build parts included. The refused texts
// are, in order: a missing third number, a letter for a number, a leading zero, a dash with
// nothing after it, an empty text and an empty middle number.
TEST(Context, SemanticVersions) {
  EXPECT_EQ(context::parse_semver("1.2.3-beta.1+abc")->text(), "1.2.3-beta.1+abc");
  for (auto bad : {"1.2", "1.2.x", "01.2.3", "1.2.3-", "", "1..3"}) EXPECT_FALSE(context::parse_semver(bad)) << bad;
}

TEST(Theme, RememberedFile) {
  fixture::TempDir dir;
  // Neither "new" nor "config" exists yet, so remember has to create both levels before it can
  // write the file.
  auto folder = dir.path() / "new" / "config";
  EXPECT_EQ(theme::remembered(folder), std::nullopt);  // no folder yet
  // remember returns something that converts to true on failure, hence ASSERT_FALSE for a write
  // that worked and EXPECT_TRUE at the end for one that did not.
  ASSERT_FALSE(theme::remember(folder, theme::Theme::System));
  EXPECT_EQ(fixture::read_file(folder / "theme"), "system");
  EXPECT_EQ(theme::remembered(folder), theme::Theme::System);

  struct Case {
    const char* content;
    std::optional<theme::Theme> expected;
  };
  // Surrounding spaces and newlines are dropped, but the word itself must match in lower case. An
  // unknown word, an empty file or a stray byte after a good word all read as no choice rather
  // than as an error.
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
  // "plain" is a regular file, so no folder can be created beneath it and the failure has to come
  // back in the result.
  EXPECT_TRUE(theme::remember(dir.path() / "plain" / "sub", theme::Theme::Dark));
}

// The second argument is whether the system is dark, and it counts only for Theme::System or no
// remembered choice: Dark with false stays dark, Light with true stays light.
TEST(Theme, BackgroundFromTheRememberedThemeOrTheSystem) {
  using theme::Theme;
  EXPECT_EQ(theme::background(Theme::Dark, false), theme::dark_background);
  EXPECT_EQ(theme::background(Theme::Light, true), theme::light_background);
  EXPECT_EQ(theme::background(Theme::System, true), theme::dark_background);
  EXPECT_EQ(theme::background(std::nullopt, false), theme::light_background);
  // The text is taken as a settings tool prints it, with its quotes and newline. Whatever does not
  // say prefer-dark, an error message or nothing at all included, counts as light.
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
  // The room is the monitor less 40 in width and 120 in height, and nullopt means no resize is
  // needed. 1480x1020 leaves exactly 1440x900, so nothing changes; 1366x1080 leaves 1326x960, so
  // only the width shrinks. The minimum wins over the screen: 800x600 would leave 760x480, but the
  // answer is 820x560.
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
  // The context is held by value, so the edits below change this test's own object and not what
  // other tests build.
  auto app = *context::build();
  EXPECT_EQ(window_layout::overlay_chrome(app), (window_layout::WindowChrome{92, 0, true}));
  // The leading room is the button position's x plus 73, rounded and never below zero: -100 gives
  // -27 and so 0, while 19.4 gives 92.4 and so 92. With no position the 73 stands alone.
  app.windows[0].traffic_light_position = context::Position{-100, 0};
  EXPECT_EQ(window_layout::overlay_chrome(app).leading, 0u);
  app.windows[0].traffic_light_position = context::Position{19.5, 0};
  EXPECT_EQ(window_layout::overlay_chrome(app).leading, 93u);  // 92.5 rounds away from zero
  app.windows[0].traffic_light_position = context::Position{19.4, 0};
  EXPECT_EQ(window_layout::overlay_chrome(app).leading, 92u);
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
  // The message arrives as JSON text and is parsed here, so tests can compare fields without
  // depending on how it was serialized. Replies to commands do not pass through here; they go to
  // the Reply given to invoke.
  void deliver(const std::string& page, std::string message) override {
    delivered.emplace_back(page, bridge::Json::parse(message));
  }
  // The return value says whether the command was taken. False leaves the reply untouched, and the
  // bridge then answers "not found" itself; true means the reply has been given here.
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

// Turns the callback style of invoke into a plain return value by blocking on a future. The
// promise is shared because the callback needs its own hold on it and a promise cannot be copied.
// A command has to reply exactly once: with no reply get would wait on, and a second set_value
// would throw.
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
  // This host's plugin does not serve process|exit either, so the "not allowed" text shows that
  // permission is decided before the host is asked. The tray command below passes that check and
  // then fails as "not found".
  auto refused = call(host, main, "plugin:process|exit", bridge::Json{{"code", 0}});
  EXPECT_EQ(refused.value, "Command plugin:process|exit not allowed by ACL");
  auto unserved = call(host, main, "plugin:tray|new", bridge::Json::object());
  EXPECT_EQ(unserved.value, "Command plugin:tray|new not found");
  EXPECT_TRUE(call(host, main, "plugin:window|close", bridge::Json::object()).ok);
  // The window label is the same as before and only the content kind differs, which is enough to
  // refuse even a built-in command.
  auto remote = call(host, {"p9", "main", permissions::Content::remote}, "app_version", bridge::Json::object());
  EXPECT_EQ(remote.value, "Command app_version not allowed by ACL");
  EXPECT_EQ(call(host, main, "plugin:updater|check", bridge::Json::object()).value, nullptr);
}

// A listener registered without a target belongs to its caller's own window, and one with a target
// hears what is sent to that window. The assertions directly after emit rely on deliver having run
// before emit returns.
TEST(Bridge, RoutesEventsByTarget) {
  RecordingHost host;
  bridge::Caller main{"p-main", "main", permissions::Content::local};
  bridge::Caller merge{"p-merge", "merge-a", permissions::Content::local};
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

  // The record grows across emits, so it is emptied before each step to keep the counts and
  // indexes about the latest emit.
  host.delivered.clear();
  // The main page also listens for "tick" but named no target, so an event aimed at merge-a passes
  // it by.
  host.emit("tick", nullptr, "merge-a");  // only the merge window's own listener
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].first, "p-merge");

  host.delivered.clear();
  host.emit("velmor://destroyed", nullptr, "merge-a");  // the main page asked for merge-a's
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].second["handler"], 2);

  host.delivered.clear();
  call(host, main, "plugin:event|unlisten", {{"event", "tick"}, {"eventId", any.value}});
  host.forget_page("p-merge");
  host.emit("tick", nullptr);
  EXPECT_TRUE(host.delivered.empty());
}

TEST(Bridge, ShellCommands) {
  RecordingHost host;
  fixture::TempDir dir;
  // This has to come before remember_theme, because the configuration folder is looked up under
  // this variable; otherwise the test would write to the user's real settings.
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  bridge::Caller main{"p", "main", permissions::Content::local};
  auto chrome = call(host, main, "window_chrome", bridge::Json::object());
  // The reply is compared as text, so the order of the keys matters as well as their values.
  EXPECT_EQ(chrome.value.dump(), R"({"leading":92,"trailing":0,"menuBar":true})");
  EXPECT_TRUE(call(host, main, "remember_theme", {{"theme", "dark"}}).ok);
  EXPECT_EQ(theme::remembered(dir.path() / host.app().identifier), theme::Theme::Dark);
  // A theme outside the known words is refused by the command, so it never reaches the file.
  EXPECT_FALSE(call(host, main, "remember_theme", {{"theme", "blue"}}).ok);
  EXPECT_EQ(call(host, main, "toggle_devtools", bridge::Json::object()).value, nullptr);
  auto home = call(host, main, "plugin:path|resolve_directory", {{"directory", 21}});
  EXPECT_EQ(home.value, std::getenv("HOME"));
}

TEST(Folders, WhatVelmorCliRemembersTheWindowReads) {
  fixture::TempDir dir;
  const auto config = dir.path() / "config";
  // The variables are set in the command line and so reach only the child process. That is why
  // this process sets XDG_CONFIG_HOME itself before it builds its host.
  fixture::sh(dir.path(), "HOME=" + fixture::quote(dir.path().string()) + " XDG_CONFIG_HOME=" +
                              fixture::quote(config.string()) + " " + fixture::quote(VELMOR_CLI_PATH) +
                              " call remember_theme '{\"theme\":\"dark\"}'");
  EXPECT_EQ(fixture::read_file(config / "app.velmor.Velmor" / "theme"), "dark");

  // The desktop program reads the theme at start through its host's configuration folder.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  RecordingHost host;
  auto folder = host.folder(commands::Folder::config);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, config / "app.velmor.Velmor");
  EXPECT_EQ(theme::remembered(*folder), theme::Theme::Dark);
}

}  // namespace

namespace {

// One raw HTTP/1.1 exchange with the loopback host; answers the status line and the body.
std::pair<std::string, std::string> http_exchange(std::uint16_t port, const std::string& request) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(socket, boost::asio::buffer(request));
  std::string response;
  boost::system::error_code error;
  char buffer[4096];
  // Reading ends when the server closes or when the announced body is complete. A head or body can
  // arrive in pieces, so the whole response is searched again after each read. With the blank line
  // found at 100 and a length of 27, the loop stops at 131 bytes: 100, the 4 bytes of the
  // separator, and 27.
  for (;;) {
    auto n = socket.read_some(boost::asio::buffer(buffer), error);
    response.append(buffer, n);
    if (error) break;
    auto head_end = response.find("\r\n\r\n");
    auto length_at = response.find("Content-Length: ");
    // The length must stand before the blank line, so that the same words inside a body are not
    // taken for the header.
    if (head_end != std::string::npos && length_at != std::string::npos && length_at < head_end) {
      auto length = std::stoul(response.substr(length_at + 16));
      if (response.size() >= head_end + 4 + length) break;
    }
  }
  auto line_end = response.find("\r\n");
  auto head_end = response.find("\r\n\r\n");
  return {response.substr(0, line_end), head_end == std::string::npos ? "" : response.substr(head_end + 4)};
}

TEST(LoopbackHost, RefusesForeignHostsOriginsAndMissingTokens) {
  std::function<void()> stop;
  std::promise<std::string> address;
  serve::Options options;
  options.stop = &stop;
  // The server runs on its own thread and announces its address through the callback, which the
  // future below waits for, so no request is sent too early. The thread uses these locals by
  // reference, so it has to be joined before they go.
  std::thread server([&] { serve::run(options, [&](const std::string& line) { address.set_value(line); }); });
  std::string url = address.get_future().get();
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  auto port = static_cast<std::uint16_t>(std::stoi(url.substr(17)));
  std::string token = url.substr(url.find("token=") + 6);
  ASSERT_EQ(token.size(), 32u);
  std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  auto get = [&](const std::string& target, const std::string& headers) {
    return http_exchange(port, "GET " + target + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n");
  };
  struct Case {
    const char* name;
    std::string target;
    std::string headers;
    const char* status;
  };
  // The token is accepted from the address, a header or a cookie. The wrong one has the proper 32
  // characters, so it is refused for its value and not its length. The foreign host and origin
  // cases carry the right token, which shows that those checks hold on their own.
  const Case cases[] = {
      {"token in the address", "/?token=" + token, host, "HTTP/1.1 200 OK"},
      {"token in a header", "/merge.html", host + "x-velmor-token: " + token + "\r\n", "HTTP/1.1 200 OK"},
      {"token in the cookie", "/", host + "Cookie: a=b; velmor_token=" + token + "\r\n", "HTTP/1.1 200 OK"},
      {"no token", "/", host, "HTTP/1.1 403 Forbidden"},
      {"wrong token", "/?token=" + std::string(32, '0'), host, "HTTP/1.1 403 Forbidden"},
      {"another host name", "/?token=" + token, "Host: attacker.example:" + std::to_string(port) + "\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"another origin", "/?token=" + token, host + "Origin: http://attacker.example\r\n", "HTTP/1.1 403 Forbidden"},
      {"own origin", "/?token=" + token, host + "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n",
       "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(get(c.target, c.headers).first, c.status) << c.name;

  std::string body = R"({"page":"t","window":"main","cmd":"app_version","args":{}})";
  auto answer = http_exchange(port, "POST /__velmor/invoke HTTP/1.1\r\n" + host + "x-velmor-token: " + token +
                                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_EQ(answer.second, R"({"ok":true,"value":"2.3.0"})");
  // run fills in stop through the pointer in the options. It must be called before join, which
  // otherwise would wait for a server that keeps running.
  stop();
  server.join();
}

}  // namespace

namespace {

TEST(Bridge, WindowsStayOnTheApplicationsPages) {
  struct Case {
    const char* uri;
    const char* dev;
    bool ours;
  };
  // An empty dev address means that no http address is ours. The last two cases begin with the
  // same text as the dev server's address, so comparing prefixes is not enough: the port has to
  // end where the dev address's port ends.
  const Case addresses[] = {
      {"velmor://localhost/index.html", "", true},
      {"velmor://localhost/merge.html?root=%2Fa", "", true},
      {"velmorx://localhost/index.html", "", false},
      {"https://example.com/", "", false},
      {"http://localhost:5173/", "", false},  // the dev server only while developing
      {"http://localhost:5173/index.html", "http://localhost:5173/", true},
      {"http://localhost:5173", "http://localhost:5173/", true},
      {"http://localhost:51730/", "http://localhost:5173/", false},
      {"http://localhost:5173.example.com/", "http://localhost:5173/", false},
  };
  for (const auto& c : addresses) EXPECT_EQ(bridge::is_app_address(c.uri, "velmor", c.dev), c.ours) << c.uri;

  struct Page {
    const char* url;
    std::optional<std::string> address;
  };
  // A page name, with or without a leading slash, is placed under the application's own address
  // with its query kept. Anything that brings its own scheme, or a host after two slashes, gives
  // nullopt.
  const Page pages[] = {
      {"index.html", "velmor://localhost/index.html"},
      {"/merge.html?root=%2Fa&path=b", "velmor://localhost/merge.html?root=%2Fa&path=b"},
      {"https://example.com/", std::nullopt},
      {"//example.com/x", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const auto& p : pages) EXPECT_EQ(bridge::page_address(p.url, "velmor", ""), p.address) << p.url;
  // The dev address has no trailing slash here, and the result still has exactly one between host
  // and page.
  EXPECT_EQ(bridge::page_address("merge.html", "velmor", "http://localhost:5173"), "http://localhost:5173/merge.html");
}

}  // namespace
