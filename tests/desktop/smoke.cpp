// The desktop program's start-up and windows, driven from outside under a virtual display:
// the embedded main page answers a request over the bridge; a second window opens by label
// (a merge window on a real conflict, which must show it); closing that window as the window
// manager does (delete-event) goes through its page, and its destruction reaches the main
// page as an event; a command outside the permissions is refused; the main window carries the
// GTK menu bar, the page is told so, and a click on one of its items reaches the page as a
// `menu` event.
//
// usage: desktop_smoke [<repository whose f.txt is in conflict>]
// Prints "smoke test: {…}" with what the main page saw; exits 0 when every check held.
// VELMOR_SMOKE_SNAPSHOT=<file.png> also writes what the main window shows.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/early_merge_view.hpp"
#include "desktop/menu_bar.hpp"
#include "desktop/start.hpp"

namespace {

using Json = bridge::Json;

constexpr std::string_view merge_label = "merge-smoke";

struct Smoke {
  desktop::DesktopHost* host = nullptr;
  std::string conflict;  // empty: the merge window shows a page with nothing to merge
  bool started = false;
  bool merge_shown = false;  // the merge window showed its conflict
  bool merge_asking = false;
  bool menu_bar_found = false;
  bool menu_clicked = false;
  bool menu_asking = false;
  int status = 1;
};

std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Writes what the main web view shows to a PNG file, then ends the loop.
void snapshot(Smoke* smoke, const char* path) {
  auto* view = smoke->host->web_view("main");
  if (!view) return gtk_main_quit();
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (surface) {
          cairo_surface_write_to_png(surface, static_cast<const char*>(data));
          cairo_surface_destroy(surface);
        }
        g_free(data);
        gtk_main_quit();
      },
      g_strdup(path));
}

// The main page's report, checked against what the host and this driver saw.
void judge(Smoke* smoke, Json report) {
  bool ok = report.is_object() && report["answer"].is_object() && report["answer"].value("ok", false) &&
            report["answer"]["value"] == smoke->host->app_version() && report["label"] == "main" &&
            report.value("mounted", false) && report.value("destroyed", false) &&
            report.value("closeRequested", false) && (smoke->conflict.empty() || smoke->merge_shown) &&
            report["labels"]["value"] == Json::array({"main", merge_label}) &&
            report["refused"]["error"] == "Command plugin:process|exit not allowed by ACL" &&
            smoke->menu_bar_found && report.value("menu", false) && report["chrome"]["value"]["menuBar"] == true;
  if (!smoke->menu_bar_found) std::fprintf(stderr, "smoke test: the main window has no menu bar\n");
  if (!smoke->conflict.empty() && !smoke->merge_shown)
    std::fprintf(stderr, "smoke test: the merge window did not show its conflict\n");
  // The merge window's view is read once, from the window's making, and its page takes that
  // read: a second read begun by the page's load would drop the first and make the page wait.
  if (!smoke->conflict.empty()) {
    const std::size_t begun = app::early_merge_view::begun(*smoke->host);
    const std::size_t taken = app::early_merge_view::taken(*smoke->host);
    if (begun != 1 || taken != 1) {
      std::fprintf(stderr, "smoke test: %zu early reads of the merge view began and %zu were taken, not one and one\n",
                   begun, taken);
      ok = false;
    }
  }
  smoke->status = ok ? 0 : 1;
}

void on_report(GObject* view, GAsyncResult* result, gpointer data) {
  auto* smoke = static_cast<Smoke*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::fprintf(stderr, "smoke test: the page did not answer: %s\n", error ? error->message : "?");
    if (error) g_error_free(error);
    smoke->status = 1;
  } else {
    char* text = jsc_value_to_string(value);
    std::printf("smoke test: %s\n", text);
    judge(smoke, Json::parse(text ? text : "", nullptr, false));
    g_free(text);
    g_object_unref(value);
  }
  std::fflush(stdout);
  if (const char* path = std::getenv("VELMOR_SMOKE_SNAPSHOT"); path && *path) return snapshot(smoke, path);
  gtk_main_quit();
}

// Once the merge window's page listens for close requests (and shows its conflict, when it
// has one), closes the window the way the window manager does, so the request goes through
// the page.
gboolean close_merge_window(gpointer data) {
  auto* smoke = static_cast<Smoke*>(data);
  auto* merge = smoke->host->web_view(merge_label);
  if (!merge || !smoke->host->has_listener(bridge::window_event::close_requested, merge_label))
    return G_SOURCE_CONTINUE;
  if (!smoke->conflict.empty() && !smoke->merge_shown) {
    if (smoke->merge_asking) return G_SOURCE_CONTINUE;
    smoke->merge_asking = true;
    webkit_web_view_evaluate_javascript(
        merge, "document.body.innerText.includes('0 of 1 resolved')", -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* smoke = static_cast<Smoke*>(data);
          smoke->merge_asking = false;
          JSCValue* shown = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          if (!shown) return;
          if (jsc_value_to_boolean(shown)) smoke->merge_shown = true;
          g_object_unref(shown);
        },
        smoke);
    return G_SOURCE_CONTINUE;
  }
  gtk_window_close(smoke->host->gtk_window(merge_label));
  return G_SOURCE_REMOVE;
}

// The menu bar's item for `id`, searched through every submenu of the main window's bar.
GtkWidget* menu_item(GtkWidget* bar, std::string_view id) {
  GtkWidget* found = nullptr;
  GList* titles = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* t = titles; t && !found; t = t->next) {
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data));
    if (!submenu) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(submenu));
    for (GList* i = items; i && !found; i = i->next) {
      auto* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(i->data), desktop::MenuBar::id_key));
      if (item_id && id == item_id) found = GTK_WIDGET(i->data);
    }
    g_list_free(items);
  }
  g_list_free(titles);
  return found;
}

// Once the main page listens for menu events, finds the menu bar above the page and clicks
// Repository > Push.
gboolean click_menu(gpointer data) {
  auto* smoke = static_cast<Smoke*>(data);
  auto* view = smoke->host->web_view("main");
  if (!view || !smoke->host->has_listener("menu", "main") || smoke->menu_asking) return G_SOURCE_CONTINUE;
  smoke->menu_asking = true;
  webkit_web_view_evaluate_javascript(
      view, "window.__smokeHooked === true", -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* smoke = static_cast<Smoke*>(data);
        smoke->menu_asking = false;
        JSCValue* hooked = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (!hooked) return;
        bool ready = jsc_value_to_boolean(hooked);
        g_object_unref(hooked);
        if (!ready || smoke->menu_clicked) return;
        GtkWidget* column = gtk_bin_get_child(GTK_BIN(smoke->host->gtk_window("main")));
        GList* children = gtk_container_get_children(GTK_CONTAINER(column));
        GtkWidget* bar = children && GTK_IS_MENU_BAR(children->data) ? GTK_WIDGET(children->data) : nullptr;
        g_list_free(children);
        smoke->menu_bar_found = bar != nullptr;
        if (GtkWidget* push = bar ? menu_item(bar, "push") : nullptr) gtk_menu_item_activate(GTK_MENU_ITEM(push));
        smoke->menu_clicked = true;
      },
      smoke);
  return smoke->menu_clicked ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// One round trip, then the window road: a second window by label, its close request and
// its destruction reaching this page as events, and a refused command.
void drive(Smoke* smoke, WebKitWebView* view) {
  std::string body = "const conflictRoot = " + json_text(smoke->conflict) + ";\n" + R"JS(
    const post = (cmd, args = {}) => window.webkit.messageHandlers.velmor.postMessage({cmd, args});
    const answer = await post('app_version');
    const app = document.getElementById('app');
    for (let i = 0; i < 100 && !(app && app.childElementCount > 0); i++)
      await new Promise((done) => setTimeout(done, 100));
    const seen = [];
    const previous = window.__velmor_receive;
    window.__velmor_receive = (message) => { seen.push(message); if (previous) previous(message); };
    window.__smokeHooked = true;
    const chrome = await post('window_chrome');
    await post('plugin:event|listen', {event: 'velmor://destroyed', target: 'merge-smoke', handler: 424242});
    await post('plugin:event|listen', {event: 'velmor://close-requested', target: 'merge-smoke', handler: 434343});
    const created = await post('plugin:webview|create_webview_window',
      {options: {label: 'merge-smoke', width: 700, height: 400,
        url: 'merge.html?root=' + encodeURIComponent(conflictRoot || '/nowhere') + '&path=' +
          encodeURIComponent(conflictRoot ? 'f.txt' : 'a')}});
    const labels = await post('plugin:window|get_all_windows');
    // The driver closes the merge window as the title bar's close button does; its page has
    // nothing to lose and closes it.
    for (let i = 0; i < 300 && !seen.some((m) => m.handler === 424242); i++)
      await new Promise((done) => setTimeout(done, 50));
    const refused = await post('plugin:process|exit', {code: 0});
    // The driver clicks Repository > Push in the menu bar once the page listens for menu events.
    const clicked = () => seen.some((m) => m.event === 'menu' && m.payload === 'push');
    for (let i = 0; i < 300 && !clicked(); i++) await new Promise((done) => setTimeout(done, 50));
    return JSON.stringify({title: document.title, label: window.__VELMOR_LABEL__,
      mounted: !!(app && app.childElementCount > 0), answer, created, labels,
      closeRequested: seen.some((m) => m.handler === 434343 && m.event === 'velmor://close-requested'),
      destroyed: seen.some((m) => m.handler === 424242 && m.event === 'velmor://destroyed'), refused,
      chrome, menu: clicked()});
  )JS";
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_report, smoke);
  g_timeout_add(50, close_merge_window, smoke);
  g_timeout_add(100, click_menu, smoke);
}

void on_main_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* smoke = static_cast<Smoke*>(data);
  if (event != WEBKIT_LOAD_FINISHED || smoke->started) return;
  smoke->started = true;
  drive(smoke, view);
}

}  // namespace

int main(int argc, char** argv) {
  Smoke smoke;
  if (argc > 1) smoke.conflict = argv[1];
  desktop::Settings settings;
  settings.web_console = true;  // what the pages print shows in the test's output
  auto host = desktop::start(argc, argv, settings);
  if (!host) return host.error();
  smoke.host = host->get();
  auto* main_view = smoke.host->web_view("main");
  if (!main_view) {
    std::fputs("smoke test: no main window\n", stderr);
    return 1;
  }
  g_signal_connect(main_view, "load-changed", G_CALLBACK(on_main_loaded), &smoke);
  // A bound for a hung page, not a speed goal: a loaded machine takes minutes to start WebKit.
  g_timeout_add_seconds(
      180,
      [](gpointer data) -> gboolean {
        std::fprintf(stderr, "smoke test: the main page did not load in time\n");
        static_cast<Smoke*>(data)->status = 1;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &smoke);
  smoke.host->run_loop();
  std::fflush(stdout);
  // Tasks may still hold the host; the process ends here.
  std::_Exit(smoke.status);
}
