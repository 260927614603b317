#pragma once
// One longest common subsequence of two lists of item ids, found 64 columns at a time: the
// differ's exact search for a middle whose differences are too many for its diagonal search
// (a heavily rewritten file). Pure; its cost is bounded by the lists' sizes alone, never by how
// much they differ.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace git::diff {

// The pairs (old position, new position) of one longest common subsequence of `old_ids` and
// `new_ids`, in increasing order on both sides. Equal ids mean equal items. The search's rows
// of bits are kept whole while they fit in `table_words` words, and halved first past it.
inline constexpr std::size_t kLcsTableWords = std::size_t{1} << 15;  // 256 KiB
std::vector<std::pair<std::uint32_t, std::uint32_t>> longest_common_pairs(std::span<const std::uint32_t> old_ids,
                                                                        std::span<const std::uint32_t> new_ids,
                                                                        std::size_t table_words = kLcsTableWords);

}  // namespace git::diff
