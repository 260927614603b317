// Commands whose work waits for ever (on a FIFO where a file of the repository should be)
// outnumber the runtime's workers; an unrelated command must still be answered, and so must
// they, each with what it can say.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "app/registration.hpp"
#include "support/fixture.hpp"
#include "support/test_host.hpp"

namespace {

using commands::Json;

TEST(Starvation, BlockedCommandsNeverHoldUpAnother) {
  fixture::Repo repo;
  repo.commit_file("a.txt", "a\n");
  const auto journal = repo.root() / ".git/velmor-layout-change";
  ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
  testhost::Host host;
  const unsigned blocked = std::max(9u, std::thread::hardware_concurrency() + 1);
  std::vector<std::shared_ptr<testhost::Channel>> layouts;
  for (unsigned i = 0; i < blocked; ++i) {
    layouts.push_back(std::make_shared<testhost::Channel>());
    commands::Request request{.name = "worktree_layout",
                              .args = Json{{"root", repo.root().string()}, {"trunk", "main"}},
                              .reply = testhost::reply_to(layouts.back())};
    ASSERT_TRUE(commands::dispatch(app::registry(), host, std::move(request)));
  }
  const auto stashes = testhost::call(app::registry(), host, "stashes", Json{{"root", repo.root().string()}});
  EXPECT_TRUE(stashes.ok) << stashes.value;
  EXPECT_EQ(stashes.value, Json::array());
  for (const auto& layout : layouts) {
    ASSERT_TRUE(layout->wait());
    std::lock_guard lock(layout->mutex);
    EXPECT_TRUE(layout->ok) << layout->value;
  }
}

}  // namespace
