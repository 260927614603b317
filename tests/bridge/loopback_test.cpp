// The loopback host over real HTTP: who may talk to it, and the answer envelope it sends.
#include <future>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "loopback/server.hpp"

namespace {

// One raw HTTP/1.1 exchange with the loopback host; answers the status line and the body.
std::pair<std::string, std::string> http_exchange(std::uint16_t port, const std::string& request) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(socket, boost::asio::buffer(request));
  std::string response;
  boost::system::error_code error;
  char buffer[4096];
  for (;;) {
    auto n = socket.read_some(boost::asio::buffer(buffer), error);
    response.append(buffer, n);
    if (error) break;
    auto head_end = response.find("\r\n\r\n");
    auto length_at = response.find("Content-Length: ");
    if (head_end != std::string::npos && length_at != std::string::npos && length_at < head_end) {
      auto length = std::stoul(response.substr(length_at + 16));
      if (response.size() >= head_end + 4 + length) break;
    }
  }
  auto line_end = response.find("\r\n");
  auto head_end = response.find("\r\n\r\n");
  return {response.substr(0, line_end), head_end == std::string::npos ? "" : response.substr(head_end + 4)};
}

TEST(LoopbackHost, RefusesForeignHostsOriginsAndMissingTokens) {
  std::function<void()> stop;
  std::promise<std::string> address;
  serve::Options options;
  options.stop = &stop;
  std::thread server([&] { serve::run(options, [&](const std::string& line) { address.set_value(line); }); });
  std::string url = address.get_future().get();
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  auto port = static_cast<std::uint16_t>(std::stoi(url.substr(17)));
  std::string token = url.substr(url.find("token=") + 6);
  ASSERT_EQ(token.size(), 32u);
  std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  auto get = [&](const std::string& target, const std::string& headers) {
    return http_exchange(port, "GET " + target + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n");
  };
  struct Case {
    const char* name;
    std::string target;
    std::string headers;
    const char* status;
  };
  const Case cases[] = {
      {"token in the address", "/?token=" + token, host, "HTTP/1.1 200 OK"},
      {"token in a header", "/merge.html", host + "x-velmor-token: " + token + "\r\n", "HTTP/1.1 200 OK"},
      {"token in the cookie", "/", host + "Cookie: a=b; velmor_token=" + token + "\r\n", "HTTP/1.1 200 OK"},
      {"no token", "/", host, "HTTP/1.1 403 Forbidden"},
      {"wrong token", "/?token=" + std::string(32, '0'), host, "HTTP/1.1 403 Forbidden"},
      {"another host name", "/?token=" + token, "Host: attacker.example:" + std::to_string(port) + "\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"another origin", "/?token=" + token, host + "Origin: http://attacker.example\r\n", "HTTP/1.1 403 Forbidden"},
      {"own origin", "/?token=" + token, host + "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n",
       "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(get(c.target, c.headers).first, c.status) << c.name;

  std::string body = R"({"page":"t","window":"main","cmd":"app_version","args":{}})";
  auto answer = http_exchange(port, "POST /__velmor/invoke HTTP/1.1\r\n" + host + "x-velmor-token: " + token +
                                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_EQ(answer.second, R"({"ok":true,"value":"2.3.0"})");
  stop();
  server.join();
}

}  // namespace
