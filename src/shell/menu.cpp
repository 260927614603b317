/*
 * Turns one fixed table of rows into the menu the host draws, and decides what a click on an item
 * does. build_menu walks the table once, settles each bindable item's key from the user's bindings
 * or the table's default, and fills the submenus and the flat action list in the same pass, so the
 * two agree. MenuActions keeps such a list behind a mutex and swaps it as a whole. route_click
 * works from its arguments alone and keeps no state, and is_a_real_key checks the key part of an
 * accelerator text.
 */
#include "shell/menu.hpp"

#include "shell/accelerator.hpp"

#include <array>

namespace shell {
namespace {

using Kind = MenuItem::Kind;

// One row of the menu's table: a default key of "" means none.
struct Row {
  // Separators and standard items leave id, label and key empty, and standard keeps its default
  // unless the helper of that name sets it. The views point at string literals, so a row owns no
  // text.
  Kind kind;
  std::string_view id = {};
  std::string_view label = {};
  std::string_view key = {};
  Standard standard = Standard::quit;
};

constexpr Row plain(std::string_view id, std::string_view label) { return {Kind::plain, id, label}; }
constexpr Row bindable(std::string_view id, std::string_view label, std::string_view key = {}) {
  return {Kind::bindable, id, label, key};
}
constexpr Row separator() { return {Kind::separator}; }
constexpr Row standard(Standard which) { return {Kind::standard, {}, {}, {}, which}; }

struct Table {
  std::string_view title;
  std::vector<Row> rows;
};

// The menu is the list of everything this application can be asked to do; the command palette
// and the shortcut editor read it rather than keeping lists of their own.
const std::vector<Table>& tables() {
  // Built on the first call and shared from then on. Bindings and route_click match on the ids, so
  // after renaming one here a key bound under the old id no longer finds its item.
  static const std::vector<Table> menu = {
      {"Velmor",
       {plain("about", "About Velmor"), separator(), plain("check-for-updates", "Check for Updates…"),
        plain("support", "Report a Problem…"), separator(), bindable("settings", "Settings…", "CmdOrCtrl+,"),
        bindable("repository-settings", "Repository Settings…", "CmdOrCtrl+Shift+,"),
        plain("shortcuts", "Keyboard Shortcuts…"), separator(), standard(Standard::hide),
        standard(Standard::hide_others), separator(), standard(Standard::quit)}},
      {"File",
       {bindable("add-repository", "Open Folder…", "CmdOrCtrl+O"),
        bindable("clone-repository", "Clone…", "CmdOrCtrl+Shift+N"), bindable("create-repository", "Create New…"),
        separator(), bindable("commit", "Commit", "CmdOrCtrl+Enter"),
        bindable("commit-and-push", "Commit and Push", "CmdOrCtrl+Shift+Enter"), separator(),
        bindable("close-file", "Close File", "CmdOrCtrl+W"),
        bindable("close-window", "Close Window", "CmdOrCtrl+Shift+W")}},
      {"Edit",
       {standard(Standard::undo), standard(Standard::redo), separator(), standard(Standard::cut),
        standard(Standard::copy), standard(Standard::paste), standard(Standard::select_all)}},
      {"Branch",
       {bindable("new-branch", "New Branch…", "CmdOrCtrl+N"),
        bindable("new-worktree", "New Worktree…", "Alt+CmdOrCtrl+N"),
        bindable("switch-branch", "Switch Branch…", "CmdOrCtrl+Shift+O"), separator(),
        bindable("pull-in", "Pull Another Branch In…"), bindable("prune", "Prune Branches…", "CmdOrCtrl+P")}},
      {"Repository",
       {bindable("refresh", "Refresh", "CmdOrCtrl+R"), separator(), bindable("fetch", "Fetch"),
        bindable("pull", "Pull", "CmdOrCtrl+Shift+P"), bindable("push", "Push", "CmdOrCtrl+Shift+U"),
        bindable("sync", "Sync", "CmdOrCtrl+Shift+S"), separator(), bindable("stashes", "Stashes…", "CmdOrCtrl+S"),
        bindable("remotes", "Remotes…", "Alt+CmdOrCtrl+R"), bindable("tags", "Tags…", "CmdOrCtrl+T"),
        bindable("find", "Find…", "CmdOrCtrl+F"), bindable("blame", "Blame This File", "CmdOrCtrl+B"),
        bindable("reflog", "Reflog…", "Alt+CmdOrCtrl+Z"),
        bindable("open-in-terminal", "Open in Terminal", "CmdOrCtrl+Shift+T"), separator(),
        bindable("continue-operation", "Continue"), bindable("abort-operation", "Abort")}},
      {"View",
       {bindable("view-inbox", "Inbox", "CmdOrCtrl+I"), separator(),
        bindable("tab-changes", "Changes", "CmdOrCtrl+1"), bindable("tab-branches", "Branches", "CmdOrCtrl+2"),
        bindable("tab-stashes", "Stashes", "CmdOrCtrl+3"), bindable("tab-worktrees", "Worktrees", "CmdOrCtrl+4"),
        bindable("tab-stack", "Requests", "CmdOrCtrl+5"), separator(),
        bindable("view-working-tree", "Working Tree", "Alt+1"), bindable("view-unpushed", "Unpushed", "Alt+2"),
        bindable("view-branch", "Branch", "Alt+3"), bindable("view-history", "History", "Alt+4"), separator(),
        bindable("command-palette", "Command Palette…", "CmdOrCtrl+K"), separator(),
        bindable("toggle-sidebar", "Toggle Sidebar", "CmdOrCtrl+E"), bindable("toggle-theme", "Toggle Theme"),
        separator(), bindable("reload", "Reload", "CmdOrCtrl+Shift+R")}},
      {"Window",
       {standard(Standard::minimize), standard(Standard::maximize), separator(), standard(Standard::full_screen)}},
  };
  return menu;
}

// The number of Unicode scalar values in UTF-8 text, counting a stray byte as one.
std::size_t characters(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For "é", bytes C3 A9, C3
  // counts and A9 does not, which gives 1.
  std::size_t count = 0;
  for (unsigned char byte : text)
    if ((byte & 0xC0) != 0x80) ++count;
  return count;
}

// Accepts F followed by decimal digits only, with a value up to 255: F12 and F255 pass, F, F256
// and F1a do not. Leading zeros are allowed, so F01 passes.
bool is_function_key(std::string_view key) {
  if (key.size() < 2 || key[0] != 'F') return false;
  unsigned value = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so value is at most 255 * 10 + 9 = 2559 here and a long run of
    // digits cannot overflow it.
    if (value > 255) return false;
  }
  return true;
}

// Compared exactly, case included: "Enter" is a key, "enter" is not.
constexpr std::array<std::string_view, 25> named_keys = {
    "Enter",   "Escape",   "Space",  "Tab",   "Backspace", "Delete",      "ArrowUp",      "ArrowDown", "ArrowLeft",
    "ArrowRight", "Home",  "End",    "PageUp", "PageDown", "Comma",       "Period",       "Slash",     "Backslash",
    "Minus",   "Equal",    "BracketLeft", "BracketRight", "Quote", "Semicolon", "Backquote"};

}  // namespace

// The walk goes over the table and looks each bindable row up, so a binding whose id has no such
// row is ignored.
BuiltMenu build_menu(const Bindings& bindings) {
  BuiltMenu built;
  for (const auto& table : tables()) {
    Submenu submenu{std::string(table.title), {}};
    for (const auto& row : table.rows) {
      MenuItem item{row.kind, std::string(row.id), std::string(row.label), std::nullopt, row.standard};
      if (row.kind == Kind::bindable) {
        // An entry wins even when it holds no shortcut: with "commit" bound to nullopt the item
        // ends without a key, while no entry at all gives it CmdOrCtrl+Enter. That is why the test
        // is whether the id was found, not whether its value is set.
        if (auto bound = bindings.find(row.id); bound != bindings.end()) item.shortcut = bound->second;
        else if (!row.key.empty()) item.shortcut = std::string(row.key);
      }
      // Copies from item, so it has to come before item is moved into the submenu below.
      if (row.kind == Kind::plain || row.kind == Kind::bindable)
        built.actions.push_back({item.id, item.label, submenu.title, row.kind == Kind::bindable, item.shortcut});
      submenu.items.push_back(std::move(item));
    }
    built.submenus.push_back(std::move(submenu));
  }
  return built;
}

bool is_a_real_key(std::string_view accelerator) {
  auto key = split_accelerator(accelerator).key;
  // Counted in characters, not bytes, so a key such as "é" passes although it takes two bytes.
  if (characters(key) == 1) return true;
  for (auto name : named_keys)
    if (key == name) return true;
  if (is_function_key(key)) return true;
  // Only the prefix is compared: "KeyA" and "Digit1" pass, and what follows the prefix is not
  // looked at.
  return key.starts_with("Key") || key.starts_with("Digit") || key.starts_with("Numpad");
}

// Answers a copy made under the lock, so a caller can go through it while another thread replaces
// the list.
std::vector<MenuAction> MenuActions::list() const {
  std::lock_guard lock(mutex_);
  return actions_;
}

void MenuActions::replace(std::vector<MenuAction> actions) {
  std::lock_guard lock(mutex_);
  actions_ = std::move(actions);
}

ClickRoute route_click(std::string_view id, bool main_exists, std::optional<std::string_view> focused) {
  using K = ClickRoute::Kind;
  // Comes before the other checks: without a main window even close-window is dropped, whichever
  // window has the focus.
  if (!main_exists) return {K::drop, {}};
  if (id == "reload") return {K::reload, "main"};
  if (id == "devtools") return {K::devtools, "main"};
  if (id == "close-file") {
    // With a window other than main focused, Close File closes that window. With main focused, or
    // none, it is emitted with no window named, which tells every window.
    if (focused && *focused != "main") return {K::close, std::string(*focused)};
    return {K::emit, {}};
  }
  if (id == "close-window") return {K::close, std::string(focused.value_or("main"))};
  // In a merge window Commit saves that window's resolution; the main window must not
  // commit at the same time.
  if (id == "commit" && focused && *focused != "main") return {K::emit, std::string(*focused)};
  return {K::emit, {}};
}

}  // namespace shell
