// The menu as data: its items in menu order, rebinding and the key check, the translation of
// accelerator texts for the Linux menu bar, and where clicks go.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/host.hpp"
#include "shell/accelerator.hpp"
#include "shell/commands.hpp"
#include "shell/menu.hpp"
#include "support/test_host.hpp"

namespace {

using shell::MenuAction;
using shell::MenuBinding;

// A platform menu that records what it was given, or refuses.
struct RecordingMenu final : shell::NativeMenu {
  // Holds a copy of each accepted menu, oldest first. A refused install adds nothing, so the size
  // counts the successful ones.
  std::vector<shell::BuiltMenu> installs;
  // Tests set this after the first install to make later ones fail.
  bool refuse = false;
  std::expected<void, std::string> install(const shell::BuiltMenu& menu) override {
    if (refuse) return std::unexpected(std::string("the menu bar is gone"));
    installs.push_back(menu);
    return {};
  }
};

std::vector<MenuAction> installed(testhost::Host& host) {
  // Reads the list kept in the host's state, not the one a command returned, so tests can compare
  // the two. The states must have been registered first.
  return host.state<shell::MenuActions>(commands::state::menu_actions)->list();
}

// The result refers into `list`, so the list has to outlive it; a temporary list would leave it
// dangling. An unknown id throws, which fails the test at once instead of comparing against a
// made-up item.
const MenuAction& find(const std::vector<MenuAction>& list, std::string_view id) {
  for (const auto& action : list)
    if (action.id == id) return action;
  throw std::runtime_error("no item " + std::string(id));
}

TEST(Menu, DefaultListIsTheMenuInOrder) {
  // An empty set of bindings yields the default menu.
  auto actions = shell::build_menu({}).actions;
  std::vector<std::string> ids;
  for (const auto& action : actions) ids.push_back(action.id);
  const std::vector<std::string> expected = {
      "about", "check-for-updates", "support", "settings", "repository-settings", "shortcuts",
      "add-repository", "clone-repository", "create-repository", "commit", "commit-and-push", "close-file",
      "close-window", "new-branch", "new-worktree", "switch-branch", "pull-in", "prune", "refresh", "fetch",
      "pull", "push", "sync", "stashes", "remotes", "tags", "find", "blame", "reflog", "open-in-terminal",
      "continue-operation", "abort-operation", "view-inbox", "tab-changes", "tab-branches", "tab-stashes",
      "tab-worktrees", "tab-stack", "view-working-tree", "view-unpushed", "view-branch", "view-history",
      "command-palette", "toggle-sidebar", "toggle-theme", "reload"};
  EXPECT_EQ(ids, expected);
  // Stops the test on a wrong count, since the loop further down indexes the first six items
  // directly.
  ASSERT_EQ(actions.size(), 46u);

  // These items cannot be given a key at all, which differs from the next group: those start
  // without a key but accept one.
  for (auto id : {"about", "check-for-updates", "support", "shortcuts"}) {
    EXPECT_FALSE(find(actions, id).bindable) << id;
    EXPECT_EQ(find(actions, id).shortcut, std::nullopt) << id;
  }
  for (auto id : {"create-repository", "pull-in", "fetch", "continue-operation", "abort-operation", "toggle-theme"}) {
    EXPECT_TRUE(find(actions, id).bindable) << id;
    EXPECT_EQ(find(actions, id).shortcut, std::nullopt) << id;
  }
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(actions[i].menu, "Velmor") << actions[i].id;
  EXPECT_EQ(find(actions, "settings"), (MenuAction{"settings", "Settings…", "Velmor", true, "CmdOrCtrl+,"}));
  EXPECT_EQ(find(actions, "tab-stack"), (MenuAction{"tab-stack", "Requests", "View", true, "CmdOrCtrl+5"}));
  EXPECT_EQ(find(actions, "reflog").shortcut, "Alt+CmdOrCtrl+Z");

  // A menu carries its items twice, as a flat list of actions and grouped under submenus. This
  // part checks the order of the groups, whose titles are what an action's `menu` field names.
  auto menu = shell::build_menu({});
  std::vector<std::string> titles;
  for (const auto& submenu : menu.submenus) titles.push_back(submenu.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Velmor", "File", "Edit", "Branch", "Repository", "View", "Window"}));
}

TEST(Menu, IsARealKey) {
  struct Case {
    const char* text;
    bool real;
  };
  // The key is what follows the last separator, but a plus can be the key itself: "CmdOrCtrl++"
  // ends in the key "+", while "CmdOrCtrl+" has none. Single characters count, non-ASCII ones
  // included, and so does an empty text. Names are matched with their case after trimming, so "
  // Enter " passes and "enter" does not. Function keys are judged by number: F0255 reads as 255
  // and passes, F256 is out of range.
  const Case cases[] = {
      {"CmdOrCtrl++", true},      {"CmdOrCtrl+", false},     {"+", true},              {"Alt+F12", true},
      {"Alt+F0", true},           {"Alt+F255", true},        {"Alt+F256", false},      {"Alt+F0255", true},
      {"Alt+KeyQ", true},         {"Alt+Digit7", true},      {"Alt+Numpad0", true},    {"Alt+Key", true},
      {"Alt+enter", false},       {"Alt+ Enter ", true},     {"Alt+é", true},          {"CmdOrCtrl+Foo", false},
      {"CmdOrCtrl+Shift+P", true}, {"CmdOrCtrl+BracketLeft", true}, {"Ctrl+PageDown", true}, {"", true},
      {"CmdOrCtrl++ ", true},     {"F", true},               {"Ctrl+Esc", false},      {"Ctrl+😀", true},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_a_real_key(c.text), c.real) << c.text;
}

TEST(Menu, RebindingReplacesTheMenuAndItsList) {
  testhost::Host host;
  auto native = std::make_shared<RecordingMenu>();
  // The platform menu has to be in place before register_states, which installs the default menu
  // into it; that is the one install counted below.
  host.manage<shell::NativeMenu>(shell::native_menu_state, native);
  shell::register_states(host);
  ASSERT_EQ(native->installs.size(), 1u);
  EXPECT_EQ(installed(host), shell::build_menu({}).actions);

  // A cleared key, a new key, an id without a key of its own and one the menu lacks; a later
  // binding for the same id wins.
  auto first = shell::set_menu_shortcuts(host, {{"commit", std::nullopt},
                                                 {"fetch", "CmdOrCtrl+Shift+P"},
                                                 {"about", "CmdOrCtrl+J"},
                                                 {"no-such-item", "CmdOrCtrl+J"},
                                                 {"fetch", "CmdOrCtrl+Shift+Y"}});
  ASSERT_TRUE(first) << first.error();
  // The command returns the list it has just stored, so a caller needs no second query.
  EXPECT_EQ(*first, installed(host));
  EXPECT_EQ(find(*first, "commit").shortcut, std::nullopt);
  // Both bindings for fetch are valid, and the second replaces the first.
  EXPECT_EQ(find(*first, "fetch").shortcut, "CmdOrCtrl+Shift+Y");
  // An item that is not bindable ignores its binding without failing the call. The unknown id is
  // passed over in the same way, so stale bindings do not block the valid ones.
  EXPECT_EQ(find(*first, "about").shortcut, std::nullopt);
  EXPECT_EQ(native->installs.size(), 2u);
  // The platform menu and the stored list must come from the same build, or the keys shown and the
  // keys reported would drift apart.
  EXPECT_EQ(native->installs.back().actions, *first);

  // Each call stands alone: what it leaves out goes back to its default.
  auto second = shell::set_menu_shortcuts(host, {{"push", "Alt+F5"}});
  ASSERT_TRUE(second);
  // Bindings are applied to the defaults, not to the previous menu. The earlier call cleared
  // commit and gave fetch a key; this one mentions neither, so commit has its default key again
  // and fetch has none.
  EXPECT_EQ(find(*second, "commit").shortcut, "CmdOrCtrl+Enter");
  EXPECT_EQ(find(*second, "fetch").shortcut, std::nullopt);
  EXPECT_EQ(find(*second, "push").shortcut, "Alt+F5");

  // A key that does not exist refuses the whole call; nothing of it is applied.
  auto refused = shell::set_menu_shortcuts(host, {{"pull", "Alt+F6"}, {"sync", "CmdOrCtrl+Foo"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "CmdOrCtrl+Foo names a key that does not exist");
  // The valid binding for pull came first in the call and is still absent, so all keys are checked
  // before any is applied.
  EXPECT_EQ(installed(host), *second);
  // The three are the default menu and the two successful calls. The refusal came before the
  // platform menu was touched.
  EXPECT_EQ(native->installs.size(), 3u);

  // A menu bar that cannot be installed leaves the menu and its list as they were.
  native->refuse = true;
  auto failed = shell::set_menu_shortcuts(host, {{"pull", "Alt+F6"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the menu bar is gone");
  // The list is replaced only after the platform menu accepts the new one. Storing it first would
  // report a key for pull that the menu bar does not have.
  EXPECT_EQ(installed(host), *second);
}

TEST(Menu, CommandsAnswerTheListThroughTheDispatcher) {
  commands::Registry registry;
  shell::register_commands(registry);
  testhost::Host host;

  // Before the states are registered the command has no list to read, and that comes back as a
  // failed answer.
  auto missing = testhost::call(registry, host, "menu_actions");
  EXPECT_FALSE(missing.ok);

  shell::register_states(host);
  auto list = testhost::call(registry, host, "menu_actions");
  ASSERT_TRUE(list.ok) << list.value;
  ASSERT_EQ(list.value.size(), 46u);
  // The exact text fixes the order of the fields and shows that a missing shortcut is written as
  // null, not left out.
  EXPECT_EQ(list.value[0].dump(),
            R"({"id":"about","label":"About Velmor","menu":"Velmor","bindable":false,"shortcut":null})");

  // Bindings arrive as objects (shortcut absent or null clears it) or positionally.
  auto bound = testhost::call(registry, host, "set_menu_shortcuts",
                              {{"bound", commands::Json::array({commands::Json{{"id", "commit"}},
                                                                commands::Json::array({"push", "Alt+F5"})})}});
  ASSERT_TRUE(bound.ok) << bound.value;
  for (const auto& entry : bound.value) {
    if (entry["id"] == "commit") {
      // The binding for commit has an id and no shortcut, which clears the default key instead of
      // keeping it.
      EXPECT_TRUE(entry["shortcut"].is_null());
    }
    if (entry["id"] == "push") {
      EXPECT_EQ(entry["shortcut"], "Alt+F5");
    }
  }
  auto refused = testhost::call(registry, host, "set_menu_shortcuts",
                                {{"bound", commands::Json::array({commands::Json{{"id", "push"}, {"shortcut", "Alt+Nope"}}})}});
  EXPECT_FALSE(refused.ok);
  // The error text of the underlying call passes through the dispatcher unchanged.
  EXPECT_EQ(refused.value, "Alt+Nope names a key that does not exist");
  auto no_id = testhost::call(registry, host, "set_menu_shortcuts",
                              {{"bound", commands::Json::array({commands::Json{{"shortcut", "Alt+1"}}})}});
  // A shortcut may be absent but an id may not: without one the whole call fails.
  EXPECT_FALSE(no_id.ok);
}

TEST(Menu, AcceleratorsForTheLinuxMenuBar) {
  using shell::Accelerator;
  // The four flags are Ctrl, Shift, Alt and Super, in that order. A key is then given either by
  // name or as a character, and the other stays empty or zero.
  auto ctrl = [](std::string name, char32_t c = 0) { return Accelerator{true, false, false, false, name, c}; };
  struct Case {
    const char* text;
    std::optional<Accelerator> expected;
  };
  // Letters become lowercase characters and Shift stays a separate flag, so "CmdOrCtrl+Shift+P"
  // gives Ctrl, Shift and 'p'. Keys without a character of their own get the toolkit's name, such
  // as Return or KP_3. Modifiers are read in any case. The last three give nothing: an unknown
  // modifier, F36, and "Key" without a letter. This is narrower than is_a_real_key, which accepts
  // "Alt+F255" and "Alt+Key", so a key can be accepted for an item and still have no accelerator
  // here.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+P", Accelerator{true, true, false, false, "", U'p'}},
      {"Alt+CmdOrCtrl+N", Accelerator{true, false, true, false, "", U'n'}},
      {"CmdOrCtrl+,", ctrl("", U',')},
      {"CmdOrCtrl+Shift+,", Accelerator{true, true, false, false, "", U','}},
      {"CmdOrCtrl+Enter", ctrl("Return")},
      {"CmdOrCtrl+1", ctrl("", U'1')},
      {"Alt+1", Accelerator{false, false, true, false, "", U'1'}},
      {"CmdOrCtrl++", ctrl("", U'+')},
      {"Super+F12", Accelerator{false, false, false, true, "F12", 0}},
      {"Ctrl+KeyQ", ctrl("", U'q')},
      {"Ctrl+Digit7", ctrl("", U'7')},
      {"Ctrl+Numpad3", ctrl("KP_3")},
      {"Ctrl+ArrowUp", ctrl("Up")},
      {"Ctrl+PageDown", ctrl("Page_Down")},
      {"Ctrl+Quote", ctrl("apostrophe")},
      {"Ctrl+é", ctrl("", U'é')},
      {"cmdorctrl+shift+k", Accelerator{true, true, false, false, "", U'k'}},
      {"Hyper+K", std::nullopt},
      {"Ctrl+F36", std::nullopt},
      {"Ctrl+Key", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::read_accelerator(c.text), c.expected) << c.text;
}

TEST(Menu, EditingKeysAreNeverApplicationAccelerators) {
  for (auto text : {"CmdOrCtrl+C", "CmdOrCtrl+V", "CmdOrCtrl+X", "CmdOrCtrl+A", "CmdOrCtrl+Z", "Ctrl+c",
                    "CommandOrControl+KeyV"}) {
    // read_accelerator still understands these keys; it is menu_accelerator that withholds them.
    // Otherwise the menu bar would take copy, paste and the like away from text fields.
    auto accelerator = shell::read_accelerator(text);
    ASSERT_TRUE(accelerator) << text;
    EXPECT_TRUE(shell::reserved_for_editing(*accelerator)) << text;
    EXPECT_EQ(shell::menu_accelerator(std::string(text)), std::nullopt) << text;
  }
  // Only the plain Ctrl combinations are reserved. Another modifier frees the letter, so
  // Alt+CmdOrCtrl+Z, the default key of reflog, still works.
  for (auto text : {"CmdOrCtrl+Shift+C", "Alt+CmdOrCtrl+Z", "Alt+C", "CmdOrCtrl+K"})
    EXPECT_NE(shell::menu_accelerator(std::string(text)), std::nullopt) << text;

  // A user may bind an item to one of them: the list reports it, the menu bar leaves it alone.
  auto menu = shell::build_menu({{"commit", "CmdOrCtrl+C"}});
  for (const auto& submenu : menu.submenus)
    for (const auto& item : submenu.items) {
      // Items without a shortcut, and those whose key is withheld, give an empty result here and
      // are skipped. What remains is what the menu bar would really bind.
      if (auto accelerator = shell::menu_accelerator(item.shortcut)) {
        EXPECT_FALSE(shell::reserved_for_editing(*accelerator)) << item.id;
      }
      if (item.id == "commit") {
        // The stored text is kept although menu_accelerator gives nothing for it, so the user's
        // choice stays visible in the list.
        EXPECT_EQ(item.shortcut, "CmdOrCtrl+C");
      }
    }
}

TEST(Menu, ClickRoutes) {
  using K = shell::ClickRoute::Kind;
  struct Case {
    const char* id;
    // Whether the main window is there. Without it every case is dropped, even when `focused` says
    // "main".
    bool main;
    // The label of the focused window, or std::nullopt when none has the focus.
    std::optional<std::string_view> focused;
    K kind;
    // The window the click is aimed at; empty when the route names none.
    const char* window;
  };
  // The same click can depend on the focus. close-file closes a focused merge-1, but is emitted
  // when main or nothing has the focus. close-window closes the focused window and falls back to
  // main. reload goes to main even while merge-1 is focused. Of the two emitted items tried with
  // merge-1 focused, commit is aimed at that window and push names none.
  const Case cases[] = {
      {"push", false, std::nullopt, K::drop, ""},
      {"reload", false, "main", K::drop, ""},
      {"reload", true, "merge-1", K::reload, "main"},
      {"devtools", true, std::nullopt, K::devtools, "main"},
      {"close-file", true, "main", K::emit, ""},
      {"close-file", true, std::nullopt, K::emit, ""},
      {"close-file", true, "merge-1", K::close, "merge-1"},
      {"close-window", true, std::nullopt, K::close, "main"},
      {"close-window", true, "merge-1", K::close, "merge-1"},
      {"push", true, "merge-1", K::emit, ""},
      {"commit", true, "merge-1", K::emit, "merge-1"},
      {"commit", true, "main", K::emit, ""},
      {"commit", true, std::nullopt, K::emit, ""},
  };
  for (const auto& c : cases) {
    auto route = shell::route_click(c.id, c.main, c.focused);
    EXPECT_EQ(route.kind, c.kind) << c.id;
    // The window is compared for dropped clicks as well, so those must leave it empty.
    EXPECT_EQ(route.window, c.window) << c.id;
  }
}

}  // namespace
