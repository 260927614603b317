// Accelerator texts of the menu ("CmdOrCtrl+Shift+P") read as a key and modifiers for a
// Linux menu bar: CmdOrCtrl is Control there. The host turns the result into the toolkit's
// key values; nothing here knows the toolkit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// An accelerator text split at "+": the key is the last piece that is not blank, trimmed, or
// "+" when every piece is blank or the text (trailing blanks aside) ends in "++"; the
// modifiers are the pieces before it, trimmed (a blank one stays blank).
struct AcceleratorPieces {
  std::string_view key;
  std::vector<std::string_view> modifiers;
};
AcceleratorPieces split_accelerator(std::string_view text);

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
