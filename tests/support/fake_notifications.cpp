/*
 * Plays the desktop notification service on a private D-Bus session bus. One class starts a
 * dbus-daemon child and keeps the address it prints; the other connects to that address and
 * answers calls on a thread with its own GLib main loop. Each notification is recorded under a
 * mutex and wakes whoever waits for it, while signals go out from the thread that asks for them.
 * The bus must be running before the service is built, since the service connects in its
 * constructor.
 */
#include "support/fake_notifications.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fake_notifications {
namespace {

// GDBus checks incoming calls against this description and refuses unknown methods or wrong
// argument types itself. The handler can therefore treat whatever it does not name as Notify.
constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

constexpr const char* path = "/org/freedesktop/Notifications";
constexpr const char* name = "org.freedesktop.Notifications";

}  // namespace

// A failed fork or exec shows up as an empty address: the pipe closes without a byte and the
// constructor throws.
Bus::Bus() {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("no pipe for dbus-daemon");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    // It complains, harmlessly, that it may not raise its file limit as an unprivileged daemon.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // End of file arrives only once every write end is closed, so the parent had to close its own
  // first. Otherwise a daemon that died before printing would leave this loop blocked.
  char c = 0;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') address_ += c;
  ::close(pipe_fds[0]);
  if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
}

Bus::~Bus() {
  // The guard matters because kill() treats 0 and -1 as groups of processes, not as one child.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

// The mutex guards `shown`, `next_id` and `ready`. The context and loop are set before the thread
// starts, and the connection before `ready`, so the constructor returns with all three in place.
struct Service::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<Shown> shown;
  std::uint32_t next_id = 1;
  GDBusConnection* connection = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  bool ready = false;

  // Runs on the service's loop thread. Each path answers its invocation once, as the caller waits
  // for a reply.
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<State*>(data);
    const std::string_view asked = method;
    if (asked == "GetCapabilities") {
      const gchar* capabilities[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
      return;
    }
    if (asked == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "velmor tests", "1", "1.2"));
      return;
    }
    if (asked == "CloseNotification") {
      // A null value sends an empty reply. Nothing is removed from `shown` and no closing signal
      // follows.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    Shown shown;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The "&" strings point into `parameters` and are not to be freed, whereas the action iterator
    // and the hints are owned here and released below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    shown.app_name = app;
    shown.icon = icon;
    shown.heading = summary;
    shown.body = body;
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) shown.actions.emplace_back(action);
    g_variant_iter_free(actions);
    const gchar* entry = nullptr;
    // A missing hint leaves the field at its default. The string belongs to the hints, so it is
    // taken before they are released.
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) shown.desktop_entry = entry;
    g_variant_unref(hints);
    {
      // Numbering and storing under one lock keeps ids in list order: the first entry gets 1, the
      // second 2. A call that names an id to replace is also added as a new entry.
      std::lock_guard lock(state->mutex);
      shown.id = state->next_id++;
      state->shown.push_back(shown);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", shown.id));
    state->changed.notify_all();
  }

  // With no destination the signal goes to every subscriber on the bus. The flush blocks until it
  // has been written out.
  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection, nullptr, path, name, signal, parameters, nullptr);
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  }
};

Service::Service(const std::string& bus_address) : state_(std::make_shared<State>()) {
  State* state = state_.get();
  state->context = g_main_context_new();
  state->loop = g_main_loop_new(state->context, FALSE);
  state->thread = std::thread([state, bus_address] {
    // GDBus delivers an object's calls to the context that is the thread default at registration.
    // Without this push they would go to the global context, which nothing here runs.
    g_main_context_push_thread_default(state->context);
    GError* error = nullptr;
    state->connection = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable{&State::call, nullptr, nullptr, {}};
    // Registered before the name is requested, so a client that sees the name also finds the
    // object.
    g_dbus_connection_register_object(state->connection, path, node->interfaces[0], &vtable, state, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(state->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (owned) g_variant_unref(owned);
    g_clear_error(&error);
    {
      // The loop is not running yet, but calls that arrive from now on queue in the context until
      // it is.
      std::lock_guard lock(state->mutex);
      state->ready = true;
    }
    state->changed.notify_all();
    g_main_loop_run(state->loop);
    g_dbus_connection_close_sync(state->connection, nullptr, nullptr);
    g_object_unref(state->connection);
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(state->context);
  });
  std::unique_lock lock(state->mutex);
  state->changed.wait(lock, [state] { return state->ready; });
}

Service::~Service() {
  // Queued on the loop's own context, so the quit takes effect even if the loop has not started; a
  // direct quit at that moment would be lost. The join must come before the releases below,
  // because the thread still uses both objects.
  g_main_context_invoke(state_->context, [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, state_->loop);
  state_->thread.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

// Returns a copy, so a test can inspect it while further notifications arrive.
std::vector<Shown> Service::shown() const {
  std::lock_guard lock(state_->mutex);
  return state_->shown;
}

// Counts all notifications since construction, not new ones: with two already shown, waiting for 2
// returns true at once and waiting for the next takes 3. False means the limit passed first.
bool Service::wait_for(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->shown.size() >= count; });
}

// The id is not checked against the recorded notifications, so a test can also send one that was
// never shown.
void Service::invoke(std::uint32_t id, const std::string& action) {
  state_->emit("ActionInvoked", g_variant_new("(us)", id, action.c_str()));
}

void Service::close(std::uint32_t id) { state_->emit("NotificationClosed", g_variant_new("(uu)", id, 2u)); }

}  // namespace fake_notifications
