// The application menu as data: its items, the keys the user bound over the defaults, the
// list of installed items (`MenuActions`) that the palette and the shortcut editor read, and
// where a click goes. The platform's menu bar is drawn by the host from `BuiltMenu`; the list
// lives in the host's managed state until the process ends.
#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One item of the menu, as data.
struct MenuAction {
  std::string id;
  std::string label;
  std::string menu;
  bool bindable = false;
  std::optional<std::string> shortcut;
  bool operator==(const MenuAction&) const = default;
};

// One item's key as the user bound it; no shortcut clears the key.
struct MenuBinding {
  std::string id;
  std::optional<std::string> shortcut;
};

// Item id -> its key, or none for a cleared key; an id without an entry keeps its default.
using Bindings = std::map<std::string, std::optional<std::string>, std::less<>>;

// The platform's own items, which the host draws and acts on with its own labels and keys.
enum class Standard { hide, hide_others, quit, undo, redo, cut, copy, paste, select_all, minimize, maximize, full_screen };

struct MenuItem {
  enum class Kind { plain, bindable, separator, standard };
  Kind kind = Kind::separator;
  std::string id;
  std::string label;
  std::optional<std::string> shortcut;  // resolved: the binding, else the default
  Standard standard = Standard::quit;
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

// The menu bar with every key resolved, and the list of its items that carry an id.
struct BuiltMenu {
  std::vector<Submenu> submenus;
  std::vector<MenuAction> actions;
};

BuiltMenu build_menu(const Bindings& bindings);

// Whether an accelerator text names a key that exists: one character, one of the named keys,
// F0 to F255, or a Key/Digit/Numpad code. Modifiers are not examined.
bool is_a_real_key(std::string_view accelerator);

// The list of the installed menu, shared by the commands that read and rebuild it.
class MenuActions {
 public:
  explicit MenuActions(std::vector<MenuAction> actions) : actions_(std::move(actions)) {}
  std::vector<MenuAction> list() const;
  void replace(std::vector<MenuAction> actions);

 private:
  mutable std::mutex mutex_;
  std::vector<MenuAction> actions_;
};

// The platform's menu bar, registered by a host that draws one (as a NativeMenu, under
// `native_menu_state`).
// Installing replaces the whole bar; clicks reach the host's own handler.
class NativeMenu {
 public:
  virtual ~NativeMenu() = default;
  virtual std::expected<void, std::string> install(const BuiltMenu& menu) = 0;
};
inline constexpr std::string_view native_menu_state = "NativeMenu";

// What a click on an item with this id does.
struct ClickRoute {
  enum class Kind { drop, reload, devtools, close, emit };
  Kind kind = Kind::drop;
  std::string window;  // the window to close, or the only window to tell (none: every window)
};
// `focused`: the label of the window that has the keyboard focus, if any.
ClickRoute route_click(std::string_view id, bool main_exists, std::optional<std::string_view> focused);

}  // namespace shell
