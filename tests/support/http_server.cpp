/*
 * Serves HTTP on a loopback port, one connection at a time and one request on each. The
 * constructor binds and listens before it starts the thread, so a client may connect as soon as
 * the Server exists. The thread then goes round serve: poll, accept, read_request, the handler,
 * and the form of reply the Answer asks for. received_ is shared with the test's threads under
 * mutex_, and the atomic stopping_ ends the loop.
 */
#include "support/http_server.hpp"

#include <sys/stat.h>
#include <sys/sendfile.h>
#include <fcntl.h>
#include <chrono>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace testhttp {
namespace {

// The port is left at 0, so the kernel picks a free one, and getsockname reads back which.
int bound_socket(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot bind a loopback socket");
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has
    // gone into an error instead of a SIGPIPE, which would end the test process.
    auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Reads one request: the head up to the blank line, then Content-Length bytes of body.
bool read_request(int fd, Received& out) {
  std::string data;
  char buffer[8192];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  auto space = first.find(' ');
  out.method = first.substr(0, space);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from 4 are taken: "/a".
  out.target = first.substr(space + 1, first.rfind(' ') - space - 1);
  std::size_t length = 0;
  // at stands on the line end before each header, so at + 2 is where the header starts; the last
  // one finds no further line end and stops the loop.
  for (std::size_t at = line_end; at != std::string::npos && at < head.size();) {
    std::size_t next = head.find("\r\n", at + 2);
    std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    out.headers.push_back(line);
    if (strncasecmp(line.c_str(), "content-length:", 15) == 0) length = std::stoul(line.substr(15));
    at = next;
  }
  // The last recv of the head may already have brought some of the body.
  out.body = data.substr(head_end + 4);
  while (out.body.size() < length) {
    auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    out.body.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Server::Server(std::function<Answer(const Received&)> handler) : handler_(std::move(handler)) {
  listener_ = bound_socket(port_);
  ::listen(listener_, 16);
  thread_ = std::thread([this] { serve(); });
}

Server::~Server() {
  // Set before the join, or the thread would go on looping. The listener is closed only after the
  // join, so the thread never polls a closed descriptor.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string Server::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<Received> Server::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

void Server::serve() {
  std::vector<int> held;  // connections left unanswered on purpose, closed at the end
  while (!stopping_) {
    pollfd wait{listener_, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Received request;
    if (!read_request(fd, request)) {
      ::close(fd);
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      // Recorded before any reply goes out, so a client that has its answer can count on
      // received() holding the request.
      received_.push_back(request);
    }
    // Runs on the server's thread with the mutex released, so a handler may itself call
    // received().
    Answer answer = handler_(request);
    if (answer.never) {
      held.push_back(fd);
      continue;
    }
    std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " Status\r\nContent-Type: " + answer.content_type +
                        "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!answer.file.empty()) {
      const int body = ::open(answer.file.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info {};
      ::fstat(body, &info);
      send_all(fd, "HTTP/1.1 200 Status\r\nContent-Type: " + answer.content_type + "\r\nContent-Length: " +
                       std::to_string(info.st_size) + "\r\nConnection: close\r\n\r\n");
      // sendfile moves at forward by what it sent, so the loop resumes there after a partial send.
      off_t at = 0;
      while (at < info.st_size && ::sendfile(fd, body, &at, static_cast<std::size_t>(info.st_size - at)) > 0) {
      }
      ::close(body);
      ::close(fd);
      continue;
    }
    if (answer.trickle) {
      send_all(fd, reply);
      // A body of 10 bytes with trickle 4 goes out as 4, 4 and 2, with a second's pause after
      // each. Checking stopping_ keeps the destructor from waiting for the whole body.
      for (std::size_t at = 0; at < answer.body.size() && !stopping_; at += answer.trickle) {
        const std::string piece = answer.body.substr(at, answer.trickle);
        if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
      ::close(fd);
      continue;
    }
    // Content-Length above already counts the whole body, so with cut_after 3 and a body of 10 the
    // client is promised 10 bytes and gets 3.
    reply += answer.cut_after ? answer.body.substr(0, answer.cut_after) : answer.body;
    send_all(fd, reply);
    ::close(fd);
  }
  for (int fd : held) ::close(fd);
}

int closed_port() {
  int port = 0;
  int fd = bound_socket(port);
  ::close(fd);  // bound, never listening, now closed: connecting is refused
  return port;
}

}  // namespace testhttp
