// Reading a number field of git's (or a forge tool's) machine output: a decimal written with
// nothing around it. One reader for every module. Pure.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>

namespace text {

// A decimal with an optional leading '+' (and, for a signed type, '-'), then one or more
// ASCII digits and nothing else, that fits the type; none otherwise.
template <class Number>
std::optional<Number> decimal(std::string_view text) {
  static_assert(std::is_integral_v<Number>);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;  // from_chars would take "+-1" as -1
  }
  if (text.empty()) return std::nullopt;
  Number value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace text
