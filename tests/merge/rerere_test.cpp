// Recorded resolutions in real repositories: the on/off reading, a resolution replayed
// when the same conflict comes back, and forgetting it.
#include <gtest/gtest.h>

#include "merge/commands.hpp"
#include "commands/dispatcher.hpp"
#include "support/call_body.hpp"
#include "support/diverged.hpp"
#include "support/fixture.hpp"
#include "merge/conflict_stages.hpp"
#include "merge/rerere.hpp"
#include "base/runtime.hpp"

namespace {

using commands::Json;
namespace fs = std::filesystem;

commands::Answer call(const std::string& name, const Json& args) {
  return commands_test::call_body(name, args);
}

TEST(RerereEnabled, ReadsTheSettingAsGitDoes) {
  fixture::Repo repo;
  struct Case {
    const char* value;  // null: unset
    bool rr_cache;
    bool on;
  } cases[] = {
      {"true", false, true},  {"True", false, true},  {"yes", false, true},   {"on", false, true},
      {"1", false, true},     {"false", true, false}, {"off", false, false},  {"maybe", false, false},
      {nullptr, false, false}, {nullptr, true, true},
  };
  const git::Repository repository(repo.root());
  for (const Case& c : cases) {
    repo.git("config --unset rerere.enabled", true);
    fs::remove_all(repo.root() / ".git/rr-cache");
    if (c.value) repo.git(std::string("config rerere.enabled ") + c.value);
    if (c.rr_cache) fs::create_directories(repo.root() / ".git/rr-cache");
    auto on = runtime::block_on(git::rerere::is_enabled(repository));
    ASSERT_TRUE(on);
    EXPECT_EQ(*on, c.on) << (c.value ? c.value : "unset") << (c.rr_cache ? " with rr-cache" : "");
    auto state = call("rerere_state", {{"root", repo.root().string()}});
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["isEnabled"], c.on);
  }
  EXPECT_TRUE(call("set_rerere_enabled", {{"root", repo.root().string()}, {"enabled", false}}));
  EXPECT_EQ(repo.git("config --local rerere.enabled"), "false\n");
  EXPECT_EQ((*call("rerere_state", {{"root", repo.root().string()}}))["isEnabled"], false);
}

TEST(RerereState, ReplaysForgetsAndRefuses) {
  const fixture::Repo repo(fixture::diverged());
  const std::string root = repo.root().string();
  ASSERT_TRUE(call("set_rerere_enabled", {{"root", root}, {"enabled", true}}));
  const std::string before = repo.head();

  repo.git("merge -q other", true);
  auto fresh = call("rerere_state", {{"root", root}});
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->dump(), R"({"isEnabled":true,"replayed":[],"remaining":["f.txt","g.txt"]})");

  // Resolve both and finish the merge; git records both resolutions.
  ASSERT_TRUE(call("resolve_merge", {{"root", root}, {"path", "f.txt"}, {"resolutions", {{"0", "both"}}}}));
  ASSERT_TRUE(call("resolve_whole_file", {{"root", root}, {"path", "g.txt"}, {"side", "ours"}}));
  repo.git("commit -q --no-edit");

  // The same merge again: git settles both from the records, leaving them unstaged.
  repo.git("reset -q --hard " + before);
  repo.git("merge -q other", true);
  EXPECT_EQ(repo.read("f.txt"), "f ours\nf theirs\n");
  auto replayed = call("rerere_state", {{"root", root}});
  ASSERT_TRUE(replayed);
  EXPECT_EQ((*replayed)["replayed"], Json::array({"f.txt", "g.txt"}));
  EXPECT_EQ((*replayed)["remaining"], Json::array());

  auto plain = call("forget_resolution", {{"root", root}, {"path", "h.txt"}});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "git holds no conflict to bring back for h.txt");

  ASSERT_TRUE(call("forget_resolution", {{"root", root}, {"path", "f.txt"}}));
  EXPECT_NE(repo.read("f.txt").find("<<<<<<<"), std::string::npos);
  auto forgotten = call("rerere_state", {{"root", root}});
  ASSERT_TRUE(forgotten);
  EXPECT_EQ((*forgotten)["replayed"], Json::array({"g.txt"}));
  EXPECT_EQ((*forgotten)["remaining"], Json::array({"f.txt"}));
}

}  // namespace
