// How an error quotes a value a caller gave: by its start only, so that a refusal of a huge
// value (a 16 MiB name) never repeats it whole. A plain function; nothing is kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The most characters of a value an error quotes.
inline constexpr std::size_t kExcerptLength = 80;

// The most characters of one argument a failed run's text shows: the program's own arguments
// (a long --json field list) stay whole, a message or a hostile value is still cut.
inline constexpr std::size_t kArgumentExcerptLength = 512;

// The value lossily decoded and cut after its first `length` characters, "…" standing for
// the rest.
std::string excerpt(std::string_view bytes, std::size_t length = kExcerptLength);

}  // namespace text
