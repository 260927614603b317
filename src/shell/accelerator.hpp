// Accelerator texts of the menu ("CmdOrCtrl+Shift+P") read as a key and modifiers for a
// Linux menu bar: CmdOrCtrl is Control there. The host turns the result into the toolkit's
// key values; nothing here knows the toolkit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  // Exactly one of these is set: a key-value name ("Return", "F5", "KP_0", "comma"), or the
  // character the key types (a letter in lower case).
  std::string key_name;
  char32_t character = 0;
  bool operator==(const Accelerator&) const = default;
};

// The key and modifiers an accelerator text names, or none when the text cannot be read
// (an unknown modifier word, a key the platform has no value for).
std::optional<Accelerator> read_accelerator(std::string_view text);

// Control with one of A, C, V, X or Z and nothing else: select all, copy, paste, cut and
// undo belong to the focused web view, so the menu bar never takes them.
bool reserved_for_editing(const Accelerator& accelerator);

// The accelerator a menu item is installed with: none for no shortcut, an unreadable one, or
// one of the editing keys (the item still lists its shortcut text).
std::optional<Accelerator> menu_accelerator(const std::optional<std::string>& shortcut);

}  // namespace shell
