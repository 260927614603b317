// The loopback host: the interface's files and the same bridge as the desktop window,
// over HTTP on 127.0.0.1 only, for browser tests and development. Calls and event streams
// must carry the token printed at start (a header, or the query of an event stream); the
// interface's files need none; foreign Host and Origin headers are refused. Pages are
// windows: a page opened for a new window carries that window's label, and a page that
// goes away destroys its window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace serve {

struct Options {
  std::uint16_t port = 0;  // 0: any free port
  // Set before the address is announced: a thread-safe way to end `run` (tests).
  std::function<void()>* stop = nullptr;
};

// Serves until the process is stopped. `announce` receives the address line (with the
// token) once the socket listens. Answers the exit status.
int run(const Options& options, const std::function<void(const std::string&)>& announce);

}  // namespace serve
