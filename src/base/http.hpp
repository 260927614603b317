// One HTTP exchange over libcurl, for the few requests the application makes itself (support
// requests, update manifests and downloads). Blocking: callers run it off the runtime's
// workers. Every exchange has a time limit; nothing is kept between calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  // The whole exchange, answer included; zero means none.
  std::chrono::milliseconds limit{0};
  // Stop when fewer than `stall_rate` bytes a second arrive for this long; zero means never
  // (for long downloads).
  std::chrono::milliseconds stall{0};
  std::size_t stall_rate = 1;
  // Called once the answer's size is known (none when the server does not announce it).
  std::function<void(std::optional<std::size_t> length)> on_length;
  // Called with each piece of the body; false stops the exchange. Without it the body is
  // collected into the answer.
  std::function<bool(std::string_view piece)> on_data;
};

struct Response {
  long status = 0;
  std::string body;  // empty when on_data took the body
};

// Performs the exchange; the error is one sentence saying what failed.
std::expected<Response, std::string> perform(const Request& request);

}  // namespace http
