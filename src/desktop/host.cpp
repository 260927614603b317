/*
 * Carries out the bridge's requests on GTK windows and WebKit views, looking windows up by label
 * in one shared set. Messages to a page take a longer path: they are queued in the outbox, then
 * the main thread joins a batch into one script and evaluates it. The end of that script starts
 * the next batch, so sending goes on by itself until the outbox gives nothing more or the view is
 * gone.
 */
#include "desktop/host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/automation.hpp"
#include "desktop/dialogs.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/menu_bar.hpp"
#include "desktop/requests.hpp"
#include "desktop/restart.hpp"
#include "desktop/scheme.hpp"

namespace desktop {
namespace {

// The most one script carries to a page at once.
constexpr std::size_t kBatchBytes = 1 << 20;

// Drops the error text: a folder that cannot be found reaches the web context as no folder at all.
std::optional<std::filesystem::path> known(std::expected<std::filesystem::path, std::string> folder) {
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

}  // namespace

// The order matters. The request handler uses the window set, which exists only after the last
// statement, so no request may be served before then. The automation setting is read before the
// settings are moved away.
DesktopHost::DesktopHost(context::AppContext context, Settings settings) : AppHost(std::move(context)) {
  WebKitWebContext* web = make_web_context(known(folder(commands::Folder::data)), known(folder(commands::Folder::cache)),
                                           [this](WebKitURISchemeRequest* request) { answer_posted(*windows_, request); });
  if (settings.automation) allow_automation(web, *this);
  windows_ = std::make_unique<Windows>(*this, std::move(settings), web);
}

DesktopHost::~DesktopHost() = default;

std::expected<void, std::string> DesktopHost::open_window(const WindowSpec& spec) { return windows_->open(spec); }

void DesktopHost::run_loop() { gtk_main(); }

WebKitWebView* DesktopHost::web_view(std::string_view label) {
  auto* window = windows_->find(label);
  return window ? window->view : nullptr;
}

GtkWindow* DesktopHost::gtk_window(std::string_view label) {
  auto* window = windows_->find(label);
  return window ? GTK_WINDOW(window->window) : nullptr;
}

std::optional<commands::WindowChrome> DesktopHost::chrome() const {
  // The window keeps its native title bar: its controls are drawn outside the page, so the
  // page leaves no room for them. Where the menu bar is in the window it runs the shortcuts;
  // without it, the interface runs them itself.
  auto menu = std::dynamic_pointer_cast<MenuBar>(state<shell::NativeMenu>(shell::native_menu_state));
  // A missing menu, or one that is not a MenuBar, casts to null and reports false, just as one
  // that is not installed does.
  return commands::WindowChrome{0, 0, menu && menu->installed()};
}

bool DesktopHost::toggle_devtools(std::string_view label) {
  auto* window = windows_->find(label);
  if (!window) return false;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->view);
  // The window's own flag decides the direction, so it must change together with each show or
  // close.
  if (window->inspector_open) {
    webkit_web_inspector_close(inspector);
    window->inspector_open = false;
  } else {
    webkit_web_inspector_show(inspector);
    window->inspector_open = true;
  }
  return true;
}

std::expected<bridge::Json, std::string> DesktopHost::create_window(const bridge::WindowOptions& options) {
  // Only the page's options are filled in; the other fields of the spec keep their defaults.
  // Success is answered with JSON null.
  WindowSpec spec;
  spec.window = options;
  auto opened = windows_->open(spec);
  if (!opened) return std::unexpected(opened.error());
  return nullptr;
}

std::vector<std::string> DesktopHost::window_labels() { return windows_->labels(); }

std::expected<void, std::string> DesktopHost::act_on_window(bridge::WindowAction action, const bridge::Caller&,
                                                            const std::string& label) {
  auto* window = windows_->find(label);
  if (!window) return std::unexpected(std::string("window not found"));
  GtkWindow* gtk = GTK_WINDOW(window->window);
  switch (action) {
    case bridge::WindowAction::close:
      // After the answer is on its way: the page goes with the window.
      g_idle_add([](gpointer w) -> gboolean { gtk_widget_destroy(GTK_WIDGET(w)); return G_SOURCE_REMOVE; },
                 window->window);
      break;
    case bridge::WindowAction::focus:
      // Shows the window first, so that a hidden one is also brought up.
      gtk_widget_show(window->window);
      gtk_window_present(gtk);
      break;
    case bridge::WindowAction::unminimize: gtk_window_deiconify(gtk); break;
    case bridge::WindowAction::start_dragging: {
      GdkDisplay* display = gtk_widget_get_display(window->window);
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      int x = 0, y = 0;
      // The request carries no GDK event, so the pointer's present screen position stands in for
      // the event's coordinates, with button 1 and the current time.
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(gtk, 1, x, y, GDK_CURRENT_TIME);
      break;
    }
    case bridge::WindowAction::toggle_maximize:
      if (gtk_window_is_maximized(gtk)) gtk_window_unmaximize(gtk);
      else gtk_window_maximize(gtk);
      break;
  }
  return {};
}

// An unknown label gives a null parent, and the dialog then opens without belonging to a window.
void DesktopHost::choose_files(const bridge::FileDialog& dialog, const std::string& label, commands::Reply reply) {
  show_file_dialog(gtk_window(label), dialog, std::move(reply));
}

void DesktopHost::restart(commands::Reply reply) {
  // Answers before restarting; the other way round the caller could be left without a reply.
  reply.value(nullptr);
  restart_in_place();
}

// A send is posted only when the outbox asks for one by returning true. The page label is copied
// into the task, which may run after this call has returned.
void DesktopHost::deliver(const std::string& page, bridge::PageMessage message) {
  if (!outbox_.push(page, std::move(message))) return;
  on_main_thread([this, page] { send_next(page); });
}

void DesktopHost::forget_page(const std::string& page) {
  AppHost::forget_page(page);
  outbox_.forget(page);
}

void DesktopHost::send_next(const std::string& page) {
  auto* view = web_view(page);
  // With no view left nothing can take the messages, so the queue is dropped rather than kept.
  if (!view) {
    outbox_.forget(page);
    return;
  }
  const auto batch = outbox_.next(page, kBatchBytes);
  if (batch.empty()) return;
  std::string script;
  for (const std::string& message : batch) {
    // Each message becomes a statement of its own, placed in the script as a JavaScript
    // expression. In a page that has not defined the receiver, the guard skips the call instead of
    // throwing, which would stop the statements after it.
    script += "window.__velmor_receive && window.__velmor_receive(" + message + ");";
  }
  struct Sent {
    DesktopHost* host;
    std::string page;
  };
  // The next batch goes when the page has run this one (or the view has gone).
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        GError* error = nullptr;
        // Success and failure both lead to the next send. A script error is freed and ignored, so
        // one failing batch does not stall those behind it.
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        sent->host->send_next(sent->page);
      },
      new Sent{this, page});
}

void DesktopHost::listened(const bridge::Listener& listener) {
  if (listener.event != MenuBar::event) return;
  // The menu is looked up inside the task, on the main thread, so it is the one present when the
  // task runs. Only the window label is copied, as the listener is just a reference.
  on_main_thread([this, window = listener.window] {
    auto menu = std::dynamic_pointer_cast<MenuBar>(state<shell::NativeMenu>(shell::native_menu_state));
    if (menu) menu->page_listens(window);
  });
}

}  // namespace desktop
