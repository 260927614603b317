#include "desktop/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <spdlog/spdlog.h>

namespace desktop {
namespace {

char** saved_arguments = nullptr;
// The program's path as it was at start: after an update has been renamed over it,
// /proc/self/exe names the old, deleted file, and executing that would start the old version.
std::string program_path = "/proc/self/exe";

}  // namespace

void remember_arguments(char** argv) {
  saved_arguments = argv;
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) program_path = self.string();
}

void restart_in_place() {
  spdlog::default_logger()->flush();
  char* fallback[] = {program_path.data(), nullptr};
  execv(program_path.c_str(), saved_arguments ? saved_arguments : fallback);
  spdlog::error("could not restart: {}", std::strerror(errno));
}

}  // namespace desktop
