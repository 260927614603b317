// The changed words of one changed row: where, in each side's line, the pieces stand that
// the token differ marks against the other side. Pure; computed per row.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace git::diff {

// Half-open byte ranges of one line.
using ByteRanges = std::vector<std::pair<std::size_t, std::size_t>>;

struct ChangedBytes {
  ByteRanges left, right;
};

// Each side's changed regions against the other, as byte ranges of the line, none when nothing
// or everything changed. Both lines must be valid UTF-8. Within the search limit these are the
// new ranges of the token script from the other side's tokens to this side's, found without
// tokenizing the tokens both lines start and end with or building the script; past it, both
// sides are marked from one script found window by window, every token left plain being
// common to both sides in the same order.
ChangedBytes changed_bytes(std::string_view left, std::string_view right);
// The same into `into`, whose lists keep their room from one row to the next.
void changed_bytes(std::string_view left, std::string_view right, ChangedBytes& into);

}  // namespace git::diff
