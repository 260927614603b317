// The application host behind the loopback server: browser pages are its windows, a page
// existing while its event stream (or socket) is open. It lives as long as the server; all
// but `deliver` runs on the io thread.
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "bridge/app_host.hpp"
#include "bridge/page_queue.hpp"

namespace boost::asio {
class io_context;
}

namespace serve {

class LoopbackHost final : public bridge::AppHost {
 public:
  LoopbackHost(context::AppContext context, boost::asio::io_context& io);

  // A browser shows no window controls over the page and no menu bar of the program.
  std::optional<commands::WindowChrome> chrome() const override { return commands::WindowChrome{0, 0, false}; }

  struct Page {
    std::string id;
    std::string label;
    bridge::PageQueue queue;  // bounded: a page that reads slowly loses old output lines
    std::unique_ptr<boost::asio::steady_timer> wake;
  };

  // The page of an event stream; a page exists only while its stream is open.
  std::shared_ptr<Page> page(const std::string& id, const std::string& label);

  // A page registered a listener, the one thing kept per page outside its stream. A page
  // whose stream never opens (a script that only calls, a page gone before it connected)
  // has its listeners forgotten after a while, so page ids that come and go leave nothing
  // behind.
  void listening(const std::string& id);

  void page_gone(const std::string& id);

  std::expected<bridge::Json, std::string> create_window(const bridge::WindowOptions& options) override;
  std::vector<std::string> window_labels() override;

  // A browser page closes or focuses itself; another window's page is asked to.
  std::expected<void, std::string> act_on_window(bridge::WindowAction action, const bridge::Caller& caller,
                                                 const std::string& label) override;

  // Tests choose what the dialog "picks" through the environment.
  void choose_files(const bridge::FileDialog&, const std::string&, commands::Reply reply) override;

  // Nothing to start afresh behind a browser: the restart answers and does nothing.
  void restart(commands::Reply reply) override { reply.value(nullptr); }

 protected:
  // From any thread. A run may print faster than the io thread takes its lines: they wait in
  // a bounded inbox per page, with one task posted to move them, rather than a task each.
  void deliver(const std::string& page_id, bridge::PageMessage message) override;

 private:
  bool window_exists(const std::string& label);
  void push(const std::string& page_id, bridge::PageMessage message);
  void to_window(const std::string& label, std::string_view action);
  void drain_inbox();

  std::mutex inbox_mutex_;
  std::map<std::string, bridge::PageQueue> inbox_;
  bool drain_posted_ = false;
  boost::asio::io_context& io_;
  std::map<std::string, std::shared_ptr<Page>> pages_;
  std::map<std::string, std::chrono::steady_clock::time_point> pending_;
  std::map<std::string, std::chrono::steady_clock::time_point> streamless_;
  static constexpr auto kStreamGrace = std::chrono::seconds(30);
};

}  // namespace serve
