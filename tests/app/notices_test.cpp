// The forge poll as the application wires it: a fake gh's new pull request reaches a fake
// notification service on a private session bus, named as the application, and clicking it
// there sends notice-clicked with the notice to the windows.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "app/registration.hpp"
#include "commands/host.hpp"
#include "forge/polling.hpp"
#include "support/fake_forge.hpp"
#include "support/fake_notifications.hpp"
#include "support/fixture.hpp"
#include "support/test_host.hpp"

namespace {

using namespace std::chrono_literals;
using commands::Json;
using fake_forge::succeeds;

class Host final : public commands::Host {
 public:
  Host() { manage(commands::state::polls, polls); }
  ~Host() override {
    polls->set("", std::make_shared<forge::notices::polling::Stop>());
    std::this_thread::sleep_for(400ms);
  }
  void emit(std::string_view event, const Json& payload, std::optional<std::string_view>) override {
    std::lock_guard lock(mutex);
    if (event == "notice-clicked") clicked.push_back(payload);
  }
  std::expected<std::filesystem::path, std::string> folder(commands::Folder) const override { return data.path(); }

  std::shared_ptr<forge::notices::polling::Polls> polls = std::make_shared<forge::notices::polling::Polls>(100ms);
  fixture::TempDir data;
  std::mutex mutex;
  std::vector<Json> clicked;
};

TEST(ForgeNotices, ANewPullRequestIsShownOnTheDesktopAndItsClickComesBack) {
  fake_notifications::Bus bus;
  fake_notifications::Service service(bus.address());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

  fixture::Repo repo;
  fake_forge::Tools tools;
  const auto pr = [](int number, const char* author) {
    return R"({"number":)" + std::to_string(number) + R"(,"title":"Faster status","headRefName":"b","baseRefName":"main",)"
           R"("isDraft":false,"headRefOid":"abc","author":{"login":")" + std::string(author) +
           R"("},"url":"u","statusCheckRollup":[],"latestReviews":[]})";
  };
  tools.on("gh", {"api", "user", "--jq", ".login"}, succeeds("lee\n"));
  tools.on_each("gh", {"pr", "list"}, {succeeds("[" + pr(5, "bo") + "]"), succeeds("[" + pr(5, "bo") + "," + pr(12, "bo") + "]")},
                true);

  Host host;
  app::register_states(host);
  const auto answer = testhost::call(app::registry(), host, "watch_changes",
                                     {{"root", repo.root().string()}, {"forge", "gitHub"}});
  ASSERT_TRUE(answer.ok) << answer.value;

  ASSERT_TRUE(service.wait_for(1));
  std::this_thread::sleep_for(300ms);
  const auto shown = service.shown();
  ASSERT_EQ(shown.size(), 1u) << "the first read is first sight, and a change is announced once";
  EXPECT_EQ(shown[0].app_name, "Velmor");
  EXPECT_EQ(shown[0].heading, "bo opened a change");
  EXPECT_EQ(shown[0].body, "#12 Faster status");

  service.invoke(shown[0].id, "default");
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(host.mutex);
      if (!host.clicked.empty()) break;
    }
    std::this_thread::sleep_for(25ms);
  }
  std::lock_guard lock(host.mutex);
  ASSERT_EQ(host.clicked.size(), 1u);
  EXPECT_EQ(host.clicked[0].dump(), R"({"kind":"opened","number":12,"title":"Faster status","author":"bo"})");
}

}  // namespace
