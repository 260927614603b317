// How an error quotes a value a caller gave: by its start only, so that a refusal of a huge
// value (a 16 MiB name) never repeats it whole. A plain function; nothing is kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The most characters of a value an error quotes.
inline constexpr std::size_t kExcerptLength = 80;

// The value lossily decoded and cut after its first kExcerptLength characters, "…" standing
// for the rest.
std::string excerpt(std::string_view bytes);

}  // namespace text
