// A host of the interface's pages, shared by the desktop window and the loopback host: each
// request is checked against the interface's permissions, then served by the table of
// `plugin:` commands (bridge/plugins) or by the command dispatcher. It keeps the pages' event
// listeners and routes emitted events to them; what only a host can do (its windows, file
// dialogs, a restart) it offers through the window services below. Lives as long as its host.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "app/permissions.hpp"
#include "bridge/messages.hpp"
#include "bridge/page_queue.hpp"
#include "commands/host.hpp"

namespace bridge {

// Who sent a request: the document (events go back to it), its window, and whether it
// is one of the application's own pages.
struct Caller {
  std::string page;
  std::string window;
  permissions::Content content = permissions::Content::remote;
};

// A new window as a page asks for it.
struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // a page of the application
  std::string title;
  double width = 800, height = 600;
  double min_width = 0, min_height = 0;
};

// What a page may do to a window.
enum class WindowAction { close, focus, unminimize, start_dragging, toggle_maximize };

// An open or save dialog as a page asks for it.
struct FileDialog {
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::string default_path;
  std::vector<Filter> filters;
};

// A page's wish to hear an event: in every window, or only the one labelled `target`.
struct Listener {
  std::uint32_t id = 0;
  std::string page;
  std::string window;
  std::string event;
  std::optional<std::string> target;
  std::uint32_t handler = 0;
};

class AppHost : public commands::Host {
 public:
  explicit AppHost(context::AppContext context);
  ~AppHost() override;

  // Handles one request from a page. The answer arrives through `reply`, on any thread.
  void invoke(const Caller& caller, std::string name, Json args, commands::Reply reply);

  // The most listeners one page holds at once: every emit is delivered once per listener.
  static constexpr std::size_t kMaxListenersPerPage = 128;

  // Keeps a listener; answers its id, or the refusal when its page holds the most it may.
  std::expected<std::uint32_t, std::string> listen(Listener listener);
  void unlisten(std::uint32_t id);

  // Whether the page shown in window `label` itself hears `event` sent to that window.
  // Listeners of other windows that watch it do not count: they cannot answer for it.
  bool has_listener(std::string_view event, std::string_view label);

  // Forgets a page's listeners (it reloaded or went away).
  virtual void forget_page(const std::string& page);

  void emit(std::string_view event, const Json& payload,
            std::optional<std::string_view> target = std::nullopt) override;
  std::expected<std::filesystem::path, std::string> folder(commands::Folder which) const override;
  std::string app_version() const override;
  std::string site_base() const override;

  const context::AppContext& app() const { return context_; }

  // What the platform draws around the page; by default controls floating over the page
  // at the configured position.
  std::optional<commands::WindowChrome> chrome() const override;

  // The window services behind the table of `plugin:` commands. `label` is the window the
  // request names, or the caller's own.
  // Opens a window; answers the value the page receives.
  virtual std::expected<Json, std::string> create_window(const WindowOptions& options) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual std::expected<void, std::string> act_on_window(WindowAction action, const Caller& caller,
                                                         const std::string& label) = 0;
  // Answers the chosen path (or paths), or null when the user cancelled.
  virtual void choose_files(const FileDialog& dialog, const std::string& label, commands::Reply reply) = 0;
  // Answers, then starts the program afresh (where the host can).
  virtual void restart(commands::Reply reply) = 0;

 protected:
  // Sends one message (a JSON text) to a page's script. Called on any thread. What a host
  // holds for a page that has not taken it yet stays within a PageQueue's bound.
  virtual void deliver(const std::string& page, PageMessage message) = 0;

  // A page began to listen (on the thread that registered it): a host that held events for
  // it can send them now.
  virtual void listened(const Listener&) {}

 private:
  context::AppContext context_;
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint32_t next_listener_ = 1;
};

}  // namespace bridge
