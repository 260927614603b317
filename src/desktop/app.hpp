// The desktop host on GTK 3 and WebKitGTK: windows by label, each with a web view on the
// application's own pages (served from the embedded files under the "velmor" scheme), one
// persistent website-data store shared by every window, the bridge to the backend through
// a script-message handler that replies, and events delivered by evaluating script. Every
// GTK and WebKit call happens on the main thread; answers from other threads are posted
// to the main context. Lives until the process ends.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "bridge/bridge.hpp"
#include "shell/theme.hpp"

namespace platform {

// The application's scheme: pages are "velmor://localhost/index.html".
inline constexpr std::string_view app_scheme = "velmor";

struct Settings {
  std::string dev_url;         // non-empty: pages come from the development server
  bool smoke_test = false;     // load the main page, make one round trip, exit
  bool web_console = false;    // the pages' console messages go to stdout (VELMOR_WEB_CONSOLE=1)
  std::string smoke_conflict;  // smoke test: a repository whose "f.txt" is in conflict
};

// What a new window looks like.
struct WindowSpec {
  std::string label;
  std::string url = "index.html";  // a page of the application
  std::string title;
  double width = 800, height = 600;
  double min_width = 0, min_height = 0;
  std::optional<theme::Rgba> background;
  bool fit_to_screen = false;
};

class DesktopHost final : public bridge::AppHost {
 public:
  DesktopHost(context::AppContext context, Settings settings);
  ~DesktopHost() override;

  // Creates and shows a window; fails for a taken label or an address not ours.
  std::expected<void, std::string> open_window(const WindowSpec& spec);

  // Runs the main loop until the last window has gone. Answers the exit status.
  int run_loop();

  std::optional<commands::WindowChrome> chrome() const override;
  // The menu installer says when the windows carry a menu bar.
  void set_menu_bar(bool present) { menu_bar_ = present; }
  bool toggle_devtools(std::string_view window_label) override;

  struct Impl;

 protected:
  void deliver(const std::string& page, std::string message) override;
  bool plugin(const bridge::Caller& caller, std::string_view command, const bridge::Json& args,
              commands::Reply& reply) override;

 private:
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> menu_bar_ = false;
};

// The program's arguments, for a restart in place.
void remember_arguments(char** argv);

// Whether a window label may be used: letters, digits, '-', '/', ':' and '_'.
bool valid_label(std::string_view label);

}  // namespace platform
