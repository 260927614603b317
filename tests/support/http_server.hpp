// A one-thread HTTP server on the loopback address for tests of the application's own HTTP
// requests: it records each request and answers with whatever the test's handler says,
// including no answer at all or a body cut short. Stops and joins when it goes.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testhttp {

struct Received {
  std::string method;
  std::string target;
  std::vector<std::string> headers;  // "Name: value" as sent
  std::string body;
};

struct Answer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  bool never = false;              // keep the connection open and say nothing
  std::size_t cut_after = 0;       // when not 0: announce the whole body, send this many bytes, close
  std::string file;                // when set, the body is this file, sent from the disk
  std::size_t trickle = 0;         // when not 0: send the body this many bytes a second, until the
                                   // client goes or the server stops
};

class Server {
 public:
  explicit Server(std::function<Answer(const Received&)> handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base() const;
  std::vector<Received> received();

 private:
  void serve();
  std::function<Answer(const Received&)> handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<Received> received_;
  std::thread thread_;
};

// A port on the loopback address where nothing listens (connections are refused).
int closed_port();

}  // namespace testhttp
