// The forge poll as the application wires it: a fake gh's new pull request reaches a fake
// notification service on a private session bus, named as the application, and clicking it
// there sends notice-clicked with the notice to the windows.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "app/registration.hpp"
#include "support/fake_forge.hpp"
#include "support/fake_notifications.hpp"
#include "support/fixture.hpp"
#include "support/polling_host.hpp"
#include "support/test_host.hpp"

namespace {

using namespace std::chrono_literals;
using commands::Json;
using fake_forge::succeeds;

// Follows one notice the whole way round: the watch starts the poll, the second list holds a pull
// request the first did not, the desktop service receives it, and a click there returns to the
// windows as an event.
TEST(ForgeNotices, ANewPullRequestIsShownOnTheDesktopAndItsClickComesBack) {
  fake_notifications::Bus bus;
  // The service joins the private bus, whose address goes into the environment before the host is
  // built, so the application's notices arrive here and not on the user's desktop.
  fake_notifications::Service service(bus.address());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

  fixture::Repo repo;
  fake_forge::Tools tools;
  const auto pr = [](int number, const char* author) {
    return R"({"number":)" + std::to_string(number) + R"(,"title":"Faster status","headRefName":"b","baseRefName":"main",)"
           R"("isDraft":false,"headRefOid":"abc","author":{"login":")" + std::string(author) +
           R"("},"url":"u","statusCheckRollup":[],"latestReviews":[]})";
  };
  // The signed-in user is lee, while both pull requests are by bo.
  tools.on("gh", {"api", "user", "--jq", ".login"}, succeeds("lee\n"));
  // The first answer lists number 5 and the second lists 5 and 12, so only 12 is new.
  tools.on_each("gh", {"pr", "list"}, {succeeds("[" + pr(5, "bo") + "]"), succeeds("[" + pr(5, "bo") + "," + pr(12, "bo") + "]")},
                true);

  polling_host::PollingHost host;
  app::register_states(host);
  const auto answer = testhost::call(app::registry(), host, "watch_changes",
                                     {{"root", repo.root().string()}, {"forge", "gitHub"}});
  ASSERT_TRUE(answer.ok) << answer.value;

  ASSERT_TRUE(service.wait_for(1));
  // Leaves time for a second, unwanted notice to arrive before they are counted.
  std::this_thread::sleep_for(300ms);
  const auto shown = service.shown();
  ASSERT_EQ(shown.size(), 1u) << "the first read is first sight, and a change is announced once";
  EXPECT_EQ(shown[0].app_name, "Velmor");
  EXPECT_EQ(shown[0].heading, "bo opened a change");
  EXPECT_EQ(shown[0].body, "#12 Faster status");

  service.invoke(shown[0].id, "default");
  // Waits at most 200 times 25 ms, or five seconds, for the click to come back.
  for (int i = 0; i < 200 && host.payloads("notice-clicked").empty(); ++i) std::this_thread::sleep_for(25ms);
  const auto clicked = host.payloads("notice-clicked");
  ASSERT_EQ(clicked.size(), 1u);
  // Compared as text, so the order of the keys counts too.
  EXPECT_EQ(clicked[0].dump(), R"({"kind":"opened","number":12,"title":"Faster status","author":"bo"})");
}

}  // namespace
