/*
 * Two coroutines share one WebSocket and a `closed` flag: a spawned reader notices the page
 * leaving, while `socket_stream` itself drains the page's queue into text frames and sleeps on
 * `page->wake` when it is empty. Whichever sees an error first sets the flag, and the other then
 * ends.
 */
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "loopback/streams.hpp"

namespace serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
// Errors come back as the first tuple element instead of being thrown, so a lost connection ends a
// loop by a plain check.
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);
}  // namespace

asio::awaitable<void> socket_stream(asio::io_context& io, LoopbackHost& host, beast::tcp_stream stream,
                                    http::request<http::string_body> request, std::string page_id,
                                    std::string label, std::function<void()>& close) {
  if (label.empty()) label = "main";
  auto socket = std::make_shared<websocket::stream<beast::tcp_stream>>(std::move(stream));
  // Set before the handshake, so a connection still being accepted can be closed too; the captured
  // pointer keeps the socket alive for the call.
  close = [socket] {
    boost::system::error_code ignored;
    beast::get_lowest_layer(*socket).socket().close(ignored);
  };
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
  // A page that only listens sends nothing: pings tell a quiet page from a gone one.
  timeouts.keep_alive_pings = true;
  socket->set_option(timeouts);
  auto [accept_error] = co_await socket->async_accept(request, tuple_awaitable);
  if (accept_error) co_return;
  socket->text(true);
  auto page = host.page(page_id, label);
  auto closed = std::make_shared<bool>(false);
  // A page that goes away closes its socket: the read ends, and so does its window.
  asio::co_spawn(
      io,
      [socket, closed, page]() -> asio::awaitable<void> {
        beast::flat_buffer incoming;
        for (;;) {
          auto [error, n] = co_await socket->async_read(incoming, tuple_awaitable);
          if (error) break;
          incoming.consume(incoming.size());  // the page has nothing to say here
        }
        *closed = true;
        // The writer may be asleep with no deadline; without this it would not see `closed`.
        page->wake->cancel();
      },
      asio::detached);
  while (!*closed) {
    while (!page->queue.empty() && !*closed) {
      // `frame` must outlive the write, since `asio::buffer` only points at its bytes.
      std::string frame = std::move(page->queue.take(1).front());
      auto [error, n] = co_await socket->async_write(asio::buffer(frame), tuple_awaitable);
      if (error) *closed = true;
    }
    if (*closed) break;
    // With no reachable deadline, the wait ends by cancellation, so its error is the normal
    // wake-up and is ignored.
    page->wake->expires_at(asio::steady_timer::time_point::max());
    co_await page->wake->async_wait(tuple_awaitable);
  }
  boost::system::error_code ignored;
  // Also ends the reader's pending read when a failed write ended the loop.
  beast::get_lowest_layer(*socket).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(*socket).socket().close(ignored);
}

}  // namespace serve
