// The desktop host on GTK 3 and WebKitGTK: the bridge's host for windows that each show one
// of the application's pages in a web view. Requests arrive through each window's message
// handler, events leave by evaluating script in the page, and the window services (windows,
// file dialogs, restart) act on GTK. Every GTK and WebKit call happens on the main thread;
// answers from other threads are posted to it. Lives until the process ends.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/app_host.hpp"
#include "desktop/windows.hpp"

typedef struct _GtkWindow GtkWindow;

namespace desktop {

class DesktopHost final : public bridge::AppHost {
 public:
  DesktopHost(context::AppContext context, Settings settings);
  ~DesktopHost() override;

  // Creates and shows a window; fails for a taken label or an address not ours.
  std::expected<void, std::string> open_window(const WindowSpec& spec);

  // Runs the main loop until the last window has gone.
  void run_loop();

  // The web view and the GTK window of the window labelled `label`, or null: for driving a
  // window from outside, as the desktop test does.
  WebKitWebView* web_view(std::string_view label);
  GtkWindow* gtk_window(std::string_view label);

  std::optional<commands::WindowChrome> chrome() const override;
  bool toggle_devtools(std::string_view window_label) override;

  std::expected<bridge::Json, std::string> create_window(const bridge::WindowOptions& options) override;
  std::vector<std::string> window_labels() override;
  std::expected<void, std::string> act_on_window(bridge::WindowAction action, const bridge::Caller& caller,
                                                 const std::string& label) override;
  void choose_files(const bridge::FileDialog& dialog, const std::string& label, commands::Reply reply) override;
  void restart(commands::Reply reply) override;

  // Also drops what is still held for the page.
  void forget_page(const std::string& page) override;

  // Sends the page its next batch of waiting messages, if any (main thread).
  void send_next(const std::string& page);

 protected:
  void deliver(const std::string& page, bridge::PageMessage message) override;
  void listened(const bridge::Listener& listener) override;

 private:
  std::unique_ptr<Windows> windows_;
  // One batch on its way to each page at a time: a page that is slow to run them keeps the
  // host at its queue's bound instead of piling scripts up for it.
  bridge::Outbox outbox_;
};

}  // namespace desktop
