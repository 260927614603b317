#include "branches/naming.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace github::branch_naming {
namespace {

// Characters git refuses in ref names or a shell would read, and the usual word breaks.
constexpr std::string_view separators = " ~^:?*[]\\\t\n\r\x7f'\"`$&()<>|;!_-";

bool is_separator(char c) { return separators.find(c) != std::string_view::npos; }

void drop_trailing(std::string& out) {
  while (!out.empty() && (out.back() == '-' || out.back() == '.' || out.back() == '/')) out.pop_back();
}

std::string lowered(std::string_view text) {
  // The root locale: the same name on every machine, whatever its language.
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

std::string slug(std::string_view text) {
  const std::string lower = lowered(text);
  std::string out;
  out.reserve(lower.size());
  // Set at the start and after a written '-', '.' or '/': nothing of those may follow.
  bool after_break = true;
  for (const char c : lower) {
    if (is_separator(c)) {
      if (!after_break) out += '-';
      after_break = true;
    } else if (c == '.' || c == '/') {
      if (!after_break) out += c;
      after_break = true;
    } else {
      // Bytes of characters outside ASCII are never separators, so they pass whole.
      out += c;
      after_break = false;
    }
  }
  drop_trailing(out);
  // git refuses a ref whose last component ends in ".lock".
  if (out.ends_with(".lock")) {
    out.resize(out.size() - 5);
    drop_trailing(out);
  }
  return out;
}

std::string preview_name(std::string_view prefix, std::string_view description) {
  const std::string head = slug(prefix);
  const std::string tail = slug(description);
  if (head.empty()) return tail;
  return head + "/" + tail;
}

}  // namespace github::branch_naming
