#include "shell/theme.hpp"

#include <array>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.hpp"
#include "base/text.hpp"

extern char** environ;

namespace theme {

std::string_view word(Theme theme) {
  switch (theme) {
    case Theme::Light: return "light";
    case Theme::Dark: return "dark";
    case Theme::System: return "system";
  }
  return "system";
}

std::optional<Theme> from_word(std::string_view text) {
  if (text == "light") return Theme::Light;
  if (text == "dark") return Theme::Dark;
  if (text == "system") return Theme::System;
  return std::nullopt;
}

std::error_code remember(const std::filesystem::path& folder, Theme theme) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return error;
  // Replaced whole: a crash mid-write never leaves an empty choice behind.
  return files::write_atomically(folder / "theme", word(theme));
}

std::optional<Theme> remembered(const std::filesystem::path& folder) {
  // One word; anything longer, or no plain file, is no choice (and is never read whole).
  const auto content = files::read_regular_file(folder / "theme", 1024);
  if (!content || !text::is_utf8(*content)) return std::nullopt;
  return from_word(text::trim(*content));
}

bool color_scheme_is_dark(std::string_view printed) {
  auto value = std::string(text::trim(printed));
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value == "prefer-dark";
}

bool system_prefers_dark() {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::array<char*, 5> argv{const_cast<char*>("gsettings"), const_cast<char*>("get"),
                            const_cast<char*>("org.gnome.desktop.interface"),
                            const_cast<char*>("color-scheme"), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "gsettings", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string output;
  // A read that fails keeps what came before it, and that is what is judged.
  if (spawned == 0) (void)files::read_all(pipe_fds[0], output);
  close(pipe_fds[0]);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The exit status is ignored: a missing schema prints nothing and counts as light.
  return color_scheme_is_dark(text::lossy(output));
}

Rgba background(std::optional<Theme> remembered, bool system_dark) {
  if (remembered == Theme::Dark) return dark_background;
  if (remembered == Theme::Light) return light_background;
  return system_dark ? dark_background : light_background;
}

}  // namespace theme
