// A private session bus and a stand-in for the desktop's notification service, for tests of
// desktop notifications: the bus is a dbus-daemon of the test's own, the service records every
// notification it is asked to show and can click or close one as a user would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fake_notifications {

// A dbus-daemon started for the test; stopped when this goes.
class Bus {
 public:
  Bus();
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// One notification the service was asked to show.
struct Shown {
  std::uint32_t id = 0;
  std::string app_name;
  std::string icon;
  std::string heading;
  std::string body;
  std::vector<std::string> actions;  // key, label, key, label, ...
  std::string desktop_entry;
};

// org.freedesktop.Notifications on a bus, served from a thread of its own.
class Service {
 public:
  explicit Service(const std::string& bus_address);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  std::vector<Shown> shown() const;
  // Waits until at least `count` notifications were shown; false when they were not in time.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // What a user's answer sends: an action on a notification (the click is "default"), or its closing.
  void invoke(std::uint32_t id, const std::string& action);
  void close(std::uint32_t id);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace fake_notifications
