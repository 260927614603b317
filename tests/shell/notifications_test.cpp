// Desktop notifications against a private session bus and a fake notification service: what
// the service is asked to show, that only a click on the notification itself comes back, and
// that without a bus nothing happens and nothing hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "shell/notifications.hpp"
#include "support/fake_notifications.hpp"

namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(25ms);
  }
  return condition();
}

TEST(DesktopNotifications, ShowsWithADefaultActionAndReportsOnlyItsClick) {
  fake_notifications::Bus bus;
  fake_notifications::Service service(bus.address());
  notifications::DesktopNotifications desktop("Velmor", "app.velmor.Velmor", bus.address());

  std::atomic<int> first_clicks = 0, second_clicks = 0, third_clicks = 0;
  desktop.show("bo opened a change", "#12 Faster status", [&] { ++first_clicks; });
  desktop.show("Checks failed", "#13 Mine", [&] { ++second_clicks; });
  desktop.show("cy reviewed your change", "#13 Mine", [&] { ++third_clicks; });
  ASSERT_TRUE(service.wait_for(3));

  const auto shown = service.shown();
  EXPECT_EQ(shown[0].app_name, "Velmor");
  EXPECT_EQ(shown[0].icon, "app.velmor.Velmor");
  EXPECT_EQ(shown[0].desktop_entry, "app.velmor.Velmor");
  EXPECT_EQ(shown[0].heading, "bo opened a change");
  EXPECT_EQ(shown[0].body, "#12 Faster status");
  ASSERT_GE(shown[0].actions.size(), 2u);
  EXPECT_EQ(shown[0].actions[0], "default");

  // Another action, and a closing, are not clicks; a click counts once.
  service.invoke(shown[1].id, "dismiss");
  service.close(shown[2].id);
  service.invoke(shown[2].id, "default");
  service.invoke(shown[0].id, "default");
  service.invoke(shown[0].id, "default");
  ASSERT_TRUE(eventually([&] { return first_clicks == 1; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(first_clicks, 1);
  EXPECT_EQ(second_clicks, 0);
  EXPECT_EQ(third_clicks, 0);
}

TEST(DesktopNotifications, NothingAnswersWithoutABusOrAService) {
  {
    notifications::DesktopNotifications desktop("Velmor", "app.velmor.Velmor", "unix:path=/nonexistent/bus");
    desktop.show("heading", "body", [] { ADD_FAILURE() << "nothing was shown to click"; });
  }
  fake_notifications::Bus bus;  // a bus with no notification service on it
  notifications::DesktopNotifications desktop("Velmor", "app.velmor.Velmor", bus.address());
  desktop.show("heading", "body", [] { ADD_FAILURE() << "nothing was shown to click"; });
  std::this_thread::sleep_for(300ms);
}

}  // namespace
