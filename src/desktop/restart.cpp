#include "desktop/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <spdlog/spdlog.h>

namespace desktop {
namespace {

char** saved_arguments = nullptr;

}  // namespace

void remember_arguments(char** argv) { saved_arguments = argv; }

void restart_in_place() {
  spdlog::default_logger()->flush();
  char self_path[] = "/proc/self/exe";
  char* fallback[] = {self_path, nullptr};
  execv("/proc/self/exe", saved_arguments ? saved_arguments : fallback);
  spdlog::error("could not restart: {}", std::strerror(errno));
}

}  // namespace desktop
