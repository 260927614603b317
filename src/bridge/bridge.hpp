// The bridge between the interface's pages and the backend, shared by the desktop web view
// and the loopback host: each request is checked against the interface's permissions, then
// served by the framework's own commands (events, paths, the application's identity), by
// the host (windows, dialogs, restart), or by the command dispatcher. It also keeps the
// pages' event listeners and routes emitted events to them. Lives as long as its host.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/host.hpp"
#include "app/context.hpp"
#include "app/permissions.hpp"
#include "app/window_layout.hpp"

namespace bridge {

using Json = commands::Json;

// Who sent a request: the document (events go back to it), its window, and whether it
// is one of the application's own pages.
struct Caller {
  std::string page;
  std::string window;
  permissions::Content content = permissions::Content::remote;
};

// Names of the events a host sends about its windows, as the pages listen to them.
namespace window_event {
inline constexpr std::string_view destroyed = "velmor://destroyed";
inline constexpr std::string_view created = "velmor://window-created";
inline constexpr std::string_view focus = "velmor://focus";
inline constexpr std::string_view blur = "velmor://blur";
inline constexpr std::string_view close_requested = "velmor://close-requested";
inline constexpr std::string_view resized = "velmor://resize";
}  // namespace window_event

// A host of the interface: the desktop shell or the loopback host. It is the commands'
// Host, delivers messages to its pages and serves the window commands.
class AppHost : public commands::Host {
 public:
  explicit AppHost(context::AppContext context);
  ~AppHost() override;

  // Handles one request from a page. The answer arrives through `reply`, on any thread.
  void invoke(const Caller& caller, std::string name, Json args, commands::Reply reply);

  // Whether the page shown in window `label` itself hears `event` sent to that window.
  // Listeners of other windows that watch it do not count: they cannot answer for it.
  bool has_listener(std::string_view event, std::string_view label);

  // Forgets a page's listeners (it reloaded or went away).
  void forget_page(const std::string& page);

  void emit(std::string_view event, const Json& payload,
            std::optional<std::string_view> target = std::nullopt) override;
  std::expected<std::filesystem::path, std::string> folder(commands::Folder which) const override;
  std::string app_version() const override;

  const context::AppContext& app() const { return context_; }

  // What the platform draws around the page; by default controls floating over the page
  // at the configured position.
  std::optional<commands::WindowChrome> chrome() const override;

 protected:
  // Sends one message (a JSON text) to a page's script. Called on any thread.
  virtual void deliver(const std::string& page, std::string message) = 0;
  // Serves a plugin command the bridge does not serve itself. False: the host has none.
  virtual bool plugin(const Caller& caller, std::string_view command, const Json& args,
                      commands::Reply& reply) = 0;

 private:
  struct Listener {
    std::uint32_t id;
    std::string page;
    std::string window;
    std::string event;
    std::optional<std::string> target;
    std::uint32_t handler;
  };

  bool builtin(const Caller& caller, std::string_view command, const Json& args, commands::Reply& reply);
  std::expected<std::filesystem::path, std::string> directory(int kind) const;

  context::AppContext context_;
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint32_t next_listener_ = 1;
};

// Where a window may go: the application's own pages and, while developing, the
// development server. Everything else is another site.
bool is_app_address(std::string_view uri, std::string_view app_scheme, std::string_view dev_url);

// The address of one of the application's pages ("merge.html?x" ->
// "velmor://localhost/merge.html?x", or under the development server); none for anything that
// would leave the application (another scheme, another host).
std::optional<std::string> page_address(std::string_view url, std::string_view app_scheme, std::string_view dev_url);

// Why a window did not open.
inline constexpr std::string_view foreign_page_text = "a window can only show the application's own pages";
std::string window_exists_text(std::string_view label);

// The message a page receives for an event.
std::string event_message(std::string_view event, std::uint32_t id, std::uint32_t handler, const Json& payload);

}  // namespace bridge
