// Starting one child process and collecting everything it writes: posix_spawn with a
// clean signal state and no inherited descriptors, both pipes drained while the exit is
// awaited through a pidfd. The child is always drained and reaped by a task of its own,
// so a caller that stops waiting never leaves a zombie or a blocked child behind.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/runtime.hpp"

namespace git::process {

// Everything about one launch.
struct LaunchOptions {
  std::string program;             // a bare name is looked up on PATH; a relative path
                                   // with a slash is taken from `dir`
  std::vector<std::string> args;   // without the program
  std::filesystem::path dir;       // the child's working folder
  std::vector<std::string> env;    // the child's whole environment, "NAME=value" each
  std::optional<std::string> input;  // written to standard input; without it /dev/null
  // At most this long; then the child and every process it started (it runs in a process
  // group of its own) are ended and the exit says so: SIGTERM, and SIGKILL for what is
  // still there `grace` later.
  std::optional<std::chrono::milliseconds> time_limit;
  std::chrono::milliseconds grace{std::chrono::seconds(3)};
  // The most standard error may hold; a child that writes more is ended (with its group
  // when it leads one) and the exit says so. Without it, the stream is held whole.
  std::optional<std::size_t> error_limit;
  // Asked after each read with the standard output so far: answering true ends the child
  // (SIGTERM, to its group when it leads one) and stops reading, for a caller that needs
  // only the start of a long output, or holds it to a size.
  std::function<bool(std::string_view)> enough;
  // Given after each read with what a stream holds so far (and once more when it ends), for
  // a caller that takes output as it comes: whatever it erases from the front is not kept,
  // so a long-running child's output need not be held whole. `is_error` names the stream.
  // Calls for the two streams never overlap.
  std::function<void(std::string& pending, bool is_error, bool ended)> on_output;
  // A text the child can read at descriptor 3 (as /dev/fd/3), from a memory file: a script
  // too long for one argument of the command line.
  std::optional<std::string> descriptor3;
};

struct Exit {
  std::string out;   // standard output, raw
  std::string err;   // standard error, raw
  int code = 0;      // exit status, or -1 when ended by a signal
  bool timed_out = false;  // killed at the end of its time limit
  bool stopped = false;  // ended because `enough` said so; `out` is what was read by then
  bool overflowed = false;  // ended for writing more than its error limit
};

// Starts the child and waits for it to end with both pipes read to their end.
runtime::Task<std::expected<Exit, std::error_code>> run(LaunchOptions options);

}  // namespace git::process
