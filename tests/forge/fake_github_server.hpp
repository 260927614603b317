// A loopback stand-in for a GitHub Enterprise host, to run the real gh against without the
// network: an HTTP proxy on 127.0.0.1 that accepts CONNECT to the host, then TLS with a
// certificate from a certificate authority made at start (its file is for SSL_CERT_FILE),
// then the API requests, answered by the test's handler. Runs on a thread of its own until
// destroyed, and never longer than its time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fake_github {

struct Request {
  std::string method;
  std::string target;         // "/api/graphql", "/api/v3/user", ...
  std::string authorization;  // the Authorization header as sent
  std::string body;
};

struct Response {
  int status = 200;
  std::string body = "{}";
};

using Handler = std::function<Response(const Request&)>;

class Server {
 public:
  // `folder` receives the certificate authority's file.
  Server(std::string host, std::filesystem::path folder, Handler handler,
         std::chrono::seconds limit = std::chrono::seconds(120));
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The proxy's address for HTTPS_PROXY.
  std::string proxy_url() const;
  const std::filesystem::path& certificate_authority() const;
  // Every request answered so far, in order.
  std::vector<Request> requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fake_github
