/*
 * Rounds a string's unwritten room inward to whole huge pages and advises only those.
 */
#include "base/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace memory {

void advise_huge_pages(std::string& buffer) {
  constexpr std::uintptr_t huge = 2u << 20;
  const auto data = reinterpret_cast<std::uintptr_t>(buffer.data());
  // With data at 1 MiB, size 2 MiB and capacity 8 MiB, this gives 4 to 8 MiB.
  const auto start = (data + buffer.size() + huge - 1) & ~(huge - 1);
  const auto end = (data + buffer.capacity()) & ~(huge - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace memory
