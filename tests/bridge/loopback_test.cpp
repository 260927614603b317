// The loopback host over real HTTP: who may talk to it, what it refuses before reading a
// body, and that clients without the token can neither starve it nor bring it down.
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/assets.hpp"
#include "loopback/server.hpp"
#include "support/fixture.hpp"

namespace {

using tcp = boost::asio::ip::tcp;
namespace websocket = boost::beast::websocket;

struct HttpAnswer {
  std::string status;  // the status line
  std::string head;    // the whole head
  std::string body;
};

// Reads one response from `socket`: its head and, by Content-Length, its body.
HttpAnswer read_answer(tcp::socket& socket) {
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
  return {response.substr(0, line_end), response.substr(0, head_end),
          head_end == std::string::npos ? "" : response.substr(head_end + 4)};
}

// One raw HTTP/1.1 exchange with the loopback host.
HttpAnswer http_exchange(std::uint16_t port, const std::string& request) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(socket, boost::asio::buffer(request));
  return read_answer(socket);
}

// A host serving on a thread of its own for the test's length.
class Host {
 public:
  Host() {
    options_.stop = &stop_;
    std::promise<std::string> address;
    thread_ = std::thread([&] { serve::run(options_, [&](const std::string& line) { address.set_value(line); }); });
    const std::string url = address.get_future().get();
    port = static_cast<std::uint16_t>(std::stoi(url.substr(17)));
    token = url.substr(url.find("token=") + 6);
    host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  }
  ~Host() {
    stop_();
    thread_.join();
  }

  std::string invoke_request(const std::string& body, const std::string& headers) const {
    return "POST /__velmor/invoke HTTP/1.1\r\n" + host + headers + "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  std::string with_token() const { return "x-velmor-token: " + token + "\r\n"; }
  HttpAnswer invoke(const std::string& body) const { return http_exchange(port, invoke_request(body, with_token())); }

  std::uint16_t port = 0;
  std::string token;
  std::string host;

 private:
  std::function<void()> stop_;
  serve::Options options_;
  std::thread thread_;
};

const std::string kAppVersion = R"({"page":"t","window":"main","cmd":"app_version","args":{}})";
// What app_version answers: the version the program is built with.
const std::string version_answer = std::string(R"({"ok":true,"value":")") + VELMOR_VERSION + "\"}";

std::size_t resident_kib() { return fixture::memory_kib("VmRSS"); }

// A host's threads read the environment from its first moment (the font list, every git
// run), and a setenv beside a getenv can free the block being read: the tests' private
// environment must be settled before the first test starts one.
TEST(LoopbackHost, StartsInATestEnvironmentAlreadySettled) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(std::filesystem::path(home), fixture::private_home());
}

TEST(LoopbackHost, TokenHostAndOriginDecideWhatIsServed) {
  const Host h;
  const std::string port = std::to_string(h.port);
  const std::string get_close = "Connection: close\r\n\r\n";
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      // The interface's files hold no secret: a page loads them before it can send the token.
      {"a page without the token", "GET /index.html HTTP/1.1\r\n" + h.host + get_close, "HTTP/1.1 200 OK"},
      {"a page with the token in its address", "GET /?token=" + h.token + " HTTP/1.1\r\n" + h.host + get_close,
       "HTTP/1.1 200 OK"},
      {"a page for another host name", "GET / HTTP/1.1\r\nHost: attacker.example:" + port + "\r\n" + get_close,
       "HTTP/1.1 403 Forbidden"},
      {"a page for another origin", "GET / HTTP/1.1\r\n" + h.host + "Origin: http://attacker.example\r\n" + get_close,
       "HTTP/1.1 403 Forbidden"},
      {"invoke with the token header", h.invoke_request(kAppVersion, h.with_token()), "HTTP/1.1 200 OK"},
      {"invoke from its own origin",
       h.invoke_request(kAppVersion, h.with_token() + "Origin: http://127.0.0.1:" + port + "\r\n"), "HTTP/1.1 200 OK"},
      {"invoke without a token", h.invoke_request(kAppVersion, ""), "HTTP/1.1 403 Forbidden"},
      {"invoke with a wrong token", h.invoke_request(kAppVersion, "x-velmor-token: " + std::string(32, '0') + "\r\n"),
       "HTTP/1.1 403 Forbidden"},
      {"invoke with the token only in a cookie", h.invoke_request(kAppVersion, "Cookie: velmor_token=" + h.token + "\r\n"),
       "HTTP/1.1 403 Forbidden"},
      {"invoke from another origin",
       h.invoke_request(kAppVersion, h.with_token() + "Origin: http://attacker.example\r\n"), "HTTP/1.1 403 Forbidden"},
      {"events without a token", "GET /__velmor/events?page=p HTTP/1.1\r\n" + h.host + get_close,
       "HTTP/1.1 403 Forbidden"},
      {"a socket without a token",
       "GET /__velmor/socket?page=p HTTP/1.1\r\n" + h.host +
           "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"a socket from another origin",
       "GET /__velmor/socket?page=p&token=" + h.token + " HTTP/1.1\r\n" + h.host +
           "Origin: http://attacker.example\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "HTTP/1.1 403 Forbidden"},
  };
  for (const auto& c : cases) {
    const HttpAnswer answer = http_exchange(h.port, c.request);
    EXPECT_EQ(answer.status, c.status) << c.name;
    // Cookies are not scoped by port: the token must never be handed to the browser as one.
    EXPECT_EQ(answer.head.find("Set-Cookie"), std::string::npos) << c.name;
    EXPECT_EQ(answer.head.find(h.token), std::string::npos) << c.name;
  }
  EXPECT_EQ(h.invoke(kAppVersion).body, version_answer);
}

TEST(LoopbackHost, RequestsOfTheWrongShapeAreAnsweredNotDropped) {
  const Host h;
  std::string deep = std::string(70000, '[') + std::string(70000, ']');
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"not JSON", "{"},
      {"an array", "[1]"},
      {"no command", R"({"page":"t"})"},
      {"a command that is a number", R"({"cmd":1})"},
      {"a page that is a number", R"({"page":1,"cmd":"app_version"})"},
      {"a window that is an object", R"({"window":{},"cmd":"app_version"})"},
      {"arguments that are an array", R"({"cmd":"app_version","args":[]})"},
      {"70 000 levels of nesting", R"({"cmd":"app_version","args":{"x":)" + deep + "}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.invoke(c.body).status, "HTTP/1.1 400 Bad Request") << c.name;
  EXPECT_NE(h.invoke(cases[7].body).body.find("nested more than"), std::string::npos);
  // The host lives on.
  EXPECT_EQ(h.invoke(kAppVersion).body, version_answer);
}

// A host that waited on a silent or endless client would answer only when that client's
// head (10 s) or body (30 s) timed out; an answer well before that was not kept waiting,
// however loaded the machine.
constexpr auto kWellBeforeATimeout = std::chrono::seconds(5);

TEST(LoopbackHost, BodiesBeyondTheCapAreRefusedBeforeTheyAreRead) {
  const Host h;
  const std::string big = "Content-Type: application/json\r\nContent-Length: " + std::to_string(60u << 20) + "\r\n\r\n";
  struct Case {
    const char* name;
    std::string head;
    const char* status;
  };
  const Case cases[] = {
      {"without the token", "POST /__velmor/invoke HTTP/1.1\r\n" + h.host + big, "HTTP/1.1 403 Forbidden"},
      {"with the token", "POST /__velmor/invoke HTTP/1.1\r\n" + h.host + h.with_token() + big,
       "HTTP/1.1 413 Payload Too Large"},
  };
  for (const auto& c : cases) {
    // Only the head is sent: the answer must not wait for 60 MiB that never come.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(http_exchange(h.port, c.head).status, c.status) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, kWellBeforeATimeout) << c.name;
  }
}

TEST(LoopbackHost, IdleConnectionsAndHugeBodiesDoNotStarveARealClient) {
  const Host h;
  boost::asio::io_context io;
  const tcp::endpoint at{boost::asio::ip::make_address("127.0.0.1"), h.port};
  const std::size_t before = resident_kib();

  // 2 000 connections that never send a byte.
  std::vector<tcp::socket> idle;
  idle.reserve(2000);
  for (int i = 0; i < 2000; ++i) {
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect(at, error);
    if (!error) idle.push_back(std::move(socket));
  }
  // And a client streaming a 60 MiB body without the token.
  std::atomic<bool> flooding = true;
  std::thread flood([&] {
    boost::asio::io_context flood_io;
    tcp::socket socket(flood_io);
    boost::system::error_code error;
    socket.connect(at, error);
    std::string head = "POST /__velmor/invoke HTTP/1.1\r\n" + h.host + "Content-Length: " + std::to_string(60u << 20) +
                       "\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(head), error);
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 60 && flooding && !error; ++i) boost::asio::write(socket, boost::asio::buffer(chunk), error);
  });

  const auto started = std::chrono::steady_clock::now();
  const HttpAnswer answer = h.invoke(kAppVersion);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kWellBeforeATimeout);
  EXPECT_EQ(answer.body, version_answer);
  flooding = false;
  flood.join();
  // Neither the refused body nor the idle connections were taken into memory.
  EXPECT_LT(resident_kib(), before + 48 * 1024);
}

// The largest of the interface's files, as a path to ask for.
std::string largest_asset() {
  const assets::Entry* largest = nullptr;
  for (const auto& entry : assets::table())
    if (!largest || entry.decoded_size > largest->decoded_size) largest = &entry;
  return largest ? std::string(largest->key) : "/";
}

// Clients without the token that ask for files and never read the answers, and callers that
// never finish a command's body, each hold a connection for as long as they like; together
// they are more than the host keeps open. A client with the token is answered all along.
TEST(LoopbackHost, ClientsThatNeverReadOrNeverFinishCannotLockOthersOut) {
  const Host h;
  boost::asio::io_context io;
  const tcp::endpoint at{boost::asio::ip::make_address("127.0.0.1"), h.port};
  const std::string asset = "GET " + largest_asset() + " HTTP/1.1\r\n" + h.host + "\r\n";
  const std::string unfinished = "POST /__velmor/invoke HTTP/1.1\r\n" + h.host + h.with_token() +
                                 "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n{";
  std::vector<tcp::socket> hostile;
  const auto attack = [&](const std::string& request, int count) {
    for (int i = 0; i < count; ++i) {
      tcp::socket socket(io);
      boost::system::error_code error;
      socket.open(tcp::v4(), error);
      // A small window: the host's answer stops at once for want of a reader.
      socket.set_option(boost::asio::socket_base::receive_buffer_size(4096), error);
      socket.connect(at, error);
      if (!error) boost::asio::write(socket, boost::asio::buffer(request), error);
      if (!error) hostile.push_back(std::move(socket));
    }
  };
  const std::size_t before = resident_kib();
  for (int round = 0; round < 2; ++round) {
    attack(asset, 600);
    EXPECT_EQ(h.invoke(kAppVersion).body, R"({"ok":true,"value":"2.3.0"})") << "after unread files, round " << round;
    attack(unfinished, 600);
    EXPECT_EQ(h.invoke(kAppVersion).body, R"({"ok":true,"value":"2.3.0"})") << "after unfinished bodies, round " << round;
  }
  // The unread answers are held within a bound, not one per client.
  EXPECT_LT(resident_kib(), before + 128 * 1024);
}

// A browser holds at most six HTTP connections per host open; pages get their events over
// sockets, which do not count, so more pages than that all hear an event.
TEST(LoopbackHost, EverySocketCarriesItsPagesEvents) {
  const Host h;
  boost::asio::io_context io;
  constexpr int kPages = 8;
  std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> sockets;
  for (int i = 0; i < kPages; ++i) {
    auto socket = std::make_unique<websocket::stream<tcp::socket>>(io);
    socket->next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), h.port});
    socket->handshake("127.0.0.1:" + std::to_string(h.port),
                      "/__velmor/socket?page=p" + std::to_string(i) + "&window=main&token=" + h.token);
    const std::string listen = R"({"page":"p)" + std::to_string(i) +
                               R"(","window":"main","cmd":"plugin:event|listen","args":{"event":"hello","target":null,"handler":)" +
                               std::to_string(100 + i) + "}}";
    ASSERT_NE(h.invoke(listen).body.find(R"("ok":true)"), std::string::npos);
    sockets.push_back(std::move(socket));
  }
  const HttpAnswer emitted =
      h.invoke(R"({"page":"p0","window":"main","cmd":"plugin:event|emit","args":{"event":"hello","payload":"there"}})");
  ASSERT_EQ(emitted.body, R"({"ok":true,"value":null})");
  for (int i = 0; i < kPages; ++i) {
    boost::beast::flat_buffer buffer;
    sockets[i]->read(buffer);
    const auto message = nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()));
    EXPECT_EQ(message["kind"], "event") << i;
    EXPECT_EQ(message["handler"], 100 + i) << i;
    EXPECT_EQ(message["payload"], "there") << i;
  }
}

TEST(LoopbackHost, PagesThatOnlyCallLeaveNothingBehind) {
  const Host h;
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), h.port});
  // Many page ids over one kept-alive connection.
  const auto call = [&](int i) {
    const std::string body = R"({"page":"p)" + std::to_string(i) + R"(","window":"main","cmd":"app_version"})";
    const std::string request = "POST /__velmor/invoke HTTP/1.1\r\n" + h.host + h.with_token() +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    boost::asio::write(socket, boost::asio::buffer(request));
    return read_answer(socket).status;
  };
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(call(i), "HTTP/1.1 200 OK");
  const std::size_t warmed = resident_kib();
  for (int i = 2000; i < 22000; ++i) ASSERT_EQ(call(i), "HTTP/1.1 200 OK");
  // 20 000 page ids kept 27 MiB when each got a page of its own.
  EXPECT_LT(resident_kib(), warmed + 8 * 1024);
}

// An event stream as a page opens it; the answer's head is read, the events are left unread.
tcp::socket open_stream(boost::asio::io_context& io, const Host& h, const std::string& page,
                        std::optional<int> receive_buffer = std::nullopt) {
  tcp::socket socket(io);
  socket.open(tcp::v4());
  if (receive_buffer) socket.set_option(boost::asio::socket_base::receive_buffer_size(*receive_buffer));
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), h.port});
  boost::asio::write(socket, boost::asio::buffer("GET /__velmor/events?page=" + page + "&window=main&token=" + h.token +
                                                 " HTTP/1.1\r\n" + h.host + "\r\n"));
  return socket;
}

// Reads a stream until `text` has arrived (or it ends); answers all it read.
std::string read_until(tcp::socket& socket, const std::string& text) {
  std::string seen;
  char buffer[65536];
  boost::system::error_code error;
  while (seen.find(text) == std::string::npos) {
    const auto n = socket.read_some(boost::asio::buffer(buffer), error);
    seen.append(buffer, n);
    if (error) break;
  }
  return seen;
}

std::string listen_request(const std::string& page, const std::string& event, int handler) {
  return R"({"page":")" + page + R"(","window":"main","cmd":"plugin:event|listen","args":{"event":")" + event +
         R"(","target":null,"handler":)" + std::to_string(handler) + "}}";
}

TEST(LoopbackHost, APageThatNeverReadsItsStreamHoldsTheHostToABound) {
  const Host h;
  boost::asio::io_context io;
  tcp::socket stream = open_stream(io, h, "slow", 4096);
  ASSERT_NE(read_until(stream, ": connected").find("200 OK"), std::string::npos);
  ASSERT_NE(h.invoke(listen_request("slow", "worktree-setup", 1)).body.find(R"("ok":true)"), std::string::npos);
  ASSERT_NE(h.invoke(listen_request("slow", "worktree-setup-finished", 2)).body.find(R"("ok":true)"), std::string::npos);
  const fixture::TempDir folder;
  const std::size_t before = resident_kib();
  // 1 200 000 lines: about 160 MiB of messages that the page does not take. The bound leaves
  // room for what each busy thread's allocator keeps, which grows with the machine's load.
  const nlohmann::json run{{"page", "slow"},
                           {"window", "main"},
                           {"cmd", "run_worktree_setup"},
                           {"args",
                            {{"root", folder.path().string()},
                             {"command", "yes 'a line of setup output' | head -n 1200000"},
                             {"branch", "b"},
                             {"path", "p"},
                             {"run", "r1"}}}};
  const HttpAnswer answer = h.invoke(run.dump());
  EXPECT_EQ(answer.body, R"({"ok":true,"value":{"kind":"succeeded"}})");
  EXPECT_LT(resident_kib(), before + 64 * 1024);
  // The page, reading at last, is told how many lines it missed, then how the run ended.
  const std::string seen = read_until(stream, "worktree-setup-finished");
  EXPECT_NE(seen.find(" lines left out"), std::string::npos);
  EXPECT_NE(seen.find("worktree-setup-finished"), std::string::npos);
}

TEST(LoopbackHost, ManyEventStreamsNeitherLockTheHostNorPileUpForOnePage) {
  const Host h;
  boost::asio::io_context io;
  // 600 pages, each with its stream: past the streams' own bound the newest are refused
  // with an answer, and a normal client is answered all along.
  std::vector<tcp::socket> streams;
  std::size_t refused = 0;
  for (int i = 0; i < 600; ++i) {
    tcp::socket socket = open_stream(io, h, "p" + std::to_string(i));
    const std::string head = read_until(socket, "\n\n");
    if (head.starts_with("HTTP/1.1 503")) ++refused;
    else ASSERT_NE(head.find("200 OK"), std::string::npos) << i;
    streams.push_back(std::move(socket));
  }
  EXPECT_GT(refused, 0u);
  EXPECT_EQ(h.invoke(kAppVersion).body, version_answer);
  streams.clear();
  // A page that reconnects again and again keeps one stream: the older is closed for it.
  std::vector<tcp::socket> reconnects;
  for (int i = 0; i < 300; ++i) {
    tcp::socket socket = open_stream(io, h, "again");
    ASSERT_NE(read_until(socket, "\n\n").find("200 OK"), std::string::npos) << i;
    if (!reconnects.empty()) {
      read_until(reconnects.back(), "never sent");  // ends when the host closes it
    }
    reconnects.push_back(std::move(socket));
  }
  EXPECT_EQ(h.invoke(kAppVersion).body, version_answer);
  // Its events reach the newest stream.
  ASSERT_NE(h.invoke(listen_request("again", "hello", 5)).body.find(R"("ok":true)"), std::string::npos);
  h.invoke(R"({"page":"again","window":"main","cmd":"plugin:event|emit","args":{"event":"hello","payload":"there"}})");
  EXPECT_NE(read_until(reconnects.back(), "there").find(R"("handler":5)"), std::string::npos);
}

}  // namespace
