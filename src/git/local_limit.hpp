// The time limit of every run that names none and talks to no remote: a FIFO where git
// reads a file of the repository (its HEAD, a ref) would otherwise hold the run for ever.
// Process-wide; tests shorten it.
#pragma once

#include <chrono>

namespace git::runner {

// Half an hour: the longest local runs on the largest repositories (a log or blame through
// millions of commits, a status of hundreds of thousands of files, a rebase of a long
// branch, a commit whose hook runs a test suite) take minutes, so it leaves them room many
// times over.
inline constexpr std::chrono::milliseconds kLocalLimit = std::chrono::minutes(30);

std::chrono::milliseconds local_limit();
void set_local_limit(std::chrono::milliseconds limit);

}  // namespace git::runner
