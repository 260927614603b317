#include "loopback/server.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <expected>
#include <functional>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "app/assets.hpp"
#include "app/early_merge_view.hpp"
#include "app/early_snapshot.hpp"
#include "app/registration.hpp"
#include "base/heap.hpp"
#include "bridge/app_host.hpp"
#include "bridge/pages.hpp"
#include "loopback/host.hpp"
#include "loopback/request.hpp"
#include "loopback/streams.hpp"

namespace serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using bridge::Json;

// A response body sent as three pieces (before, the text, after) straight from where they
// are: an answer tens of megabytes long is written to the socket without first being
// copied into its envelope.
struct PiecesBody {
  struct value_type {
    std::string_view before;
    std::string text;
    std::string_view after;
  };
  static std::uint64_t size(const value_type& body) { return body.before.size() + body.text.size() + body.after.size(); }

  class writer {
   public:
    using const_buffers_type = std::array<asio::const_buffer, 3>;
    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}
    void init(beast::error_code& error) { error = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& error) {
      error = {};
      if (sent_) return boost::none;
      sent_ = true;
      return std::pair<const_buffers_type, bool>{
          const_buffers_type{asio::buffer(body_.before.data(), body_.before.size()),
                             asio::buffer(body_.text.data(), body_.text.size()),
                             asio::buffer(body_.after.data(), body_.after.size())},
          false};
    }

   private:
    const value_type& body_;
    bool sent_ = false;
  };
};
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

// Limits that keep a client without the token from costing the host more than a socket
// for a few seconds: the head must come quickly and is checked before any body is read.
constexpr std::size_t kHeadLimit = 16 * 1024;
constexpr std::size_t kBodyLimit = 32 * 1024 * 1024;
constexpr auto kHeadTimeout = std::chrono::seconds(10);
constexpr auto kBodyTimeout = std::chrono::seconds(30);
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr std::string_view too_many_streams_text = "too many event streams are open";
constexpr std::size_t kMaxConnections = 512;
// Answers being written at once: a client that sends requests and never reads the answers
// holds one each (an asset is hundreds of kilobytes) until it is closed to make room.
constexpr std::size_t kMaxWriting = 64;
// Event streams and sockets are counted apart: each stays open for its page's life.
constexpr std::size_t kMaxStreams = 256;

using Head = http::request_header<>;

class Server {
 public:
  Server(asio::io_context& io, LoopbackHost& host, std::uint16_t port, std::string token)
      : io_(io), host_(host), port_(port), token_(std::move(token)) {}

  // One open connection and what it is doing. Only a command running for a caller that
  // showed the token is never closed to make room; every other phase costs the host for as
  // long as the client likes.
  enum class Phase {
    writing,  // an answer the client may never read
    waiting,  // for a request's head: nothing authenticated yet
    reading,  // a command's body, which may never finish
    running,  // a command for a caller with the token
  };
  struct Connection {
    beast::tcp_stream* stream = nullptr;
    Phase phase = Phase::waiting;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  };

  // One open event stream or socket, on the io thread.
  struct Stream {
    std::string page;
    std::function<void()> close;  // closes its connection
    bool superseded = false;      // a newer stream of the same page took over
  };

  // Makes room for one more connection: a client that does not read its answer goes first,
  // then one that has sent no request, then one whose body has not come, the longest in
  // that state first. False when every connection runs a command (the new one is refused).
  bool make_room() {
    if (connections_->size() < kMaxConnections) return true;
    for (const Phase phase : {Phase::writing, Phase::waiting, Phase::reading}) {
      if (close_longest(phase)) return true;
    }
    return false;
  }

  // Closes the connection longest in `phase` (other than `keep`); false when none is.
  bool close_longest(Phase phase, const Connection* keep = nullptr) {
    Connection* oldest = nullptr;
    for (auto* connection : *connections_) {
      if (connection == keep || connection->phase != phase || !connection->stream) continue;
      if (!oldest || connection->since < oldest->since) oldest = connection;
    }
    if (!oldest) return false;
    boost::system::error_code ignored;
    beast::get_lowest_layer(*oldest->stream).socket().close(ignored);
    oldest->stream = nullptr;
    return true;
  }

  void enter(Connection& connection, Phase phase) {
    connection.phase = phase;
    connection.since = std::chrono::steady_clock::now();
    if (phase != Phase::writing) return;
    // Within the bound of answers being written: the one stuck longest goes.
    const auto writing = std::ranges::count_if(*connections_, [](const Connection* c) {
      return c->phase == Phase::writing && c->stream;
    });
    if (static_cast<std::size_t>(writing) > kMaxWriting) close_longest(Phase::writing, &connection);
  }

  asio::awaitable<void> session(tcp::socket socket) {
    Connection connection;
    connections_->push_back(&connection);
    // Shared: a session still open when the host stops is destroyed after the server.
    struct Leave {
      std::shared_ptr<std::deque<Connection*>> list;
      Connection* self;
      ~Leave() { std::erase(*list, self); }
    } leave{connections_, &connection};

    beast::tcp_stream stream(std::move(socket));
    connection.stream = &stream;
    beast::flat_buffer buffer(kHeadLimit);
    bool first = true;
    for (;;) {
      enter(connection, Phase::waiting);
      http::request_parser<http::string_body> parser;
      parser.header_limit(kHeadLimit);
      // The body's size is judged once the head has been checked (below), not while it is read.
      parser.body_limit(boost::none);
      // A new connection must send its head soon; a kept-alive one may wait a while.
      stream.expires_after(first ? kHeadTimeout : kIdleTimeout);
      first = false;
      auto [head_error, head_read] = co_await http::async_read_header(stream, buffer, parser, tuple_awaitable);
      if (head_error || !connection.stream) co_return;
      stream.expires_after(kHeadTimeout);

      const Head& head = parser.get().base();
      auto target = std::string(head.target());
      auto path = std::string_view(target).substr(0, target.find('?'));
      const bool is_invoke = path == bridge::invoke_path;
      const bool is_socket = path == "/__velmor/socket";
      const bool is_events = path == "/__velmor/events" || is_socket;
      // Refused on the head alone: a body that was never allowed is never read.
      if (std::string refusal = refuse(head, is_invoke, is_events); !refusal.empty()) {
        co_await write(connection, text_response(head, http::status::forbidden, refusal));
        co_return;
      }
      if (is_invoke && head.method() == http::verb::post) {
        if (auto length = parser.content_length(); length && *length > kBodyLimit) {
          co_await write(connection, too_large(head));
          co_return;
        }
        parser.body_limit(kBodyLimit);  // a chunked body is held to the same cap
        stream.expires_after(kBodyTimeout);
        enter(connection, Phase::reading);
        auto [body_error, body_read] = co_await http::async_read(stream, buffer, parser, tuple_awaitable);
        if (body_error == http::error::body_limit && connection.stream) co_await write(connection, too_large(head));
        if (body_error || !connection.stream) co_return;
        // A command may run for minutes (a clone); its answer is what the client waits for.
        stream.expires_never();
        enter(connection, Phase::running);
        auto request = parser.release();
        auto response = co_await invoke(request);
        if (!connection.stream) co_return;
        const bool keep = response.keep_alive();
        if (!co_await write(connection, std::move(response))) co_return;
        if (!keep) co_return;
        continue;
      }
      if (!parser.is_done()) {
        // Only an invocation carries a body.
        if (parser.content_length().value_or(0) > 0 || parser.chunked()) {
          co_await write(connection, text_response(head, http::status::bad_request, "this request takes no body"));
          co_return;
        }
      }
      const bool opens_socket = is_socket && head.method() == http::verb::get && websocket::is_upgrade(parser.get());
      const bool opens_stream = is_events && !is_socket && head.method() == http::verb::get;
      if (opens_socket || opens_stream) {
        const std::string page = query_value(target, "page");
        if (page.empty()) co_return;
        // A stream (or socket) is never closed to make room for a connection, and does not
        // count as one: it has a bound of its own.
        connection.stream = nullptr;
        std::erase(*connections_, &connection);
        auto entry = open_stream(page);
        if (!entry) {
          co_await write_unlisted(stream, text_response(head, http::status::service_unavailable, std::string(too_many_streams_text)));
          co_return;
        }
        stream.expires_never();
        if (opens_socket) {
          co_await socket_stream(io_, host_, std::move(stream), parser.release(), page, query_value(target, "window"),
                                 entry->close);
        } else {
          co_await event_stream(io_, host_, std::move(stream), page, query_value(target, "window"), entry->close);
        }
        close_stream(entry);
        co_return;
      }
      http::response<http::string_body> response;
      if (!is_invoke && (head.method() == http::verb::get || head.method() == http::verb::head)) {
        response = asset(head, target, parser.keep_alive());
      } else {
        response = text_response(head, http::status::method_not_allowed, "method not allowed");
      }
      const bool keep = response.keep_alive();
      if (!co_await write(connection, std::move(response))) co_return;
      if (!keep) co_return;
    }
  }

 private:
  // The reason to refuse a request, or nothing. Host and Origin are checked for everything;
  // the token for what reaches the backend. The interface's files hold no secret and are
  // served without it, so no page ever needs the token in a cookie.
  std::string refuse(const Head& head, bool is_invoke, bool is_events) {
    auto port = std::to_string(port_);
    auto host = std::string(head[http::field::host]);
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) return "foreign host";
    auto origin = head[http::field::origin];
    if (!origin.empty() && origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port)
      return "foreign origin";
    if (!is_invoke && !is_events) return {};
    // An event stream or a socket cannot send a header: its token comes in the query.
    std::string given = is_events ? query_value(std::string_view(head.target()), "token") : std::string(head["x-velmor-token"]);
    if (!same_secret(given, token_)) return "missing or wrong token";
    return {};
  }

  http::response<http::string_body> text_response(const Head& head, http::status status, std::string body) {
    http::response<http::string_body> response{status, head.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::move(body);
    response.keep_alive(false);
    response.prepare_payload();
    return response;
  }

  http::response<http::string_body> too_large(const Head& head) {
    return text_response(head, http::status::payload_too_large,
                         "the request is too large (more than " + std::to_string(kBodyLimit >> 20) + " MiB)");
  }

  http::response<http::string_body> asset(const Head& head, std::string_view target, bool keep_alive) {
    // The main window's page (a file's own window names its path; any unknown path, the
    // browser's icon too, is answered with the main page): the repository's snapshot is
    // read while the page loads, for the page to take when it asks.
    const auto path = target.substr(0, target.find('?'));
    if (head.method() == http::verb::get && (path == "/" || path == "/index.html") && query_value(target, "path").empty())
      app::early_snapshot::start(host_);
    // And a merge window's page, the view of the file it names; only for a page opened with the
    // token, as a call would be: its address names a folder for git to read.
    if (head.method() == http::verb::get && path == "/merge.html" && same_secret(query_value(target, "token"), token_))
      app::early_merge_view::start(host_, query_value(target, "root"), query_value(target, "path"));
    auto served = assets::serve(target);
    if (!served) return text_response(head, http::status::internal_server_error, "the page is damaged");
    http::response<http::string_body> response{http::status::ok, head.version()};
    response.set(http::field::content_type, served->mime);
    response.set(http::field::cache_control, "no-store");
    // The token sits in the page's address: the page must not pass it on as a referrer.
    response.set("Referrer-Policy", "no-referrer");
    response.body() = head.method() == http::verb::head ? std::string() : std::move(served->bytes);
    response.keep_alive(keep_alive);
    response.prepare_payload();
    return response;
  }

  // A refused request in the form of an answer: plain text, and the connection closed.
  http::response<PiecesBody> refused(const Head& head, std::string text) {
    http::response<PiecesBody> response{http::status::bad_request, head.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body().text = std::move(text);
    response.keep_alive(false);
    response.prepare_payload();
    return response;
  }

  asio::awaitable<http::response<PiecesBody>> invoke(const http::request<http::string_body>& request) {
    auto posted = bridge::read_posted_request(request.body());
    if (!posted) co_return refused(request.base(), posted.error());
    bridge::Caller caller;
    caller.page = std::move(posted->page);
    caller.window = std::move(posted->window);
    // The token and the origin checks above are what makes a page one of ours.
    caller.content = permissions::Content::local;
    const std::string command = std::move(posted->command);
    if (command == "plugin:event|listen") host_.listening(caller.page);

    struct Waiter {
      asio::steady_timer timer;
      bool done = false;
      bool ok = false;
      std::string json;
    };
    auto waiter = std::make_shared<Waiter>(Waiter{asio::steady_timer(io_, asio::steady_timer::time_point::max()), false, false, {}});
    commands::Reply reply([waiter, &io = io_](bool ok, std::string json) {
      memory::trim_after_answer(json.size());
      asio::post(io, [waiter, ok, json = std::move(json)]() mutable {
        waiter->done = true;
        waiter->ok = ok;
        waiter->json = std::move(json);
        waiter->timer.cancel();
      });
    });
    host_.invoke(caller, command, std::move(posted->args), std::move(reply));
    while (!waiter->done) co_await waiter->timer.async_wait(tuple_awaitable);

    http::response<PiecesBody> response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    response.body() = {bridge::envelope_head(waiter->ok), std::move(waiter->json), bridge::kEnvelopeTail};
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    co_return response;
  }
  // Writes an answer on a listed connection, which may be closed meanwhile to make room.
  template <class Body>
  asio::awaitable<bool> write(Connection& connection, http::response<Body> response) {
    if (!connection.stream) co_return false;
    enter(connection, Phase::writing);
    co_return co_await write_unlisted(*connection.stream, std::move(response));
  }

  template <class Body>
  asio::awaitable<bool> write_unlisted(beast::tcp_stream& stream, http::response<Body> response) {
    // A client that stops reading cannot hold the connection for ever.
    stream.expires_after(kWriteTimeout);
    auto [error, n] = co_await http::async_write(stream, response, tuple_awaitable);
    co_return !error;
  }

  // Registers a page's new stream; none when the bound is reached. An older stream of the
  // same page is closed first, so a page that reconnects never adds up streams.
  std::shared_ptr<Stream> open_stream(const std::string& page) {
    for (const auto& open : streams_) {
      if (open->page != page) continue;
      open->superseded = true;
      if (open->close) open->close();
    }
    std::erase_if(streams_, [](const auto& open) { return open->superseded; });
    if (streams_.size() >= kMaxStreams) return nullptr;
    streams_.push_back(std::make_shared<Stream>(Stream{page, {}, false}));
    return streams_.back();
  }

  // A stream has ended; its page is gone unless a newer stream took it over.
  void close_stream(const std::shared_ptr<Stream>& entry) {
    std::erase(streams_, entry);
    // A reload opens a new stream with a new page id; this one is gone for good.
    if (!entry->superseded) host_.page_gone(entry->page);
  }

  asio::io_context& io_;
  LoopbackHost& host_;
  std::uint16_t port_;
  std::string token_;
  std::shared_ptr<std::deque<Connection*>> connections_ = std::make_shared<std::deque<Connection*>>();
  std::vector<std::shared_ptr<Stream>> streams_;
};

asio::awaitable<void> accept(tcp::acceptor& acceptor, Server& server) {
  asio::steady_timer pause(acceptor.get_executor());
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(tuple_awaitable);
    if (error == asio::error::operation_aborted) co_return;
    if (error) {
      // Out of descriptors (or another passing failure): accepting again at once would
      // fail again at once, a loop that takes the processor from the connections served.
      pause.expires_after(std::chrono::milliseconds(100));
      co_await pause.async_wait(tuple_awaitable);
      continue;
    }
    if (!server.make_room()) continue;  // every connection busy: this one is closed
    asio::co_spawn(acceptor.get_executor(), server.session(std::move(socket)), asio::detached);
  }
}

}  // namespace

int run(const Options& options, const std::function<void(const std::string&)>& announce) {
  auto app = context::build();
  if (!app) {
    std::cerr << "velmor-cli serve: " << app.error() << "\n";
    return 101;
  }
  asio::io_context io;
  LoopbackHost host(std::move(*app), io);
  app::register_states(host);
  app::start_background_work();
  // Browser tests put fake forge tools in a folder of their own.
  if (const char* tools = std::getenv("VELMOR_SERVE_FORGE_TOOLS"); tools && *tools) app::use_forge_tools_in(tools);
  tcp::acceptor acceptor(io);
  boost::system::error_code error;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port);
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    std::cerr << "velmor-cli serve: cannot listen on 127.0.0.1:" << options.port << ": " << error.message() << "\n";
    return 1;
  }
  auto port = acceptor.local_endpoint().port();
  auto token = random_token();
  Server server(io, host, port, token);
  if (options.stop) *options.stop = [&io] { io.stop(); };
  announce("http://127.0.0.1:" + std::to_string(port) + "/?token=" + token);
  asio::co_spawn(io, accept(acceptor, server), asio::detached);
  io.run();
  return 0;
}

}  // namespace serve
