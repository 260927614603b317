/*
 * Serves one page's events over a plain HTTP connection. The main coroutine sends the head, then
 * drains the page's queue into `data:` frames, while a second coroutine only reads, to notice the
 * connection ending. They share the socket, the `closed` flag and the page's `wake` timer, whose
 * cancellation ends the writer's wait early.
 */
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "loopback/streams.hpp"

namespace serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);
}  // namespace

asio::awaitable<void> event_stream(asio::io_context& io, LoopbackHost& host, beast::tcp_stream stream,
                                   std::string page_id, std::string label, std::function<void()>& close) {
  if (label.empty()) label = "main";
  auto page = host.page(page_id, label);
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "Connection: close\r\n\r\n: connected\n\n";
  auto socket = std::make_shared<tcp::socket>(stream.release_socket());
  // Closing the socket fails the pending read, which sets `closed` and wakes the writer; the
  // shared pointer keeps the socket object alive for whoever holds this function.
  close = [socket] {
    boost::system::error_code ignored;
    socket->close(ignored);
  };
  auto closed = std::make_shared<bool>(false);
  // A page that goes away closes its stream: the read ends, and so does its window.
  asio::co_spawn(
      io,
      [socket, closed, page]() -> asio::awaitable<void> {
        char scratch[256];
        for (;;) {
          auto [error, n] = co_await socket->async_read_some(asio::buffer(scratch), tuple_awaitable);
          if (error) break;
        }
        *closed = true;
        page->wake->cancel();
      },
      asio::detached);
  auto [head_error, written] = co_await asio::async_write(*socket, asio::buffer(head), tuple_awaitable);
  while (!head_error && !*closed) {
    while (!page->queue.empty() && !*closed) {
      std::string frame = "data: " + page->queue.take(1).front() + "\n\n";
      auto [error, n] = co_await asio::async_write(*socket, asio::buffer(frame), tuple_awaitable);
      if (error) *closed = true;
    }
    // A cancel that came during a write found no wait to end, so without this check the writer
    // would sleep on a closed stream.
    if (*closed) break;
    page->wake->expires_after(std::chrono::seconds(15));
    auto [wait_error] = co_await page->wake->async_wait(tuple_awaitable);
    // A cancelled wait reports an error and goes back to the queue: a message at second 4 is sent
    // then, and a new 15 seconds begins. Only a full, quiet wait sends a ping.
    if (!wait_error && page->queue.empty()) {
      static const std::string ping = ": ping\n\n";
      auto [error, n] = co_await asio::async_write(*socket, asio::buffer(ping), tuple_awaitable);
      if (error) break;
    }
  }
  boost::system::error_code ignored;
  socket->shutdown(tcp::socket::shutdown_both, ignored);
  socket->close(ignored);
}

}  // namespace serve
