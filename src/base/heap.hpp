// The C library's heap in a long-running host. glibc keeps what a thread frees in that
// thread's arena for its next allocations: after a few long answers (a diff of a hundred
// thousand lines read, compared, encoded and sent) the process holds hundreds of megabytes
// it no longer uses, for as long as it stays open. Once the host has been quiet for a moment
// after such an answer, the free memory of every arena goes back to the system.
#pragma once

#include <cstddef>

namespace memory {

// Answers at least this long are worth a trim afterwards.
inline constexpr std::size_t kLargeAnswer = std::size_t{1} << 20;

// Notes an answer of `bytes` sent: after a large one, the heap is trimmed once no other has
// come for a while. Safe from any thread; the trim runs on a thread of its own.
void trim_after_answer(std::size_t bytes);

// Hands the free memory of every arena back to the system now.
void trim_now();

// For a long-running host, at its start: one arena for every thread. A trim hands back what
// lies free inside an arena, but never the free room at the top of a thread's own arena: ten
// long diffs left the desktop window 120 MB larger with an arena per thread, 1 MB with one.
void share_one_arena();

}  // namespace memory
