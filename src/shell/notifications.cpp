/*
 * Shows notifications over a private D-Bus connection and runs a callback when one is clicked. The
 * public show only queues a request; the loop's thread takes it, connects if needed and sends
 * Notify without waiting. When the reply brings the notification's id, on_shown stores the
 * callback under it in waiting, and the action or closed signal for that id takes it out again.
 * The map needs no lock because these steps all run on the one thread. The destructor stops the
 * loop and joins the thread before it releases the loop and the context.
 */
#include "shell/notifications.hpp"

#include <gio/gio.h>

#include "shell/late_gio.hpp"

#include <cstdint>
#include <map>
#include <thread>

namespace notifications {
namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
// The action a notification service reports for a click on the notification itself.
constexpr const char* default_action = "default";

}  // namespace

// Everything but the constructor's copies is touched on the loop's thread only.
struct DesktopNotifications::State {
  std::string app_name;
  std::string icon;
  std::optional<std::string> bus_address;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;

  GDBusConnection* connection = nullptr;
  // Once set it stays set for the object's life, so later notifications are dropped without
  // another attempt to connect.
  bool unreachable = false;  // connecting failed once: the bus is not coming back by itself
  guint invoked_subscription = 0;
  guint closed_subscription = 0;
  std::map<std::uint32_t, std::function<void()>> waiting;  // shown notifications by their id

  // A connection of our own, so the signals arrive in this thread's loop.
  bool connect() {
    // A connection that has closed since the last notification is released and one new attempt
    // follows; if that fails too, unreachable is set.
    if (connection && !g_dbus_connection_is_closed(connection)) return true;
    drop_connection();
    if (unreachable) return false;
    GError* error = nullptr;
    std::string address;
    if (bus_address) {
      address = *bus_address;
    } else {
      gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (!found) {
        g_clear_error(&error);
        unreachable = true;
        return false;
      }
      address = found;
      g_free(found);
    }
    // The message bus flag makes GDBus do the Hello exchange that a bus expects from a new client,
    // which a plain peer connection would not do.
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
      g_clear_error(&error);
      unreachable = true;
      return false;
    }
    // With exit-on-close set, GDBus ends the whole process when the bus goes away.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // Any sender: the service's unique name changes whenever it restarts.
    invoked_subscription = g_dbus_connection_signal_subscribe(connection, nullptr, service, "ActionInvoked",
                                                              object_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                              &State::on_action, this, nullptr);
    closed_subscription = g_dbus_connection_signal_subscribe(connection, nullptr, service, "NotificationClosed",
                                                             object_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             &State::on_closed, this, nullptr);
    return true;
  }

  void drop_connection() {
    if (!connection) return;
    // The subscriptions hold a bare pointer to this State, so they are removed before the
    // reference to the connection is given up.
    if (invoked_subscription) g_dbus_connection_signal_unsubscribe(connection, invoked_subscription);
    if (closed_subscription) g_dbus_connection_signal_unsubscribe(connection, closed_subscription);
    invoked_subscription = closed_subscription = 0;
    g_object_unref(connection);
    connection = nullptr;
    waiting.clear();
  }

  // Any action on a known notification uses up its entry, but only the default one runs the
  // callback. An id that is not in waiting is ignored.
  static void on_action(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer data) {
    auto* state = static_cast<State*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const gchar* action = nullptr;
    // The & in the format borrows the string from parameters instead of copying it, so action is
    // not freed and is valid only while parameters lives.
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto found = state->waiting.find(id);
    if (found == state->waiting.end()) return;
    // The callback is moved out and its entry erased before it runs, so nothing here relies on the
    // map or the iterator afterwards. An empty function is skipped below, since calling it would
    // throw.
    auto clicked = std::move(found->second);
    state->waiting.erase(found);
    if (std::string_view(action) == default_action && clicked) clicked();
  }

  // Forgets the callback whatever the reason. After on_action has taken the entry, the erase finds
  // nothing and does nothing.
  static void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer data) {
    auto* state = static_cast<State*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    state->waiting.erase(id);
  }

  // Carries the callback across the asynchronous Notify call, as the id to store it under is known
  // only from the reply. on_shown takes ownership and frees it on success and failure alike.
  struct Showing {
    State* state;
    std::function<void()> clicked;
  };

  static void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Showing> showing(static_cast<Showing*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      g_clear_error(&error);  // no service, or it refused: the notice is dropped
      return;
    }
    guint32 id = 0;
    // No type check is needed here: the call asked for a "(u)" reply, and GDBus reports any other
    // type as an error.
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    // If the service hands out an id that is still listed, the newer notification's callback
    // replaces the older one.
    showing->state->waiting.insert_or_assign(id, std::move(showing->clicked));
  }

  void show(const std::string& heading, const std::string& body, std::function<void()> clicked) {
    if (!connect()) return;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The actions array is read in pairs, an action's key and then its label, so these two lines
    // describe one action.
    g_variant_builder_add(&actions, "s", default_action);
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(icon.c_str()));
    // The 0 is the id of a notification to replace, meaning none, and the -1 leaves the display
    // time to the service. g_variant_new uses up both builders, and the call below takes over the
    // floating result, so neither is released here.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, icon.c_str(), heading.c_str(),
                                         body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(connection, service, object_path, service, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &State::on_shown,
                           new Showing{this, std::move(clicked)});
  }
};

DesktopNotifications::DesktopNotifications(std::string app_name, std::string icon,
                                           std::optional<std::string> bus_address)
    : state_(std::make_shared<State>()) {
  state_->app_name = std::move(app_name);
  state_->icon = std::move(icon);
  state_->bus_address = std::move(bus_address);
  // A context of its own keeps this traffic off the process's default main loop.
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  // Started last, so the thread finds the fields above already set and needs no lock to read them.
  state_->thread = std::thread([state = state_.get()] {
    // GDBus delivers signals and call results to the context that is the thread's default when the
    // subscription or call is made. Without this push they would go to the global context, which
    // this loop does not run.
    g_main_context_push_thread_default(state->context);
    g_main_loop_run(state->loop);
    state->drop_connection();
    // Finish what the connection still had queued for this context before it goes.
    while (g_main_context_iteration(state->context, FALSE)) {
    }
    g_main_context_pop_thread_default(state->context);
  });
}

DesktopNotifications::~DesktopNotifications() {
  // The quit is queued for the loop's own thread rather than called directly, because a quit that
  // came before g_main_loop_run had started would be lost and the join would wait forever. The
  // destructor must not run on the notifications' thread, which it joins.
  g_main_context_invoke(state_->context, [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, state_->loop);
  state_->thread.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

void DesktopNotifications::show(std::string heading, std::string body, std::function<void()> clicked) {
  struct Request {
    State* state;
    std::string heading;
    std::string body;
    std::function<void()> clicked;
  };
  // The request owns its strings and callback, so the caller's may go at once. The last function
  // deletes it when the source is destroyed, whether or not it was run.
  g_main_context_invoke_full(
      state_->context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* request = static_cast<Request*>(data);
        request->state->show(request->heading, request->body, std::move(request->clicked));
        return G_SOURCE_REMOVE;
      },
      new Request{state_.get(), std::move(heading), std::move(body), std::move(clicked)},
      [](gpointer data) { delete static_cast<Request*>(data); });
}

}  // namespace notifications
