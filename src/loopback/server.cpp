#include "loopback/server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <expected>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/assets.hpp"
#include "app/registration.hpp"
#include "bridge/app_host.hpp"
#include "bridge/pages.hpp"

namespace serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using bridge::Json;
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

std::string random_token() {
  std::random_device device;
  std::string token;
  static constexpr char digits[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token.push_back(digits[device() % 16]);
  return token;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string url_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string query_value(std::string_view target, std::string_view key) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  auto query = target.substr(q + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == key) {
      try {
        return eq == std::string_view::npos ? std::string() : url_decode(pair.substr(eq + 1));
      } catch (...) {
        return {};
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

std::string cookie_value(std::string_view cookies, std::string_view key) {
  while (!cookies.empty()) {
    auto semi = cookies.find(';');
    auto pair = cookies.substr(0, semi);
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == key) return std::string(pair.substr(eq + 1));
    if (semi == std::string_view::npos) break;
    cookies.remove_prefix(semi + 1);
  }
  return {};
}

class LoopbackHost final : public bridge::AppHost {
 public:
  LoopbackHost(context::AppContext context, asio::io_context& io) : AppHost(std::move(context)), io_(io) {}

  // A browser shows no window controls over the page and no menu bar of the program.
  std::optional<commands::WindowChrome> chrome() const override { return commands::WindowChrome{0, 0, false}; }

  struct Page {
    std::string id;
    std::string label;
    std::deque<std::string> queue;
    std::unique_ptr<asio::steady_timer> wake;
  };

  // Everything below runs on the io thread.
  std::shared_ptr<Page> page(const std::string& id, const std::string& label) {
    auto& slot = pages_[id];
    if (!slot) {
      slot = std::make_shared<Page>();
      slot->id = id;
      slot->label = label;
      slot->wake = std::make_unique<asio::steady_timer>(io_);
      pending_.erase(label);
    }
    return slot;
  }

  void page_gone(const std::string& id) {
    auto found = pages_.find(id);
    if (found == pages_.end()) return;
    auto label = found->second->label;
    pages_.erase(found);
    forget_page(id);
    for (const auto& [other, page] : pages_)
      if (page->label == label) return;
    emit(bridge::window_event::destroyed, nullptr, label);
  }

  bool window_exists(const std::string& label) {
    auto now = std::chrono::steady_clock::now();
    std::erase_if(pending_, [&](const auto& entry) { return entry.second < now; });
    if (pending_.contains(label)) return true;
    for (const auto& [id, page] : pages_)
      if (page->label == label) return true;
    return false;
  }

  void push(const std::string& page_id, std::string message) {
    auto found = pages_.find(page_id);
    if (found == pages_.end()) return;
    found->second->queue.push_back(std::move(message));
    found->second->wake->cancel();
  }

  void to_window(const std::string& label, std::string_view action) {
    Json message{{"kind", "window"}, {"action", action}};
    for (const auto& [id, page] : pages_)
      if (page->label == label) push(id, message.dump());
  }

  std::expected<Json, std::string> create_window(const bridge::WindowOptions& options) override {
    const auto& label = options.label;
    if (label.empty()) return std::unexpected(std::string("a window needs a label"));
    if (window_exists(label)) return std::unexpected(bridge::window_exists_text(label));
    if (!bridge::page_address(options.url, "http", "")) return std::unexpected(std::string(bridge::foreign_page_text));
    // The page that asked opens the window itself (a browser page named by the label);
    // the label counts as taken until that page connects.
    pending_[label] = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    return Json{{"label", label}, {"open", true}};
  }

  std::vector<std::string> window_labels() override {
    std::vector<std::string> seen;
    for (const auto& [id, page] : pages_)
      if (std::ranges::find(seen, page->label) == seen.end()) seen.push_back(page->label);
    for (const auto& [label, until] : pending_)
      if (std::ranges::find(seen, label) == seen.end()) seen.push_back(label);
    return seen;
  }

  // A browser page closes or focuses itself; another window's page is asked to.
  std::expected<void, std::string> act_on_window(bridge::WindowAction action, const bridge::Caller& caller,
                                                 const std::string& label) override {
    if (label == caller.window) return {};
    switch (action) {
      case bridge::WindowAction::close: to_window(label, "close"); break;
      case bridge::WindowAction::focus:
      case bridge::WindowAction::unminimize: to_window(label, "focus"); break;
      case bridge::WindowAction::start_dragging:
      case bridge::WindowAction::toggle_maximize: break;
    }
    return {};
  }

  // Tests choose what the dialog "picks" through the environment.
  void choose_files(const bridge::FileDialog&, const std::string&, commands::Reply reply) override {
    const char* chosen = std::getenv("VELMOR_SERVE_DIALOG_ANSWER");
    reply.value(chosen && *chosen ? Json(chosen) : Json(nullptr));
  }

  // Nothing to start afresh behind a browser: the restart answers and does nothing.
  void restart(commands::Reply reply) override { reply.value(nullptr); }

 protected:
  void deliver(const std::string& page_id, std::string message) override {
    asio::post(io_, [this, page_id, message = std::move(message)]() mutable { push(page_id, std::move(message)); });
  }

 private:
  asio::io_context& io_;
  std::map<std::string, std::shared_ptr<Page>> pages_;
  std::map<std::string, std::chrono::steady_clock::time_point> pending_;
};

class Server {
 public:
  Server(asio::io_context& io, LoopbackHost& host, std::uint16_t port, std::string token)
      : io_(io), host_(host), port_(port), token_(std::move(token)) {}

  asio::awaitable<void> session(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      http::request_parser<http::string_body> parser;
      parser.body_limit(64 * 1024 * 1024);
      auto [read_error, read] = co_await http::async_read(stream, buffer, parser, tuple_awaitable);
      if (read_error) co_return;
      request = parser.release();

      auto target = std::string(request.target());
      auto path = std::string_view(target).substr(0, target.find('?'));
      std::string refusal = refuse(request);
      if (!refusal.empty()) {
        co_await write(stream, text_response(request, http::status::forbidden, refusal));
        co_return;
      }
      bool token_in_query = !query_value(target, "token").empty();

      if (path == "/__velmor/events" && request.method() == http::verb::get) {
        co_await events(std::move(stream), request, query_value(target, "page"), query_value(target, "window"));
        co_return;
      }
      http::response<http::string_body> response;
      if (path == "/__velmor/invoke" && request.method() == http::verb::post) {
        response = co_await invoke(request);
      } else if (request.method() == http::verb::get || request.method() == http::verb::head) {
        response = asset(request, target);
      } else {
        response = text_response(request, http::status::method_not_allowed, "method not allowed");
      }
      if (token_in_query)
        response.set(http::field::set_cookie, "velmor_token=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
      bool keep = response.keep_alive();
      if (!co_await write(stream, std::move(response))) co_return;
      if (!keep) co_return;
    }
  }

 private:
  // The reason to refuse a request, or nothing.
  std::string refuse(const http::request<http::string_body>& request) {
    auto port = std::to_string(port_);
    auto host = std::string(request[http::field::host]);
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) return "foreign host";
    auto origin = request[http::field::origin];
    if (!origin.empty() && origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port)
      return "foreign origin";
    auto target = std::string_view(request.target());
    std::string given = query_value(target, "token");
    if (given.empty()) given = std::string(request["x-velmor-token"]);
    if (given.empty()) given = cookie_value(request[http::field::cookie], "velmor_token");
    if (!same_secret(given, token_)) return "missing or wrong token";
    return {};
  }

  http::response<http::string_body> text_response(const http::request<http::string_body>& request,
                                                  http::status status, std::string body) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::move(body);
    response.keep_alive(false);
    response.prepare_payload();
    return response;
  }

  http::response<http::string_body> asset(const http::request<http::string_body>& request, std::string_view target) {
    auto served = assets::serve(target);
    if (!served) return text_response(request, http::status::internal_server_error, "the page is damaged");
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, served->mime);
    response.set(http::field::cache_control, "no-store");
    response.body() = request.method() == http::verb::head ? std::string() : std::move(served->bytes);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
  }

  asio::awaitable<http::response<http::string_body>> invoke(const http::request<http::string_body>& request) {
    Json body = Json::parse(request.body(), nullptr, false);
    if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string())
      co_return text_response(request, http::status::bad_request, "expected {page, window, cmd, args}");
    bridge::Caller caller;
    caller.page = body.value("page", std::string("main"));
    caller.window = body.value("window", std::string("main"));
    // The token and the origin checks above are what makes a page one of ours.
    caller.content = permissions::Content::local;
    host_.page(caller.page, caller.window);

    struct Waiter {
      asio::steady_timer timer;
      bool done = false;
      bool ok = false;
      std::string json;
    };
    auto waiter = std::make_shared<Waiter>(Waiter{asio::steady_timer(io_, asio::steady_timer::time_point::max()), false, false, {}});
    commands::Reply reply([waiter, &io = io_](bool ok, std::string json) {
      asio::post(io, [waiter, ok, json = std::move(json)]() mutable {
        waiter->done = true;
        waiter->ok = ok;
        waiter->json = std::move(json);
        waiter->timer.cancel();
      });
    });
    host_.invoke(caller, body["cmd"].get<std::string>(), body.value("args", Json::object()), std::move(reply));
    while (!waiter->done) co_await waiter->timer.async_wait(tuple_awaitable);

    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    response.body() = bridge::envelope(waiter->ok, waiter->json);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    co_return response;
  }

  asio::awaitable<void> events(beast::tcp_stream stream, const http::request<http::string_body>& request,
                               std::string page_id, std::string label) {
    if (page_id.empty()) co_return;
    if (label.empty()) label = "main";
    auto page = host_.page(page_id, label);
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: close\r\n\r\n: connected\n\n";
    auto socket = std::make_shared<tcp::socket>(stream.release_socket());
    auto closed = std::make_shared<bool>(false);
    // A page that goes away closes its stream: the read ends, and so does its window.
    asio::co_spawn(
        io_,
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
        std::string frame = "data: " + page->queue.front() + "\n\n";
        page->queue.pop_front();
        auto [error, n] = co_await asio::async_write(*socket, asio::buffer(frame), tuple_awaitable);
        if (error) *closed = true;
      }
      if (*closed) break;
      page->wake->expires_after(std::chrono::seconds(15));
      auto [wait_error] = co_await page->wake->async_wait(tuple_awaitable);
      if (!wait_error && page->queue.empty()) {
        static const std::string ping = ": ping\n\n";
        auto [error, n] = co_await asio::async_write(*socket, asio::buffer(ping), tuple_awaitable);
        if (error) break;
      }
    }
    boost::system::error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
    // A reload opens a new stream with a new page id; this one is gone for good.
    host_.page_gone(page_id);
  }

  asio::awaitable<bool> write(beast::tcp_stream& stream, http::response<http::string_body> response) {
    auto [error, n] = co_await http::async_write(stream, response, tuple_awaitable);
    co_return !error;
  }

  asio::io_context& io_;
  LoopbackHost& host_;
  std::uint16_t port_;
  std::string token_;
};

asio::awaitable<void> accept(tcp::acceptor& acceptor, Server& server) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(tuple_awaitable);
    if (error) continue;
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
