// Desktop notifications through the freedesktop notification service on the session bus:
// each one shown with a default action, and its click reported back. A thread of its own runs
// the bus connection's main loop; it lives as long as the object. Without a bus or a service
// nothing is shown and nothing is said.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace notifications {

class DesktopNotifications {
 public:
  // `app_name` and `icon` identify the application to the service (the icon as a theme icon
  // name, also given as the desktop entry); `bus_address` names the bus, by default the
  // session bus of the environment.
  DesktopNotifications(std::string app_name, std::string icon, std::optional<std::string> bus_address = std::nullopt);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Shows a notification and returns at once. `clicked` runs on the notifications' thread
  // when the user clicks the notification itself; any other answer, and any failure to show
  // it, drops it.
  void show(std::string heading, std::string body, std::function<void()> clicked);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace notifications
