#include "desktop/windows.hpp"

#include <utility>

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include "app/early_merge_view.hpp"
#include "app/early_snapshot.hpp"
#include "app/window_layout.hpp"
#include "base/files.hpp"
#include "bridge/pages.hpp"
#include "desktop/appearance.hpp"
#include "desktop/requests.hpp"
#include "desktop/scheme.hpp"

namespace desktop {
namespace {

// Whether a window label may be used: letters, digits, '-', '/', ':' and '_'.
bool valid_label(std::string_view label) {
  if (label.empty()) return false;
  for (char c : label)
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

// Where a window may go.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view address = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (window->owner->is_ours(uri) || address == "about:blank" || address == "about:srcdoc"))
    return FALSE;  // the default: go
  // Never away from the application: a link to the web opens in the browser instead.
  webkit_policy_decision_ignore(decision);
  if ((address.starts_with("https://") || address.starts_with("http://")) &&
      webkit_navigation_action_is_user_gesture(action)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri, GDK_CURRENT_TIME, nullptr);
  } else {
    spdlog::info("refused to leave the application for {}", address);
  }
  return TRUE;
}

void add_script(WebKitUserContentManager* content, const std::string& text) {
  WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// What every page of the window runs first: its label, and under automation the driver's script.
void install_scripts(Window* window) {
  webkit_user_content_manager_remove_all_scripts(window->content);
  bridge::Json label = window->label;
  add_script(window->content,
             "window.__VELMOR_LABEL__ = " + label.dump(-1, ' ', false, bridge::Json::error_handler_t::replace) + ";");
  const std::string& driver = window->owner->settings().automation_script;
  if (!window->owner->settings().automation || driver.empty()) return;
  if (auto text = files::read_file(driver)) add_script(window->content, *text);
}

// Starts reading the view of the file a merge page names in its address
// ("merge.html?root=…&path=…"), when the page is one of ours.
void start_early_merge_view(Window* window, const char* uri) {
  if (!uri || !window->owner->is_ours(uri)) return;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return;
  const char* query = g_uri_get_query(parsed);
  GHashTable* params = query ? g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr) : nullptr;
  const char* path = g_uri_get_path(parsed);
  if (params && path && std::string_view(path).ends_with("/merge.html")) {
    const auto* root = static_cast<const char*>(g_hash_table_lookup(params, "root"));
    const auto* file = static_cast<const char*>(g_hash_table_lookup(params, "path"));
    if (root && file) app::early_merge_view::start(window->owner->host(), root, file);
  }
  if (params) g_hash_table_unref(params);
  g_uri_unref(parsed);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  // A new document: the old one's listeners are gone with it.
  if (event == WEBKIT_LOAD_STARTED) {
    // the driver may have changed its script since the last page
    if (!window->owner->settings().automation_script.empty()) install_scripts(window);
    window->owner->host().forget_page(window->label);
    window->close_requested_at = 0;  // a new page answers for itself
    // The main window's repository is read while its page loads, for the page to take.
    if (window->label == "main") app::early_snapshot::start(window->owner->host());
    // A merge page's view of its file likewise, unless it began with the window.
    if (!std::exchange(window->first_load_read, false))
      start_early_merge_view(window, webkit_web_view_get_uri(window->view));
  }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  spdlog::warn("the web view's process ended ({}); reloading", static_cast<int>(reason));
  webkit_web_view_reload(view);
}

struct TakenProbe {
  Windows* windows;
  std::string label;
  gint64 requested_at;
};

void on_close_taken(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<TakenProbe> probe(static_cast<TakenProbe*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  if (!value) return;  // the page went away or could not run it
  // The window may have gone, or another one may carry the label by now.
  auto* window = probe->windows->find(probe->label);
  if (window && window->view == WEBKIT_WEB_VIEW(view) && window->close_requested_at == probe->requested_at)
    window->close_taken = true;
}

// A page that listens for the close request decides itself (it may ask first, and keep
// the window). A page that has not taken the last request (hung, or busy) cannot keep its
// window: a request a second or more after the untaken one closes it. Requests that come
// quicker (a double click) are dropped, so they cannot bypass the page's question.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  auto& host = window->owner->host();
  if (!host.has_listener(bridge::window_event::close_requested, window->label)) return FALSE;
  gint64 now = g_get_monotonic_time();
  if (window->close_requested_at && !window->close_taken)
    return now - window->close_requested_at >= G_USEC_PER_SEC ? FALSE : TRUE;
  window->close_requested_at = now;
  window->close_taken = false;
  host.emit(bridge::window_event::close_requested, nullptr, window->label);
  // The page runs scripts in order: once this one has run, so have the event's handlers.
  webkit_web_view_evaluate_javascript(window->view, "0", -1, nullptr, nullptr, nullptr, on_close_taken,
                                      new TakenProbe{window->owner, window->label, now});
  return TRUE;
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto* window = static_cast<Window*>(data);
  // The web view and the window outlive this handler a little (GTK tears the children
  // down afterwards): nothing may reach the record freed below.
  g_signal_handlers_disconnect_by_data(window->content, window);
  g_signal_handlers_disconnect_by_data(window->view, window);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_inspector(window->view), window);
  g_signal_handlers_disconnect_by_data(widget, window);
  g_object_unref(window->content);
  window->owner->forget(std::string(window->label));  // frees `window`
}

// Puts the window somewhere it can be seen, at a size that fits the screen it opens on.
void fit(Window* window) {
  gtk_widget_realize(window->window);
  GdkDisplay* display = gtk_widget_get_display(window->window);
  GdkWindow* gdk_window = gtk_widget_get_window(window->window);
  GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return;
  GdkRectangle area;  // in logical pixels already
  gdk_monitor_get_geometry(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window->window), &width, &height);
  window_layout::Size size{static_cast<double>(width), static_cast<double>(height)};
  if (auto target =
          window_layout::fitted_size(size, {static_cast<double>(area.width), static_cast<double>(area.height)})) {
    size = *target;
    gtk_window_resize(GTK_WINDOW(window->window), static_cast<int>(size.width), static_cast<int>(size.height));
  }
  gtk_window_move(GTK_WINDOW(window->window), area.x + static_cast<int>((area.width - size.width) / 2),
                  area.y + static_cast<int>((area.height - size.height) / 2));
}

void paint_background(Window* window, const theme::Rgba& colour) {
  GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
  webkit_web_view_set_background_color(window->view, &rgba);
  follow_appearance(window->window);
}

}  // namespace

Windows::Windows(bridge::AppHost& host, Settings settings, WebKitWebContext* context)
    : host_(host), settings_(std::move(settings)), context_(context) {}

Window* Windows::find(std::string_view label) {
  auto found = windows_.find(std::string(label));
  return found == windows_.end() ? nullptr : found->second.get();
}

Window* Windows::showing(WebKitWebView* view) {
  if (!view) return nullptr;
  for (auto& [label, window] : windows_)
    if (window->view == view) return window.get();
  return nullptr;
}

std::vector<std::string> Windows::labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

bool Windows::is_ours(const char* uri) const {
  return uri && bridge::is_app_address(uri, app_scheme, settings_.dev_url);
}

void Windows::forget(const std::string& label) {
  windows_.erase(label);
  host_.forget_page(label);
  host_.emit(bridge::window_event::destroyed, nullptr, label);
  if (windows_.empty()) gtk_main_quit();
}

std::expected<void, std::string> Windows::open(const WindowSpec& spec) {
  const auto& options = spec.window;
  if (!valid_label(options.label)) return std::unexpected("a window label may hold only a-z, A-Z, 0-9, - / : and _");
  if (find(options.label)) return std::unexpected(bridge::window_exists_text(options.label));
  auto address = bridge::page_address(options.url, app_scheme, settings_.dev_url);
  if (!address) return std::unexpected(std::string(bridge::foreign_page_text));

  auto window = std::make_unique<Window>();
  window->owner = this;
  window->label = options.label;
  window->content = webkit_user_content_manager_new();
  install_scripts(window.get());
  handle_requests(window.get());

  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                              window->content, "is-controlled-by-automation",
                                              settings_.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* view_settings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_enable_developer_extras(view_settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(view_settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(view_settings, FALSE);
  if (settings_.web_console) webkit_settings_set_enable_write_console_messages_to_stdout(view_settings, TRUE);

  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window->window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window->window), static_cast<int>(options.width),
                              static_cast<int>(options.height));
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(options.min_width);
    hints.min_height = static_cast<int>(options.min_height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.background) paint_background(window.get(), *spec.background);
  // A column: the main window's menu bar goes above the page.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(column), GTK_WIDGET(window->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window->window), column);

  g_signal_connect(webkit_web_view_get_inspector(window->view), "closed",
                   G_CALLBACK(+[](WebKitWebInspector*, gpointer data) {
                     static_cast<Window*>(data)->inspector_open = false;
                   }),
                   window.get());
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window.get());
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window.get());
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(window->window, "delete-event", G_CALLBACK(on_delete), window.get());
  g_signal_connect(window->window, "destroy", G_CALLBACK(on_destroy), window.get());

  auto* raw = window.get();
  windows_.emplace(options.label, std::move(window));
  if (spec.fit_to_screen) fit(raw);
  webkit_web_view_load_uri(raw->view, address->c_str());
  // A merge window's view is read while its web process starts, which takes longer than the
  // read: begun at the page's load, the answer came after the page's modules had taken its
  // main thread, and waited for them.
  start_early_merge_view(raw, address->c_str());
  raw->first_load_read = true;
  gtk_widget_show_all(raw->window);
  return {};
}

}  // namespace desktop
