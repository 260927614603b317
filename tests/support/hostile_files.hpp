// What may stand at the name of a file Velmor keeps, put there by another program or a
// person, for tests that each such thing reads as no file: at once, and without its size
// taken into memory. Also the process's peak memory, started afresh for one step.
#pragma once

#include <cstddef>
#include <filesystem>

namespace fixture {

struct Hostile {
  const char* name;
  void (*plant)(const std::filesystem::path& at);
};
// A FIFO nobody writes to, a link to /dev/zero, a sparse file of 2 GiB.
extern const Hostile kHostileFiles[3];

// Starts VmHWM afresh from what is resident now, so that a peak read after it (memory_kib)
// is that step's own.
void reset_memory_peak();

}  // namespace fixture
