// The two ways a page hears its messages from the loopback server, each for as long as the
// page is open: an event stream over plain HTTP, or a WebSocket. Both run on the io thread,
// take the page's window from `host` and end when the page goes away or `close` is called.
#pragma once

#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "loopback/host.hpp"

namespace serve {

// Sends the page's messages as server-sent events on `stream`, with a comment every 15 s of
// quiet. `close` is set to what closes the connection.
boost::asio::awaitable<void> event_stream(boost::asio::io_context& io, LoopbackHost& host, boost::beast::tcp_stream stream,
                                          std::string page_id, std::string label, std::function<void()>& close);

// Accepts `request`, a WebSocket upgrade, and sends the page's messages as text frames. A
// browser holds at most six HTTP connections per host, and an event stream keeps one for
// ever: a seventh page would never load. Sockets are not counted against that limit.
boost::asio::awaitable<void> socket_stream(boost::asio::io_context& io, LoopbackHost& host, boost::beast::tcp_stream stream,
                                           boost::beast::http::request<boost::beast::http::string_body> request,
                                           std::string page_id, std::string label, std::function<void()>& close);

}  // namespace serve
