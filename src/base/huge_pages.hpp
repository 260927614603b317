// Advice for a long buffer written once from start to end (a large child output, a long
// answer's text): backed by huge pages where the system offers them, filling it is a few
// page faults instead of one per 4 KiB. Only advice: nothing changes where it is refused.
#pragma once

#include <string>

namespace memory {

// Advises huge pages for the room reserved and not yet written in `buffer`: the whole
// 2 MiB pages between its size and its capacity.
void advise_huge_pages(std::string& buffer);

}  // namespace memory
