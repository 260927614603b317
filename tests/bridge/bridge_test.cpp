// The bridge both hosts share: the permission check, event routing, the table of `plugin:`
// commands, the pages a window may show, and the application's folders every host names alike.
#include <atomic>
#include <future>
#include <set>

#include <gtest/gtest.h>

#include "app/context.hpp"
#include "app/updates.hpp"
#include "bridge/app_host.hpp"
#include "bridge/messages.hpp"
#include "bridge/pages.hpp"
#include "bridge/plugins.hpp"
#include "shell/theme.hpp"
#include "base/files.hpp"
#include "support/fixture.hpp"
#include "support/hostile_files.hpp"
#include "support/http_server.hpp"
#include "support/minisign_keys.hpp"
#include "support/programs.hpp"

namespace {

// A host that records what its pages receive and what was asked of its windows.
class RecordingHost final : public bridge::AppHost {
 public:
  RecordingHost() : AppHost(*context::build()) {}
  std::vector<std::pair<std::string, bridge::Json>> delivered;
  std::vector<std::pair<bridge::WindowAction, std::string>> actions;
  std::vector<bridge::WindowOptions> created;
  std::vector<bridge::FileDialog> dialogs;

  std::expected<bridge::Json, std::string> create_window(const bridge::WindowOptions& options) override {
    created.push_back(options);
    return nullptr;
  }
  std::vector<std::string> window_labels() override { return {"main"}; }
  std::expected<void, std::string> act_on_window(bridge::WindowAction action, const bridge::Caller&,
                                                 const std::string& label) override {
    if (label != "main") return std::unexpected(std::string("window not found"));
    actions.emplace_back(action, label);
    return {};
  }
  void choose_files(const bridge::FileDialog& dialog, const std::string&, commands::Reply reply) override {
    dialogs.push_back(dialog);
    reply.value("/chosen");
  }
  void restart(commands::Reply reply) override { reply.value(nullptr); }

 protected:
  void deliver(const std::string& page, bridge::PageMessage message) override {
    delivered.emplace_back(page, bridge::Json::parse(message.text));
  }
};

struct Answer {
  bool ok;
  bridge::Json value;
};

Answer call(bridge::AppHost& host, const bridge::Caller& caller, std::string name, bridge::Json args);

TEST(Bridge, RequestsGivingAKeyTwiceAreRefused) {
  const std::pair<std::string, std::string> refused[] = {
      {R"({"name":"run_worktree_hook","args":{"facts":{"url":"a","url":"b"}}})", "url"},
      {R"({"args":{"root":"/a"},"args":{"root":"/b"}})", "args"},
      {R"([{"k":1,"j":[{"z":1,"z":2}]}])", "z"},
  };
  for (const auto& [text, key] : refused) {
    auto parsed = bridge::parse_request(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), "the request gives the key \"" + key + "\" twice");
  }
  // The same key in sibling or nested objects is no repetition.
  auto parsed = bridge::parse_request(R"({"a":{"url":1},"b":{"url":2,"c":{"url":3}},"url":[{"url":4},{"url":5}]})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ((*parsed)["b"]["c"]["url"], 3);
}

TEST(Bridge, ChecksThenServes) {
  RecordingHost host;
  bridge::Caller main{"p1", "main", permissions::Content::local};
  auto version = call(host, main, "app_version", bridge::Json::object());
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.value, VELMOR_VERSION);
  auto missing = call(host, main, "nope", bridge::Json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "Command nope not found");
  auto refused = call(host, main, "plugin:process|exit", bridge::Json{{"code", 0}});
  EXPECT_EQ(refused.value, "Command plugin:process|exit not allowed by ACL");
  auto unserved = call(host, main, "plugin:tray|new", bridge::Json::object());
  EXPECT_EQ(unserved.value, "Command plugin:tray|new not allowed by ACL");
  EXPECT_TRUE(call(host, main, "plugin:window|close", bridge::Json::object()).ok);
  auto remote = call(host, {"p9", "main", permissions::Content::remote}, "app_version", bridge::Json::object());
  EXPECT_EQ(remote.value, "Command app_version not allowed by ACL");
}

// A granted name without a handler would pass the check and then answer "not found"; a
// handler without a grant could never be reached.
TEST(Bridge, EveryGrantedCommandHasAHandlerAndNoOther) {
  const auto& granted = permissions::granted_commands();
  const auto served = bridge::plugin_commands();
  EXPECT_EQ(std::set<std::string_view>(granted.begin(), granted.end()),
            std::set<std::string_view>(served.begin(), served.end()));
}

// The update plugin end to end: the manifest and the package from a loopback server, signed
// with a key of the test's own; progress reaches the calling window's listener.
TEST(Bridge, UpdaterChecksThenInstallsWithProgress) {
  testkeys::KeyPair pair('u');
  fixture::TempDir folder;
  auto program = folder.path() / "velmor";
  files::write_atomically(program, "old");
  std::string package(300000, 'p');
  std::string version = "9.0.0";
  std::string base;
  testhttp::Server server([&](const testhttp::Received& request) {
    if (request.target != "/latest.json") return testhttp::Answer{200, "application/octet-stream", package};
    bridge::Json manifest{{"version", version}, {"notes", "Notes."}, {"platforms", {{"linux-x86_64", {{"url", base + "/velmor"}, {"signature", pair.signature_config(package)}}}}}};
    return testhttp::Answer{200, "application/json", manifest.dump()};
  });
  base = server.base();
  fixture::ScopedEnv endpoint("VELMOR_UPDATE_ENDPOINT", base + "/latest.json");
  fixture::ScopedEnv key("VELMOR_UPDATE_PUBKEY", pair.public_config());
  fixture::ScopedEnv target("VELMOR_UPDATE_TARGET", program.string());
  RecordingHost host;
  bridge::Caller main{"p1", "main", permissions::Content::local};

  auto found = call(host, main, "plugin:updater|check", bridge::Json::object());
  ASSERT_TRUE(found.ok) << found.value;
  EXPECT_EQ(found.value["version"], "9.0.0");
  EXPECT_EQ(found.value["currentVersion"], VELMOR_VERSION);
  EXPECT_EQ(found.value["body"], "Notes.");
  ASSERT_TRUE(call(host, main, "plugin:event|listen", {{"event", "update-progress"}, {"target", "main"}, {"handler", 3}}).ok);
  auto installed = call(host, main, "plugin:updater|download_and_install", {{"rid", found.value["rid"]}});
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_EQ(files::read_file(program).value_or(""), package);
  ASSERT_GE(host.delivered.size(), 3u);
  EXPECT_EQ(host.delivered.front().second["payload"], (bridge::Json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  EXPECT_EQ(host.delivered.back().second["payload"], (bridge::Json{{"event", "Finished"}}));
  std::size_t received = 0;
  for (const auto& [page, message] : host.delivered)
    if (message["payload"]["event"] == "Progress") received += message["payload"]["data"]["chunkLength"].get<std::size_t>();
  EXPECT_EQ(received, package.size());

  version = VELMOR_VERSION;  // nothing newer
  EXPECT_EQ(call(host, main, "plugin:updater|check", bridge::Json::object()).value, nullptr);
  auto stale = call(host, main, "plugin:updater|download_and_install", {{"rid", 999}});
  EXPECT_FALSE(stale.ok);
}

TEST(Bridge, AnInstallThatStallsEndsAndTheNextOneCanStart) {
  testkeys::KeyPair pair('u');
  fixture::TempDir folder;
  auto program = folder.path() / "velmor";
  files::write_atomically(program, "old");
  const std::string package(3000, 'p');
  int downloads = 0;
  std::string base;
  testhttp::Server server([&](const testhttp::Received& request) {
    if (request.target != "/latest.json") {
      testhttp::Answer answer{200, "application/octet-stream", package};
      if (++downloads == 1) answer.trickle = 2;  // far below any real download
      return answer;
    }
    bridge::Json manifest{{"version", "9.0.0"},
                          {"platforms", {{"linux-x86_64", {{"url", base + "/velmor"}, {"signature", pair.signature_config(package)}}}}}};
    return testhttp::Answer{200, "application/json", manifest.dump()};
  });
  base = server.base();
  fixture::ScopedEnv endpoint("VELMOR_UPDATE_ENDPOINT", base + "/latest.json");
  fixture::ScopedEnv key("VELMOR_UPDATE_PUBKEY", pair.public_config());
  fixture::ScopedEnv target("VELMOR_UPDATE_TARGET", program.string());
  const updates::Limits limits = updates::limits();
  updates::Limits short_stall = limits;
  short_stall.stall_time = std::chrono::seconds(1);
  updates::set_limits(short_stall);
  RecordingHost host;
  bridge::Caller main{"p1", "main", permissions::Content::local};

  auto found = call(host, main, "plugin:updater|check", bridge::Json::object());
  ASSERT_TRUE(found.ok) << found.value;
  auto stalled = call(host, main, "plugin:updater|download_and_install", {{"rid", found.value["rid"]}});
  EXPECT_FALSE(stalled.ok);
  EXPECT_TRUE(stalled.value.get<std::string>().starts_with("The update's download was cut short")) << stalled.value;
  // The one-thread server may still be trickling to the closed connection for a moment.
  updates::set_limits(limits);
  auto again = call(host, main, "plugin:updater|download_and_install", {{"rid", found.value["rid"]}});
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_EQ(files::read_file(program).value_or(""), package);
}

// A host whose pages take their messages and keep only their size, as a page that reads
// them at once would.
class CountingHost final : public bridge::AppHost {
 public:
  CountingHost() : AppHost(*context::build()) {}
  std::atomic<std::size_t> messages{0};
  std::atomic<std::size_t> bytes{0};
  std::expected<bridge::Json, std::string> create_window(const bridge::WindowOptions&) override { return nullptr; }
  std::vector<std::string> window_labels() override { return {"main"}; }
  std::expected<void, std::string> act_on_window(bridge::WindowAction, const bridge::Caller&,
                                                 const std::string&) override {
    return {};
  }
  void choose_files(const bridge::FileDialog&, const std::string&, commands::Reply reply) override {
    reply.value(nullptr);
  }
  void restart(commands::Reply reply) override { reply.value(nullptr); }

 protected:
  void deliver(const std::string&, bridge::PageMessage message) override {
    ++messages;
    bytes += message.text.size();
  }
};

Answer call(bridge::AppHost& host, const bridge::Caller& caller, std::string name, bridge::Json args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  host.invoke(caller, std::move(name), std::move(args), commands::Reply([promise](bool ok, std::string json) {
                promise->set_value({ok, bridge::Json::parse(json)});
              }));
  return future.get();
}

// One page listening many times for one event, then one long emit: the page's listeners are
// bounded, and the payload is not held once per listener.
TEST(Bridge, ListenersAreBoundedAndAnEmitIsNotHeldPerListener) {
  CountingHost host;
  bridge::Caller main{"p1", "main", permissions::Content::local};
  std::size_t kept = 0;
  std::string refusal;
  for (int i = 0; i < 300; ++i) {
    auto listened = call(host, main, "plugin:event|listen", {{"event", "big"}, {"handler", i}});
    if (listened.ok) ++kept;
    else refusal = listened.value.get<std::string>();
  }
  EXPECT_EQ(kept, bridge::AppHost::kMaxListenersPerPage);
  EXPECT_EQ(refusal, "a page may listen with at most 128 listeners at once");
  // Another page has listeners of its own.
  EXPECT_TRUE(call(host, {"p2", "main", permissions::Content::local}, "plugin:event|listen",
                   {{"event", "big"}, {"handler", 1}}).ok);

  const std::string payload(8 << 20, 'x');
  fixture::reset_memory_peak();
  const std::size_t before = fixture::memory_kib("VmRSS");
  auto emitted = call(host, main, "plugin:event|emit", {{"event", "big"}, {"payload", payload}});
  ASSERT_TRUE(emitted.ok) << emitted.value;
  EXPECT_EQ(host.messages.load(), kept + 1);
  EXPECT_GT(host.bytes.load(), (kept + 1) * payload.size());
  EXPECT_LT(fixture::memory_kib("VmHWM"), before + 128 * 1024);
}

// Each check that finds an update offers it to be installed; only the latest is kept, so
// checks without end keep one manifest, not one each.
TEST(Bridge, OnlyTheLatestFoundUpdateIsKept) {
  testkeys::KeyPair pair('u');
  const std::string package(3000, 'p');
  const std::string notes(1000000, 'n');  // the manifest's bound is 1 MiB
  std::string base;
  testhttp::Server server([&](const testhttp::Received& request) {
    if (request.target != "/latest.json") return testhttp::Answer{200, "application/octet-stream", package};
    bridge::Json manifest{{"version", "9.0.0"}, {"notes", notes},
                          {"platforms", {{"linux-x86_64", {{"url", base + "/velmor"}, {"signature", pair.signature_config(package)}}}}}};
    return testhttp::Answer{200, "application/json", manifest.dump()};
  });
  base = server.base();
  fixture::ScopedEnv endpoint("VELMOR_UPDATE_ENDPOINT", base + "/latest.json");
  fixture::ScopedEnv key("VELMOR_UPDATE_PUBKEY", pair.public_config());
  fixture::TempDir folder;
  fixture::ScopedEnv target("VELMOR_UPDATE_TARGET", (folder.path() / "velmor").string());
  files::write_atomically(folder.path() / "velmor", "old");
  CountingHost host;
  bridge::Caller main{"p1", "main", permissions::Content::local};

  auto first = call(host, main, "plugin:updater|check", bridge::Json::object());
  ASSERT_TRUE(first.ok) << first.value;
  const std::size_t before = fixture::memory_kib("VmRSS");
  bridge::Json last;
  for (int i = 0; i < 300; ++i) {
    auto found = call(host, main, "plugin:updater|check", bridge::Json::object());
    ASSERT_TRUE(found.ok) << found.value;
    last = std::move(found.value);
  }
  // 300 manifests kept would be 300 MiB.
  EXPECT_LT(fixture::memory_kib("VmRSS"), before + 64 * 1024);
  auto stale = call(host, main, "plugin:updater|download_and_install", {{"rid", first.value["rid"]}});
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.value, "That update is no longer known; check for updates again.");
  auto latest = call(host, main, "plugin:updater|download_and_install", {{"rid", last["rid"]}});
  EXPECT_TRUE(latest.ok) << latest.value;
}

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

  host.delivered.clear();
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
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  bridge::Caller main{"p", "main", permissions::Content::local};
  auto chrome = call(host, main, "window_chrome", bridge::Json::object());
  EXPECT_EQ(chrome.value.dump(), R"({"leading":92,"trailing":0,"menuBar":true})");
  EXPECT_TRUE(call(host, main, "remember_theme", {{"theme", "dark"}}).ok);
  EXPECT_EQ(theme::remembered(dir.path() / host.app().identifier), theme::Theme::Dark);
  EXPECT_FALSE(call(host, main, "remember_theme", {{"theme", "blue"}}).ok);
  EXPECT_EQ(call(host, main, "toggle_devtools", bridge::Json::object()).value, nullptr);
  auto home = call(host, main, "plugin:path|resolve_directory", {{"directory", 21}});
  EXPECT_EQ(home.value, std::getenv("HOME"));
  // A temporary folder that does not exist is an answer, not an exception through the host.
  setenv("TMPDIR", (dir.path() / "missing").c_str(), 1);
  auto temp = call(host, main, "plugin:path|resolve_directory", {{"directory", 12}});
  unsetenv("TMPDIR");
  EXPECT_FALSE(temp.ok);
  EXPECT_TRUE(temp.value.get<std::string>().starts_with("the temporary folder is unknown")) << temp.value;
  EXPECT_EQ(call(host, main, "plugin:path|resolve_directory", {{"directory", 12}}).value,
            std::filesystem::temp_directory_path().string());
}

TEST(Bridge, PluginTableReadsArgumentsForTheHost) {
  RecordingHost host;
  bridge::Caller main{"p", "main", permissions::Content::local};
  using bridge::WindowAction;
  struct Case {
    const char* command;
    bridge::Json args;
    WindowAction action;
  };
  const Case cases[] = {
      {"plugin:window|close", bridge::Json::object(), WindowAction::close},
      {"plugin:window|set_focus", {{"label", "main"}}, WindowAction::focus},
      {"plugin:window|show", {{"label", "main"}}, WindowAction::focus},
      {"plugin:window|unminimize", {{"label", "main"}}, WindowAction::unminimize},
      {"plugin:window|start_dragging", {{"label", 7}}, WindowAction::start_dragging},  // not a label: the caller's
      {"plugin:window|internal_toggle_maximize", bridge::Json::object(), WindowAction::toggle_maximize},
  };
  for (const auto& c : cases) {
    host.actions.clear();
    auto answer = call(host, main, c.command, c.args);
    EXPECT_TRUE(answer.ok) << c.command;
    ASSERT_EQ(host.actions.size(), 1u) << c.command;
    EXPECT_EQ(host.actions[0].first, c.action) << c.command;
    EXPECT_EQ(host.actions[0].second, "main") << c.command;
  }
  auto elsewhere = call(host, main, "plugin:window|close", {{"label", "merge-gone"}});
  EXPECT_FALSE(elsewhere.ok);
  EXPECT_EQ(elsewhere.value, "window not found");
  EXPECT_EQ(call(host, main, "plugin:window|get_all_windows", bridge::Json::object()).value, bridge::Json::array({"main"}));

  auto created = call(host, main, "plugin:webview|create_webview_window",
                      {{"options", {{"label", "merge-a"}, {"url", "merge.html?x"}, {"width", 700}, {"minHeight", 300}}}});
  EXPECT_TRUE(created.ok);
  ASSERT_EQ(host.created.size(), 1u);
  EXPECT_EQ(host.created[0].label, "merge-a");
  EXPECT_EQ(host.created[0].url, "merge.html?x");
  EXPECT_EQ(host.created[0].width, 700);
  EXPECT_EQ(host.created[0].height, 600);  // the default
  EXPECT_EQ(host.created[0].min_height, 300);

  auto opened = call(host, main, "plugin:dialog|open",
                     {{"options", {{"directory", true}, {"multiple", true},
                                   {"filters", {{{"name", "Text"}, {"extensions", {"txt", 3, "md"}}}}}}}});
  EXPECT_EQ(opened.value, "/chosen");
  call(host, main, "plugin:dialog|save", {{"options", {{"multiple", true}, {"defaultPath", "/tmp/a"}}}});
  ASSERT_EQ(host.dialogs.size(), 2u);
  EXPECT_TRUE(host.dialogs[0].directory && host.dialogs[0].multiple && !host.dialogs[0].save);
  ASSERT_EQ(host.dialogs[0].filters.size(), 1u);
  EXPECT_EQ(host.dialogs[0].filters[0].extensions, (std::vector<std::string>{"txt", "md"}));
  EXPECT_TRUE(host.dialogs[1].save);
  EXPECT_FALSE(host.dialogs[1].multiple) << "a save dialog chooses one file";
  EXPECT_EQ(host.dialogs[1].default_path, "/tmp/a");
}

TEST(Bridge, ArgumentsOfTheWrongTypeFailTheRequestAlone) {
  RecordingHost host;
  bridge::Caller main{"p", "main", permissions::Content::local};
  struct Case {
    const char* command;
    bridge::Json args;
  };
  const Case cases[] = {
      {"plugin:webview|create_webview_window", {{"options", {{"label", "merge-a"}, {"width", "wide"}}}}},
      {"plugin:webview|create_webview_window", {{"options", "merge-a"}}},
      {"plugin:dialog|open", {{"options", {{"multiple", "yes"}}}}},
      {"plugin:dialog|open", {{"options", {{"filters", {{{"name", 1}}}}}}}},
  };
  for (const auto& c : cases) {
    auto answer = call(host, main, c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.args.dump();
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("invalid args for command " + std::string(c.command)))
        << answer.value;
  }
  EXPECT_TRUE(host.created.empty());
  EXPECT_TRUE(host.dialogs.empty());
  EXPECT_TRUE(call(host, main, "app_version", bridge::Json::object()).ok) << "the host goes on serving";
}

TEST(Folders, WhatVelmorCliRemembersTheWindowReads) {
  fixture::TempDir dir;
  const auto config = dir.path() / "config";
  fixture::sh(dir.path(), "HOME=" + fixture::quote(dir.path().string()) + " XDG_CONFIG_HOME=" +
                              fixture::quote(config.string()) + " " + fixture::quote(programs::velmor_cli()) +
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

TEST(Bridge, WindowsStayOnTheApplicationsPages) {
  struct Case {
    const char* uri;
    const char* dev;
    bool ours;
  };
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
  const Page pages[] = {
      {"index.html", "velmor://localhost/index.html"},
      {"/merge.html?root=%2Fa&path=b", "velmor://localhost/merge.html?root=%2Fa&path=b"},
      {"https://example.com/", std::nullopt},
      {"//example.com/x", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const auto& p : pages) EXPECT_EQ(bridge::page_address(p.url, "velmor", ""), p.address) << p.url;
  EXPECT_EQ(bridge::page_address("merge.html", "velmor", "http://localhost:5173"), "http://localhost:5173/merge.html");
}

}  // namespace
