/*
 * Plants file system entries that are awkward to read and resets the kernel's mark of peak memory.
 */
#include "support/hostile_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "support/fixture.hpp"

namespace fixture {

const Hostile kHostileFiles[3] = {
    {"a FIFO", [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << std::strerror(errno); }},
    {"a link to /dev/zero", [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); }},
    {"a sparse file of 2 GiB",
     [](const std::filesystem::path& at) {
       // Only these four bytes are written; resizing to 2 << 30 = 2147483648 bytes leaves a hole
       // after them.
       write_file(at, "dark");
       std::filesystem::resize_file(at, std::uintmax_t{2} << 30);
     }},
};

void reset_memory_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace fixture
