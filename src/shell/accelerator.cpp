/*
 * Reads a menu shortcut text such as "Ctrl+Shift+P" into modifier flags plus either a character or
 * a key name. The text is split at its plus signs, then each modifier word and the key must be
 * known, so a single unknown piece refuses the whole text. Modifier words match in any letter
 * case, while names such as "Enter" must match exactly. The split pieces are views into the
 * caller's text, which must outlive them.
 */
#include "shell/accelerator.hpp"

#include <array>
#include <utility>
#include <vector>

namespace shell {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  auto start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  // Both ends are included: for " P " the first and last positions are 1, giving a length of 1.
  return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

// Folds only ASCII letters, so the answer does not depend on the locale.
bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One UTF-8 character, or 0 when the text is not exactly one.
char32_t single_character(std::string_view text) {
  if (text.empty()) return 0;
  auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte
  // in first place gives 0 and is refused.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || text.size() != length) return 0;
  char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each further byte adds six bits: for C3 A9 the value 3 becomes 0xC0, and with 0x29 it is
    // 0xE9.
    value = (value << 6) | (next & 0x3F);
  }
  return value;
}

// Key names of the accelerator syntax and the key values a Linux toolkit calls them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> named_keys = {{
    {"Enter", "Return"},        {"Escape", "Escape"},         {"Space", "space"},
    {"Tab", "Tab"},             {"Backspace", "BackSpace"},   {"Delete", "Delete"},
    {"ArrowUp", "Up"},          {"ArrowDown", "Down"},        {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},    {"Home", "Home"},             {"End", "End"},
    {"PageUp", "Page_Up"},      {"PageDown", "Page_Down"},    {"Comma", "comma"},
    {"Period", "period"},       {"Slash", "slash"},           {"Backslash", "backslash"},
    {"Minus", "minus"},         {"Equal", "equal"},           {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"}, {"Quote", "apostrophe"}, {"Semicolon", "semicolon"},
    {"Backquote", "grave"},
}};

// Matched after "Numpad" is cut off, so "NumpadEnter" gives KP_Enter and stays apart from the main
// Enter key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> numpad_keys = {{
    {"Add", "KP_Add"}, {"Subtract", "KP_Subtract"}, {"Multiply", "KP_Multiply"},
    {"Divide", "KP_Divide"}, {"Decimal", "KP_Decimal"}, {"Enter", "KP_Enter"},
}};

// Tries a single character first, so "F" is the letter and "F5" a function key. It writes to out
// only when it succeeds.
bool read_key(std::string_view key, Accelerator& out) {
  if (char32_t c = single_character(key)) {
    // "P" and "p" are the same key; Shift has to be given as a modifier.
    out.character = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    return true;
  }
  for (auto [name, value] : named_keys) {
    if (key == name) {
      out.key_name = value;
      return true;
    }
  }
  // The toolkit knows function keys up to F35.
  if (key.size() >= 2 && key.size() <= 4 && key[0] == 'F') {
    // The length check allows at most three digits, so number cannot overflow. The name is rebuilt
    // from it: "F05" gives "F5", while "F0" and "F36" are refused.
    unsigned number = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number < 1 || number > 35) return false;
    out.key_name = "F" + std::to_string(number);
    return true;
  }
  // "KeyP" reads as "P", and below "Digit5" reads as "5"; both become characters, unlike
  // "Numpad5", which gets the name KP_5.
  if (key.starts_with("Key") && key.size() == 4) return read_key(key.substr(3), out);
  if (key.starts_with("Digit") && key.size() == 6 && key[5] >= '0' && key[5] <= '9') return read_key(key.substr(5), out);
  if (key.starts_with("Numpad")) {
    auto rest = key.substr(6);
    if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') {
      out.key_name = "KP_" + std::string(rest);
      return true;
    }
    for (auto [name, value] : numpad_keys) {
      if (rest == name) {
        out.key_name = value;
        return true;
      }
    }
  }
  return false;
}

// "CmdOrCtrl" means Control, but "Cmd" alone means Super. A blank word matches nothing, so
// "Ctrl++P" is refused; a repeated word just sets its flag again.
bool read_modifier(std::string_view word, Accelerator& out) {
  if (same_word(word, "CmdOrCtrl") || same_word(word, "CommandOrControl") || same_word(word, "Ctrl") ||
      same_word(word, "Control")) {
    out.control = true;
  } else if (same_word(word, "Shift")) {
    out.shift = true;
  } else if (same_word(word, "Alt") || same_word(word, "Option")) {
    out.alt = true;
  } else if (same_word(word, "Super") || same_word(word, "Meta") || same_word(word, "Cmd") ||
             same_word(word, "Command")) {
    out.super = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

AcceleratorPieces split_accelerator(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    auto plus = text.find('+', start);
    // A count of npos takes the rest of the text, so even a text without a plus yields one piece.
    pieces.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  AcceleratorPieces out{"+", {}};
  std::size_t modifiers = 0;
  auto end = text.find_last_not_of(" \t\r\n\v\f");
  // "Ctrl++" splits into "Ctrl" and two blanks; dropping the blanks leaves Ctrl as modifier and
  // the preset "+" as key.
  if (end != std::string_view::npos && text.substr(0, end + 1).ends_with("++")) {
    while (!pieces.empty() && trim(pieces.back()).empty()) pieces.pop_back();
    modifiers = pieces.size();
  } else {
    // The condition tests i before lowering it, so the scan reaches index 0 without the unsigned
    // counter wrapping. "Ctrl+P+" skips the last blank and finds P at 1, leaving one modifier.
    for (std::size_t i = pieces.size(); i-- > 0;) {
      if (auto trimmed = trim(pieces[i]); !trimmed.empty()) {
        out.key = trimmed;
        modifiers = i;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < modifiers; ++i) out.modifiers.push_back(trim(pieces[i]));
  return out;
}

std::optional<Accelerator> read_accelerator(std::string_view text) {
  auto pieces = split_accelerator(text);
  Accelerator out;
  for (auto word : pieces.modifiers)
    if (!read_modifier(word, out)) return std::nullopt;
  if (!read_key(pieces.key, out)) return std::nullopt;
  return out;
}

bool reserved_for_editing(const Accelerator& accelerator) {
  if (!accelerator.control || accelerator.shift || accelerator.alt || accelerator.super) return false;
  // Lower case is enough because read_key folds letters; a named key has character 0 and falls to
  // the default.
  switch (accelerator.character) {
    case 'a': case 'c': case 'v': case 'x': case 'z': return true;
    default: return false;
  }
}

std::optional<Accelerator> menu_accelerator(const std::optional<std::string>& shortcut) {
  if (!shortcut) return std::nullopt;
  auto accelerator = read_accelerator(*shortcut);
  if (!accelerator || reserved_for_editing(*accelerator)) return std::nullopt;
  return accelerator;
}

}  // namespace shell
