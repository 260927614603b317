// Reading the fields of git's machine output as the history readers do: a line split at the
// unit separator, and a decimal number written with nothing around it (both shared readers).
#pragma once

#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "base/text.hpp"

namespace git::history {

// Every field of `line` between unit separators (the shared reader).
using text::unit_fields;

// A decimal number field that fits the type (the shared reader).
using text::decimal;

}  // namespace git::history
