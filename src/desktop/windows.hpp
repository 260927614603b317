// The desktop program's windows, by label: each a GTK window holding one web view on a page
// of the application, with the script-message handler that carries its page's requests to
// the bridge, and the window events it sends (a close request goes through the page first;
// destruction reaches every listener). The last window gone ends the main loop. Main thread
// only; the set lives as long as its host.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/app_host.hpp"
#include "shell/theme.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace desktop {

struct Settings {
  std::string dev_url;       // non-empty: pages come from the development server
  bool web_console = false;  // the pages' console messages go to stdout
  bool automation = false;   // a WebDriver server started the program to drive its windows
  // Under automation only: a file of script that every page runs before its own, read again
  // at each page's start (the driver's preparations, as a browser's init scripts are).
  std::string automation_script;
};

// A window as the program opens it.
struct WindowSpec {
  bridge::WindowOptions window;
  std::optional<theme::Rgba> background;
  bool fit_to_screen = false;
};

class Windows;

struct Window {
  Windows* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool inspector_open = false;
  std::int64_t close_requested_at = 0;  // the last close request handed to the page
  bool close_taken = false;             // the page has run that request's handlers
  bool first_load_read = false;         // its first page's early reads began with the window
};

class Windows {
 public:
  Windows(bridge::AppHost& host, Settings settings, WebKitWebContext* context);

  // Creates and shows a window; fails for a bad or taken label or an address not ours.
  std::expected<void, std::string> open(const WindowSpec& spec);

  Window* find(std::string_view label);
  // The window showing `view`, or null.
  Window* showing(WebKitWebView* view);
  std::vector<std::string> labels() const;

  // Whether `uri` is one of the application's own pages.
  bool is_ours(const char* uri) const;

  bridge::AppHost& host() { return host_; }
  const Settings& settings() const { return settings_; }

  // A window's GTK window is being destroyed: forgets it and tells the pages.
  void forget(const std::string& label);

 private:
  bridge::AppHost& host_;
  Settings settings_;
  WebKitWebContext* context_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
};

}  // namespace desktop
