/*
 * Shows the application's pages in GTK windows with WebKit web views and carries requests, answers
 * and events between them and the host. A page posts a command, on_message names the caller and
 * passes it to the host, and the answer returns on the main thread. Events go the other way
 * through deliver, which runs a script in the page. Impl holds the open windows by label, the one
 * web context they share and the state of the start-up check. open adds a window, on_destroy
 * removes it, and the loop ends with the last one.
 */
#include "desktop/app.hpp"

#include <cstdio>
#include <unistd.h>
#include <map>
#include <vector>

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include "app/assets.hpp"
#include "app/window_layout.hpp"

namespace platform {
namespace {

using bridge::Json;

// Runs `work` on the main thread (at once when called there).
void on_main_thread(std::function<void()> work) {
  // Moved to the heap because on another thread this call returns before the main loop has run the
  // work. The second lambda is the destroy notify, which frees it after the run.
  auto* heap = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // One run only; G_SOURCE_CONTINUE would call the work again.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The pointer given to remember_arguments, not a copy, so the array must last as long as the
// process. While it is null, a restart passes only the program's path.
char** saved_arguments = nullptr;

// Invalid UTF-8 becomes the replacement character here, where dump would throw by default. The -1
// keeps the text on one line.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// CSS takes the colour channels from 0 to 255 but alpha from 0 to 1, hence the division: an alpha
// of 255 becomes 1.
std::string css_colour(const theme::Rgba& c) {
  return "rgba(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
         std::to_string(c.alpha / 255.0) + ")";
}

}  // namespace

void remember_arguments(char** argv) { saved_arguments = argv; }

// The test is for ASCII whatever the locale, and the first other character ends it: "merge-1"
// passes, "my window" fails at the space.
bool valid_label(std::string_view label) {
  if (label.empty()) return false;
  for (char c : label)
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

// Holds the GTK and WebKit side, so that the header needs neither. The static functions are C
// callbacks and find their way back through their data pointer or the "velmor-impl" pointer that
// open sets on the GTK window. Both are raw pointers, so the Impl must outlive its windows and the
// callbacks still to come.
struct DesktopHost::Impl {
  DesktopHost* host = nullptr;
  Settings settings;
  // Made once by the constructor, before the first window, because open hands it to each new web
  // view.
  WebKitWebContext* context = nullptr;

  // One open window. Signal handlers keep this record's address as their data, so it must not move
  // while they are connected; on_destroy disconnects them before it erases the record.
  struct Window {
    std::string label;
    // GTK owns the window, and the window owns the view as its child, so neither is released
    // through this record.
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Holds the reference from its creation in open, which on_destroy gives back.
    WebKitUserContentManager* content = nullptr;
    // Changed by toggle_devtools, and cleared by the inspector's "closed" signal when the user
    // closes it there.
    bool inspector_open = false;
    bool minimized = false;
    // In monotonic microseconds; 0 means that the present page has been handed no request. The
    // time also tells one request from the next in on_close_taken.
    gint64 close_requested_at = 0;  // the last close request handed to the page
    bool close_taken = false;       // the page has run that request's handlers
  };
  // Sorted by label, which is the order get_all_windows answers in; the start-up check relies on
  // "main" coming before "merge-smoke".
  std::map<std::string, std::unique_ptr<Window>> windows;
  bool smoke_done = false;
  bool smoke_close_forwarded = false;  // the check's second window got its close request
  bool smoke_merge_shown = false;      // ... and showed its conflict
  // A question to the merge page is still unanswered, so the timer must not send another.
  bool smoke_merge_asking = false;
  // What run_loop returns: 0 unless the start-up check fails or runs out of time.
  int exit_status = 0;

  // Null when no window has the label. The pointer holds only until on_destroy erases the record,
  // so work that runs later, as in deliver, carries the label and looks it up again.
  Window* find(std::string_view label) {
    auto found = windows.find(std::string(label));
    return found == windows.end() ? nullptr : found->second.get();
  }

  // A view without an address counts as foreign. With dev_url set, the pages of that address are
  // judged here as well.
  bool is_ours(const char* uri) const {
    return uri && bridge::is_app_address(uri, app_scheme, settings.dev_url);
  }

  // --- The embedded files under the application's scheme.
  static void serve_request(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = assets::serve(path ? path : "/");
    if (!served) {
      // A path with no embedded file fails the load as a GIO error instead of being answered with
      // a status. WebKit copies the error, so it is freed here.
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the page is damaged");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto size = static_cast<gint64>(served->bytes.size());
    // g_bytes_new copies, so the stream can still be read after served has gone. The stream and
    // the response each hold what they need, and the three unrefs at the end drop only this
    // function's own references.
    GBytes* bytes = g_bytes_new(served->bytes.data(), served->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, std::string(served->mime).c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    // The response takes the headers over, which is why they are not released with the other
    // objects below.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Needs host to be set, as it asks it for the folders. If either folder is missing the store is
  // an ephemeral one, and what the pages save is lost when the program ends.
  void make_context() {
    auto data = host->folder(commands::Folder::data);
    auto cache = host->folder(commands::Folder::cache);
    std::string data_dir = data ? (*data / "webview").string() : std::string();
    std::string cache_dir = cache ? (*cache / "webview").string() : std::string();
    // One store for every window: local storage and its events are shared.
    WebKitWebsiteDataManager* manager =
        data && cache ? webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                        "base-cache-directory", cache_dir.c_str(), nullptr)
                      : webkit_website_data_manager_new_ephemeral();
    context = webkit_web_context_new_with_website_data_manager(manager);
    // The context keeps its own reference to the manager.
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, std::string(app_scheme).c_str(), serve_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so the pages are a secure context; CORS-enabled, so module scripts
    // fetched with `crossorigin` load from it.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());
  }

  // --- Requests from a page.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    // A signal handler gets a single data pointer, here the window's record; the Impl is read from
    // the GTK window.
    auto* window = static_cast<Window*>(data);
    auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(window->window), "velmor-impl"));
    // Pages send the request as JSON text (an object is still read): the web view cannot
    // copy some objects into a message at all.
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    // Parsed without exceptions, since this is called from C code. Bad JSON gives a discarded
    // value, which is no object and so gets the error answer below.
    Json message = text ? Json::parse(text, nullptr, false) : Json();
    g_free(text);

    JSCContext* js = jsc_value_get_context(value);
    // The answer may come after this handler has returned, so the script context and the reply get
    // a reference each. The work that sends the answer drops both, so it has to run once for each
    // request.
    g_object_ref(js);
    webkit_script_message_reply_ref(reply);
    commands::Reply answer([js, reply](bool ok, std::string json) {
      // json is already JSON text and is put in as it stands: "1.2" with its quotes gives
      // {"ok":true,"value":"1.2"}. It must be one complete JSON value, or the envelope cannot be
      // read.
      std::string envelope = ok ? R"({"ok":true,"value":)" + json + "}" : R"({"ok":false,"error":)" + json + "}";
      // A command may finish on another thread, while WebKit's objects have to be used on the main
      // one.
      on_main_thread([js, reply, envelope = std::move(envelope)] {
        JSCValue* result = jsc_value_new_from_json(js, envelope.c_str());
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    });
    // The answer object is made before this test, so that even a malformed request settles the
    // page's promise.
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
      answer.error("a request needs a command name");
      return TRUE;
    }
    bridge::Caller caller;
    // Page and window have the same label, because a window holds just one page.
    caller.page = window->label;
    caller.window = window->label;
    // Only the application's own pages count as local; anything else that got into the
    // window may call nothing.
    caller.content = self->is_ours(webkit_web_view_get_uri(window->view)) ? permissions::Content::local
                                                                          : permissions::Content::remote;
    // A request without arguments is passed on with an empty object, so the host always gets a
    // value to look keys up in.
    Json args = message.contains("args") ? message["args"] : Json::object();
    self->host->invoke(caller, message["cmd"].get<std::string>(), std::move(args), std::move(answer));
    // TRUE tells WebKit that the reply is dealt with here, even while the answer is still to come.
    return TRUE;
  }

  // --- Where a window may go.
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Only these two kinds carry a navigation decision, which the cast below needs. FALSE leaves
    // the others, such as the decision on a response, to WebKit.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A missing address becomes an empty text, matches none of the cases below and is refused.
    std::string_view address = uri ? uri : "";
    // Only a navigation within the view may go ahead. A request for a new window is ignored even
    // for one of the application's own pages; windows come from open.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (self->is_ours(uri) || address == "about:blank" || address == "about:srcdoc"))
      return FALSE;  // the default: go
    // Never away from the application: a link to the web opens in the browser instead.
    webkit_policy_decision_ignore(decision);
    // The browser opens only on the user's own action. A script that changes the address by itself
    // is just logged, and so is a clicked link of another scheme, such as mailto.
    if ((address.starts_with("https://") || address.starts_with("http://")) &&
        webkit_navigation_action_is_user_gesture(action)) {
      // For a view that is in no window this returns the topmost widget, which need not be a
      // window, hence the check below.
      GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
      gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri, GDK_CURRENT_TIME, nullptr);
    } else {
      spdlog::info("refused to leave the application for {}", address);
    }
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<Window*>(data);
    auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(window->window), "velmor-impl"));
    // A new document: the old one's listeners are gone with it.
    if (event == WEBKIT_LOAD_STARTED) {
      self->host->forget_page(window->label);
      // Otherwise a request the old page had not taken would count against the new one, and the
      // next close request could shut the window without asking it.
      window->close_requested_at = 0;  // a new page answers for itself
    }
    // A later load of the main page gets here too; smoke itself ignores all but the first.
    if (event == WEBKIT_LOAD_FINISHED && self->settings.smoke_test && window->label == "main") self->smoke(window);
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    spdlog::warn("the web view's process ended ({}); reloading", static_cast<int>(reason));
    // The reload comes through on_load_changed like another load, which drops the listeners of the
    // page that died.
    webkit_web_view_reload(view);
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(window->window), "velmor-impl"));
    // Goes out under this window's label. FALSE below lets GTK carry on with its own focus
    // handling.
    self->host->emit(bridge::window_event::focus, nullptr, window->label);
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(window->window), "velmor-impl"));
    self->host->emit(bridge::window_event::blur, nullptr, window->label);
    return FALSE;
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // Other state changes, such as maximizing, arrive here as well, so the flag is worked out
    // afresh from the whole new state. is_minimized answers from it.
    static_cast<Window*>(data)->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }

  // A page that listens for the close request decides itself (it may ask first, and keep
  // the window). A page that has not taken the last request (hung, or busy) cannot keep its
  // window: a request a second or more after the untaken one closes it. Requests that come
  // quicker (a double click) are dropped, so they cannot bypass the page's question.
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(widget), "velmor-impl"));
    // FALSE lets GTK destroy the window, which leads to on_destroy; TRUE keeps it open. Without a
    // listener there is nobody to ask, so the window closes at once.
    if (!self->host->has_listener(bridge::window_event::close_requested, window->label)) return FALSE;
    gint64 now = g_get_monotonic_time();
    // If a request handed over at 10.0 s has not been taken, one at 10.4 s is dropped and one at
    // 11.0 s closes the window. A dropped request leaves close_requested_at alone, so repeated
    // clicks do not put the closing off.
    if (window->close_requested_at && !window->close_taken)
      return now - window->close_requested_at >= G_USEC_PER_SEC ? FALSE : TRUE;
    window->close_requested_at = now;
    window->close_taken = false;
    if (self->settings.smoke_test) self->smoke_close_forwarded = true;
    self->host->emit(bridge::window_event::close_requested, nullptr, window->label);
    // The page runs scripts in order: once this one has run, so have the event's handlers.
    webkit_web_view_evaluate_javascript(window->view, "0", -1, nullptr, nullptr, nullptr, on_close_taken,
                                        new TakenProbe{self, window->label, now});
    // The window stays until its page closes it with plugin:window|close, which destroys it
    // without coming back here.
    return TRUE;
  }

  // Carries what on_close_taken needs to find the window again. It has the label and not the
  // record's address, because the window may be destroyed before the script has run.
  struct TakenProbe {
    Impl* self;
    std::string label;
    gint64 requested_at;
  };

  static void on_close_taken(GObject* view, GAsyncResult* result, gpointer data) {
    // Takes the probe over from on_delete, so that it is freed on each way out.
    std::unique_ptr<TakenProbe> probe(static_cast<TakenProbe*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    // close_taken stays false then, so a request a second or more later closes the window.
    if (!value) return;  // the page went away or could not run it
    // The window may have gone, or another one may carry the label by now.
    auto* window = probe->self->find(probe->label);
    // The time has to match too. After a reload it is 0, and a newer request has its own, so a
    // late result marks neither as taken.
    if (window && window->view == WEBKIT_WEB_VIEW(view) && window->close_requested_at == probe->requested_at)
      window->close_taken = true;
  }

  static void on_destroy(GtkWidget* widget, gpointer data) {
    auto* window = static_cast<Window*>(data);
    auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(widget), "velmor-impl"));
    // Copied, because the record that holds it is erased before the last use.
    std::string label = window->label;
    // The web view and the window outlive this handler a little (GTK tears the children
    // down afterwards): nothing may reach the record freed below.
    g_signal_handlers_disconnect_by_data(window->content, window);
    g_signal_handlers_disconnect_by_data(window->view, window);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_inspector(window->view), window);
    g_signal_handlers_disconnect_by_data(widget, window);
    g_object_unref(window->content);
    self->windows.erase(label);  // frees `window`
    // The window's own listeners go before the event is sent. Pages of other windows may be
    // waiting for this label to end, as the main page is in the start-up check.
    self->host->forget_page(label);
    self->host->emit(bridge::window_event::destroyed, nullptr, label);
    // Ends gtk_main, after which run_loop returns.
    if (self->windows.empty()) gtk_main_quit();
  }

  // The label, a window already using it and the address are checked before anything is created,
  // so a refusal leaves nothing to undo. After that the order counts: the label script, the
  // message handler and the signals are in place before the page is loaded. The error is a text
  // for the caller to show or pass on.
  std::expected<void, std::string> open(const WindowSpec& spec) {
    if (!valid_label(spec.label)) return std::unexpected("a window label may hold only a-z, A-Z, 0-9, - / : and _");
    if (find(spec.label)) return std::unexpected(bridge::window_exists_text(spec.label));
    auto address = bridge::page_address(spec.url, app_scheme, settings.dev_url);
    if (!address) return std::unexpected(std::string(bridge::foreign_page_text));

    auto window = std::make_unique<Window>();
    window->label = spec.label;
    window->content = webkit_user_content_manager_new();
    // Written as JSON to become a quoted JavaScript string: the label main gives
    // window.__VELMOR_LABEL__ = "main";
    Json label_json = spec.label;
    std::string label_script = "window.__VELMOR_LABEL__ = " + json_text(label_json) + ";";
    // Injected at the start of the document, so that the page's first script can already read the
    // label. Frames inside the page do not get it.
    WebKitUserScript* script =
        webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window->content, script);
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so no message can arrive unheard. The part after
    // the colons must be the name registered below.
    g_signal_connect(window->content, "script-message-with-reply-received::velmor", G_CALLBACK(on_message),
                     window.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(window->content, "velmor", nullptr);

    // The context and the content manager can be set only while the view is being constructed.
    window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                "user-content-manager", window->content, nullptr));
    WebKitSettings* view_settings = webkit_web_view_get_settings(window->view);
    // The inspector that toggle_devtools shows is available only with this setting.
    webkit_settings_set_enable_developer_extras(view_settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(view_settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(view_settings, FALSE);
    // The start-up check, and VELMOR_WEB_CONSOLE=1 when looking into a page, show what the
    // page printed.
    if (settings.smoke_test || settings.web_console)
      webkit_settings_set_enable_write_console_messages_to_stdout(view_settings, TRUE);

    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Handlers whose data is the window's record reach the Impl through this, so it has to be set
    // before the first of them can run.
    g_object_set_data(G_OBJECT(window->window), "velmor-impl", this);
    gtk_window_set_title(GTK_WINDOW(window->window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window->window), static_cast<int>(spec.width),
                                static_cast<int>(spec.height));
    // One limit above 0 is enough to set both: 400 by 0 asks for a minimum width of 400 and gives
    // 0 for the height.
    if (spec.min_width > 0 || spec.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = static_cast<int>(spec.min_width);
      hints.min_height = static_cast<int>(spec.min_height);
      gtk_window_set_geometry_hints(GTK_WINDOW(window->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    // Both the view and the window get the colour, since either can be seen before the page has
    // drawn anything.
    if (spec.background) {
      GdkRGBA rgba{spec.background->red / 255.0, spec.background->green / 255.0, spec.background->blue / 255.0,
                   spec.background->alpha / 255.0};
      webkit_web_view_set_background_color(window->view, &rgba);
      GtkCssProvider* css = gtk_css_provider_new();
      std::string rule = "window { background-color: " + css_colour(*spec.background) + "; }";
      gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(window->window), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      // The style context holds its own reference to the provider.
      g_object_unref(css);
    }
    // The window takes over the view's floating reference here and destroys the view along with
    // itself.
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));

    // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    g_signal_connect(webkit_web_view_get_inspector(window->view), "closed",
                     G_CALLBACK(+[](WebKitWebInspector*, gpointer data) {
                       static_cast<Window*>(data)->inspector_open = false;
                     }),
                     window.get());
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window.get());
    g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    g_signal_connect(window->window, "focus-in-event", G_CALLBACK(on_focus_in), window.get());
    g_signal_connect(window->window, "focus-out-event", G_CALLBACK(on_focus_out), window.get());
    g_signal_connect(window->window, "window-state-event", G_CALLBACK(on_state), window.get());
    g_signal_connect(window->window, "delete-event", G_CALLBACK(on_delete), window.get());
    g_signal_connect(window->window, "destroy", G_CALLBACK(on_destroy), window.get());

    // The move below empties window, but the record stays at its address, so the handlers
    // connected above still point at it.
    auto* raw = window.get();
    windows.emplace(spec.label, std::move(window));
    // Done before the window is shown, so that it opens at its final size instead of jumping to
    // it.
    if (spec.fit_to_screen) fit(raw);
    webkit_web_view_load_uri(raw->view, address->c_str());
    gtk_widget_show_all(raw->window);
    // Sent once the window is in the map, so a page that reacts to it can already name the label
    // in a command.
    host->emit(bridge::window_event::created, Json{{"label", spec.label}});
    return {};
  }

  // Puts the window somewhere it can be seen, at a size that fits the screen it opens on.
  void fit(Window* window) {
    // A window not yet shown has no GdkWindow until it is realized, and without one its monitor
    // cannot be asked for.
    gtk_widget_realize(window->window);
    GdkDisplay* display = gtk_widget_get_display(window->window);
    GdkWindow* gdk_window = gtk_widget_get_window(window->window);
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    // Some displays, Wayland ones among them, may name no primary monitor; size and place are then
    // left as they are.
    if (!monitor) return;
    GdkRectangle area;  // in logical pixels already
    gdk_monitor_get_geometry(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window->window), &width, &height);
    window_layout::Size size{static_cast<double>(width), static_cast<double>(height)};
    // An empty result means that the size can stay, and the window is then only centred.
    if (auto target = window_layout::fitted_size(size, {static_cast<double>(area.width),
                                                        static_cast<double>(area.height)})) {
      size = *target;
      gtk_window_resize(GTK_WINDOW(window->window), static_cast<int>(size.width), static_cast<int>(size.height));
    }
    // On a 1920 by 1080 monitor at 0,0 a window of 1200 by 800 goes to 360,140. The monitor's own
    // origin is added because a second one usually starts elsewhere.
    gtk_window_move(GTK_WINDOW(window->window), area.x + static_cast<int>((area.width - size.width) / 2),
                    area.y + static_cast<int>((area.height - size.height) / 2));
  }

  // --- The start-up check: the embedded main page answers one request over the bridge.
  void smoke(Window* window) {
    // A reload of the main page would otherwise start the check again.
    if (smoke_done) return;
    smoke_done = true;
    // One round trip, then the window road: a second window by label, its destruction
    // reaching this page as an event, and a refused command.
    // With a conflicted repository the second window is a real merge page, which must show
    // its conflict before it is closed.
    Json conflict_root = settings.smoke_conflict;
    // Runs as the body of an async function, so it can await, and what it returns becomes the
    // result. Its requests take the same way through on_message as a page's own. The waits are
    // bounded: 100 times 100 ms for the page to fill its app element and 300 times 50 ms for the
    // destroyed event, about 10 and 15 seconds. A wait that runs out shows as false in the report.
    std::string body = "const conflictRoot = " + json_text(conflict_root) + ";\n" + R"JS(
      const post = (cmd, args = {}) => window.webkit.messageHandlers.velmor.postMessage({cmd, args});
      const answer = await post('app_version');
      const app = document.getElementById('app');
      for (let i = 0; i < 100 && !(app && app.childElementCount > 0); i++)
        await new Promise((done) => setTimeout(done, 100));
      const seen = [];
      const previous = window.__velmor_receive;
      window.__velmor_receive = (message) => { seen.push(message); if (previous) previous(message); };
      await post('plugin:event|listen', {event: 'velmor://destroyed', target: 'merge-smoke', handler: 424242});
      const created = await post('plugin:webview|create_webview_window',
        {options: {label: 'merge-smoke', width: 700, height: 400,
          url: 'merge.html?root=' + encodeURIComponent(conflictRoot || '/nowhere') + '&path=' +
            encodeURIComponent(conflictRoot ? 'f.txt' : 'a')}});
      const labels = await post('plugin:window|get_all_windows');
      // The shell asks the merge page to close its window, as the title bar's close button
      // does; the page has nothing to lose and closes it.
      for (let i = 0; i < 300 && !seen.some((m) => m.handler === 424242); i++)
        await new Promise((done) => setTimeout(done, 50));
      const refused = await post('plugin:process|exit', {code: 0});
      return JSON.stringify({title: document.title, label: window.__VELMOR_LABEL__,
        mounted: !!(app && app.childElementCount > 0), answer, created, labels,
        destroyed: seen.some((m) => m.handler === 424242 && m.event === 'velmor://destroyed'), refused});
    )JS";
    // Only starts the script; the lambda runs from the main loop once the script has returned or
    // failed.
    webkit_web_view_call_async_javascript_function(
        window->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<Impl*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (!value) {
            std::fprintf(stderr, "smoke test: the page did not answer: %s\n", error ? error->message : "?");
            if (error) g_error_free(error);
            self->exit_status = 1;
          } else {
            char* text = jsc_value_to_string(value);
            std::printf("smoke test: %s\n", text);
            Json report = Json::parse(text ? text : "", nullptr, false);
            g_free(text);
            g_object_unref(value);
            // All the parts must hold together: the version that came over the bridge is the
            // host's own, the second window's close request went through on_delete and its end
            // came back as an event, both windows were listed, and the exit command was refused
            // with exactly this text. A missing field reads as null or false and so fails the
            // comparison.
            bool ok = report.is_object() && report["answer"].is_object() && report["answer"].value("ok", false) &&
                      report["answer"]["value"] == self->host->app_version() && report["label"] == "main" &&
                      report.value("mounted", false) && report.value("destroyed", false) &&
                      self->smoke_close_forwarded &&
                      (self->settings.smoke_conflict.empty() || self->smoke_merge_shown) &&
                      report["labels"]["value"] == Json::array({"main", "merge-smoke"}) &&
                      report["refused"]["error"] == "Command plugin:process|exit not allowed by ACL";
            // The exit status alone would not tell that the conflict was what was missing.
            if (!self->settings.smoke_conflict.empty() && !self->smoke_merge_shown)
              std::fprintf(stderr, "smoke test: the merge window did not show its conflict\n");
            self->exit_status = ok ? 0 : 1;
          }
          // When the output goes to a pipe or a file, the report could otherwise sit in the
          // buffer.
          std::fflush(stdout);
          // With the variable set, the loop goes on until the picture is written, and snapshot
          // ends it.
          if (const char* path = std::getenv("VELMOR_SMOKE_SNAPSHOT"); path && *path) {
            self->snapshot(path);
            return;
          }
          gtk_main_quit();
        },
        this);
    // Once the second window's page listens for close requests, close it the way the window
    // manager does (delete-event), so the request goes through the page.
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          auto* merge = self->find("merge-smoke");
          // Tried again every 50 ms: the window must exist and its page must be listening, or the
          // close would not go through the page.
          if (!merge || !self->host->has_listener(bridge::window_event::close_requested, "merge-smoke"))
            return G_SOURCE_CONTINUE;
          if (!self->settings.smoke_conflict.empty() && !self->smoke_merge_shown) {
            // The page answers from the main loop, perhaps several ticks later. The flag keeps one
            // question under way at a time, and a later tick acts on the answer.
            if (!self->smoke_merge_asking) {
              self->smoke_merge_asking = true;
              webkit_web_view_evaluate_javascript(
                  merge->view, "document.body.innerText.includes('0 of 1 resolved')", -1, nullptr, nullptr,
                  nullptr,
                  [](GObject* view, GAsyncResult* result, gpointer data) {
                    auto* self = static_cast<Impl*>(data);
                    self->smoke_merge_asking = false;
                    JSCValue* shown = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
                    // A page that could not run the script yet gives no value. The asking flag is
                    // already cleared, so the next tick asks again.
                    if (shown) {
                      if (jsc_value_to_boolean(shown)) self->smoke_merge_shown = true;
                      g_object_unref(shown);
                    }
                  },
                  self);
            }
            return G_SOURCE_CONTINUE;
          }
          // Sends a delete-event and so passes through on_delete; destroying the widget would skip
          // it.
          gtk_window_close(GTK_WINDOW(merge->window));
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Writes what the main web view shows to a PNG file, then ends the loop.
  void snapshot(const char* path) {
    auto* window = find("main");
    // Without a main window no callback would come to end the loop, so it is ended here.
    if (!window) return gtk_main_quit();
    // The picture is delivered later, so the path is passed as a copy, which the callback frees.
    // The loop ends there whether or not there was a picture.
    webkit_web_view_get_snapshot(
        window->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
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
};

DesktopHost::DesktopHost(context::AppContext context, Settings settings)
    : AppHost(std::move(context)), impl_(std::make_unique<Impl>()) {
  // Set before make_context, which asks the host for its folders.
  impl_->host = this;
  impl_->settings = std::move(settings);
  impl_->make_context();
}

// Defined here, where Impl is a complete type, as unique_ptr needs to delete it.
DesktopHost::~DesktopHost() = default;

std::expected<void, std::string> DesktopHost::open_window(const WindowSpec& spec) { return impl_->open(spec); }

int DesktopHost::run_loop() {
  // This timer is not cancelled when the page loads, so the 60 seconds bound the whole check,
  // including a script that does not finish.
  if (impl_->settings.smoke_test) {
    g_timeout_add_seconds(
        60,
        [](gpointer data) -> gboolean {
          std::fprintf(stderr, "smoke test: the main page did not load in time\n");
          static_cast<Impl*>(data)->exit_status = 1;
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        impl_.get());
  }
  gtk_main();
  return impl_->exit_status;
}

std::optional<commands::WindowChrome> DesktopHost::chrome() const {
  // The window keeps its native title bar: its controls are drawn outside the page, so
  // the page leaves no room for them. Until a menu bar is installed in the window the
  // interface runs the shortcuts itself.
  return commands::WindowChrome{0, 0, menu_bar_.load()};
}

bool DesktopHost::toggle_devtools(std::string_view label) {
  auto* window = impl_->find(label);
  if (!window) return false;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->view);
  // The record's flag decides, not WebKit's state. That is why the "closed" handler must clear it
  // when the user shuts the inspector, or the next toggle would close what is already closed.
  if (window->inspector_open) {
    webkit_web_inspector_close(inspector);
    window->inspector_open = false;
  } else {
    webkit_web_inspector_show(inspector);
    window->inspector_open = true;
  }
  return true;
}

// Can be called from another thread. It passes on the label, since the window may be gone when the
// work runs, and the message is then dropped. The host itself must still exist at that point.
void DesktopHost::deliver(const std::string& page, std::string message) {
  on_main_thread([this, page, message = std::move(message)] {
    auto* window = impl_->find(page);
    if (!window) return;
    // The message is JSON and so stands as a JavaScript expression: {"event":"x"} becomes the
    // argument object. A page that has not set up its receiver skips the call.
    std::string script = "window.__velmor_receive && window.__velmor_receive(" + message + ");";
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  });
}

// Answers the commands on windows, dialogs and restarting. True means that the reply has been
// given, also as an error, or will be given later by a dialog; false means that the command is
// none of these and the reply is untouched. It calls GTK directly, so it belongs on the main
// thread.
bool DesktopHost::plugin(const bridge::Caller& caller, std::string_view command, const bridge::Json& args,
                         commands::Reply& reply) {
  // A page may name another window; without a label the command is for the caller's own.
  auto label = args.contains("label") && args["label"].is_string() ? args["label"].get<std::string>() : caller.window;
  auto* window = impl_->find(label);
  // Gives the error answer itself, so a branch only has to return true. It is called per branch
  // because creating a window, opening a dialog and restarting can do without one.
  auto need_window = [&]() {
    if (window) return true;
    reply.error("window not found");
    return false;
  };
  GtkWindow* gtk = window ? GTK_WINDOW(window->window) : nullptr;

  if (command == "plugin:webview|create_webview_window") {
    auto options = args.value("options", Json::object());
    // What the options leave out falls back to index.html at 800 by 600 with no minimum. A missing
    // label stays empty and is refused by open.
    WindowSpec spec;
    spec.label = options.value("label", std::string());
    spec.url = options.value("url", std::string("index.html"));
    spec.title = options.value("title", std::string());
    spec.width = options.value("width", 800.0);
    spec.height = options.value("height", 600.0);
    spec.min_width = options.value("minWidth", 0.0);
    spec.min_height = options.value("minHeight", 0.0);
    if (auto opened = impl_->open(spec); !opened) return reply.error(opened.error()), true;
    reply.value(nullptr);
    return true;
  }
  if (command == "plugin:window|get_all_windows") {
    Json labels = Json::array();
    for (const auto& [name, w] : impl_->windows) labels.push_back(name);
    reply.value(labels);
    return true;
  }
  if (command == "plugin:window|close") {
    if (!need_window()) return true;
    reply.value(nullptr);
    // After the answer is on its way: the page goes with the window.
    GtkWidget* widget = window->window;
    // The reply is sent at once, as this is the main thread, and the window is destroyed when the
    // loop is next idle. This raises no delete-event, so a page that has decided to close is not
    // asked again.
    g_idle_add([](gpointer w) -> gboolean { gtk_widget_destroy(GTK_WIDGET(w)); return G_SOURCE_REMOVE; }, widget);
    return true;
  }
  if (command == "plugin:window|set_focus" || command == "plugin:window|show") {
    if (!need_window()) return true;
    gtk_widget_show(window->window);
    gtk_window_present(gtk);
    return reply.value(nullptr), true;
  }
  if (command == "plugin:window|unminimize") {
    if (!need_window()) return true;
    gtk_window_deiconify(gtk);
    return reply.value(nullptr), true;
  }
  if (command == "plugin:window|start_dragging") {
    if (!need_window()) return true;
    // The press happened in the page, so there is no GTK event to start from. The pointer is asked
    // for its place on the screen, and 1 stands for the primary button.
    GdkDisplay* display = gtk_widget_get_display(window->window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(gtk, 1, x, y, GDK_CURRENT_TIME);
    return reply.value(nullptr), true;
  }
  if (command == "plugin:window|internal_toggle_maximize") {
    if (!need_window()) return true;
    if (gtk_window_is_maximized(gtk)) gtk_window_unmaximize(gtk);
    else gtk_window_maximize(gtk);
    return reply.value(nullptr), true;
  }
  // The last `, true` is the result in both cases, as need_window has given the error answer if
  // there is no window. Comparing with 0 turns GTK's integer into a bool, so the page gets true
  // and not 1.
  if (command == "plugin:window|is_visible") return need_window() && (reply.value(gtk_widget_get_visible(window->window) != 0), true), true;
  if (command == "plugin:window|is_focused") return need_window() && (reply.value(gtk_window_is_active(gtk) != 0), true), true;
  if (command == "plugin:window|is_maximized") return need_window() && (reply.value(gtk_window_is_maximized(gtk) != 0), true), true;
  if (command == "plugin:window|is_minimized") return need_window() && (reply.value(window->minimized), true), true;
  if (command == "plugin:window|title") {
    if (!need_window()) return true;
    // GTK gives null for a window without a title, which is answered as an empty text.
    const char* title = gtk_window_get_title(gtk);
    return reply.value(title ? title : ""), true;
  }
  if (command == "plugin:window|scale_factor") {
    if (!need_window()) return true;
    return reply.value(gtk_widget_get_scale_factor(window->window)), true;
  }
  if (command == "plugin:webview|internal_toggle_devtools") {
    // Takes the caller's window and ignores a label in the arguments.
    toggle_devtools(caller.window);
    return reply.value(nullptr), true;
  }
  if (command == "plugin:dialog|open" || command == "plugin:dialog|save") {
    auto options = args.value("options", Json::object());
    bool save = command == "plugin:dialog|save";
    bool directory = options.value("directory", false);
    bool multiple = options.value("multiple", false);
    auto title = options.value("title", std::string());
    // Saving comes first: with save, the directory option has no effect.
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), window ? gtk : nullptr, action,
                                    save ? "_Save" : "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // GTK does not allow several files in a save dialog, so the option is dropped there.
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple && !save);
    if (auto start = options.value("defaultPath", std::string()); !start.empty()) {
      // When opening, an existing folder is where the dialog starts; another path, and each path
      // when saving, is set as a file name.
      if (save || !g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), start.c_str());
      else gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    }
    for (const auto& filter : options.value("filters", Json::array())) {
      // Extensions are given without a dot: png becomes the pattern *.png. An entry that is no
      // text is skipped, and the chooser takes the filter over below.
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.value("name", std::string()).c_str());
      for (const auto& ext : filter.value("extensions", Json::array()))
        if (ext.is_string()) gtk_file_filter_add_pattern(f, ("*." + ext.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);
    }
    // Outlives this call, which returns while the dialog is still open; the response handler
    // deletes it.
    struct Pending {
      commands::Reply reply;
      bool multiple;
    };
    auto* pending = new Pending{reply, multiple && !save};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
                       auto* p = static_cast<Pending*>(data);
                       // Stays null when the dialog is cancelled. An accepted choice is a list if
                       // several files were allowed, even for one file, and otherwise the path
                       // alone.
                       Json answer = nullptr;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         Json list = Json::array();
                         for (GSList* it = files; it; it = it->next) {
                           // The JSON value copies the path, so GTK's string can be freed right
                           // after; the list's own nodes go after the loop.
                           list.push_back(static_cast<char*>(it->data));
                           g_free(it->data);
                         }
                         g_slist_free(files);
                         if (p->multiple) answer = list;
                         else if (!list.empty()) answer = list.front();
                       }
                       p->reply.value(answer);
                       delete p;
                       // The dialog belongs to no window, and this drops the reference that
                       // gtk_file_chooser_native_new returned.
                       g_object_unref(d);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return true;
  }
  if (command == "plugin:process|restart") {
    // Answered first, because a successful execv does not return. The log is flushed for the same
    // reason: the replaced process runs no exit handlers.
    reply.value(nullptr);
    spdlog::default_logger()->flush();
    // Start the program afresh in place of this one, with the arguments it was given.
    char** argv = saved_arguments;
    // An array and not a literal, since execv takes pointers to writable characters.
    char self_path[] = "/proc/self/exe";
    char* fallback[] = {self_path, nullptr};
    execv("/proc/self/exe", argv ? argv : fallback);
    // Reached only if execv failed, and the program then goes on running as before.
    spdlog::error("could not restart: {}", g_strerror(errno));
    return true;
  }
  return false;
}

}  // namespace platform
