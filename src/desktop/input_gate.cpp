#include "desktop/input_gate.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/input_order.hpp"

namespace desktop {
namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a page drawing a very long diff; a page that hangs longer gets its input
// as WebKit would hand it on, rather than nothing at all.
constexpr auto kBound = std::chrono::seconds(10);

// An event on its way: the server's own while it is being dispatched, a copy once held.
struct Pending {
  GdkEvent* event;
  bool owned = false;
};

struct Gate {
  Gate(WebKitWebView* view, std::uint64_t serial, InputOrder<Pending>::Edges edges)
      : view(view), serial(serial), order(std::move(edges), kBound) {}
  WebKitWebView* view;
  std::uint64_t serial;  // tells this gate's probes from those of a later view at the same address
  InputOrder<Pending> order;
  bool gone = false;  // its view is destroyed: nothing more is asked or timed
  guint timer = 0;
};

// Shared: an event handed on may destroy its own view, and with it the gate handing it on.
std::map<WebKitWebView*, std::shared_ptr<Gate>>& gates() {
  static std::map<WebKitWebView*, std::shared_ptr<Gate>> all;
  return all;
}

std::shared_ptr<Gate> gate_of(WebKitWebView* view) {
  auto found = gates().find(view);
  return found == gates().end() ? nullptr : found->second;
}

void release(Pending& pending) {
  if (pending.owned) gdk_event_free(pending.event);
  pending.owned = false;
}

void schedule(Gate& gate);

gboolean on_deadline(gpointer data) {
  auto gate = gate_of(static_cast<WebKitWebView*>(data));
  if (!gate) return G_SOURCE_REMOVE;
  gate->timer = 0;
  gate->order.tick(Clock::now());
  schedule(*gate);
  return G_SOURCE_REMOVE;
}

// One timer at the order's deadline, while events are held.
void schedule(Gate& gate) {
  if (gate.timer) g_source_remove(gate.timer);
  gate.timer = 0;
  if (gate.gone) return;
  auto deadline = gate.order.deadline();
  if (!deadline) return;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  gate.timer = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)), on_deadline, gate.view);
}

struct Probe {
  std::uint64_t serial;
  std::uint64_t number;
};

// Any end of the script says the same: the page has run everything sent to it before.
void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
    g_object_unref(value);
  if (error) g_error_free(error);
  auto gate = gate_of(WEBKIT_WEB_VIEW(source));
  if (!gate || gate->serial != probe->serial) return;
  gate->order.answered(probe->number, Clock::now());
  schedule(*gate);
}

// WebKit sends the page scripts and input over one channel, in order: a script sent after an
// event has run once the page has taken the event.
void ask(Gate& gate, std::uint64_t number) {
  webkit_web_view_evaluate_javascript(gate.view, "0", -1, nullptr, nullptr, nullptr, on_answer,
                                      new Probe{gate.serial, number});
}

void on_destroy(GtkWidget* widget, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(widget);
  auto gate = gate_of(view);
  if (!gate) return;
  g_signal_handlers_disconnect_by_data(view, gate.get());
  gate->gone = true;
  if (gate->timer) g_source_remove(gate->timer);
  gate->timer = 0;
  gates().erase(view);  // what it held is freed with its last holder
}

// A new page, or none: what was held goes on without waiting for the old page's answer.
void start_afresh(WebKitWebView* view) {
  auto gate = gate_of(view);
  if (!gate) return;
  gate->order.reset();
  schedule(*gate);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) start_afresh(view);
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) { start_afresh(view); }

std::shared_ptr<Gate> gate_for(WebKitWebView* view) {
  if (auto gate = gate_of(view)) return gate;
  static std::uint64_t serials = 0;
  auto made = std::make_shared<Gate>(view, ++serials,
                                     InputOrder<Pending>::Edges{
                                         .hand_on =
                                             [](Pending& pending) {
                                               gtk_main_do_event(pending.event);
                                               release(pending);
                                             },
                                         .keep =
                                             [](Pending& pending) {
                                               pending.event = gdk_event_copy(pending.event);
                                               pending.owned = true;
                                             },
                                         .drop = release,
                                         .ask =
                                             [view](std::uint64_t number) {
                                               if (auto gate = gate_of(view)) desktop::ask(*gate, number);
                                             },
                                     });
  gates().emplace(view, made);
  g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), made.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), made.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), made.get());
  return made;
}

// The web view an input event goes to, if any: keys go to the focused widget of the window
// they came to, pointer events to the widget under the pointer (or holding it).
WebKitWebView* target(GdkEvent* event, InputKind& kind) {
  GtkWidget* widget = gtk_get_event_widget(event);
  if (!widget) return nullptr;
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
      kind = InputKind::key;
      widget = GTK_IS_WINDOW(widget) ? gtk_window_get_focus(GTK_WINDOW(widget)) : nullptr;
      break;
    case GDK_BUTTON_PRESS:
      kind = InputKind::press;
      break;
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
      kind = InputKind::repeat_press;
      break;
    case GDK_MOTION_NOTIFY:
      kind = InputKind::motion;
      break;
    case GDK_BUTTON_RELEASE:
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
      kind = InputKind::other_pointer;
      break;
    default:
      return nullptr;  // scrolling runs beside the page; everything else is not input to it
  }
  return widget && WEBKIT_IS_WEB_VIEW(widget) ? WEBKIT_WEB_VIEW(widget) : nullptr;
}

void on_event(GdkEvent* event, gpointer) {
  InputKind kind{};
  WebKitWebView* view = target(event, kind);
  if (!view) {
    gtk_main_do_event(event);
    return;
  }
  auto gate = gate_for(view);
  gate->order.arrive(Pending{event}, kind, Clock::now());
  schedule(*gate);
}

}  // namespace

void keep_input_in_order() { gdk_event_handler_set(on_event, nullptr, nullptr); }

}  // namespace desktop
