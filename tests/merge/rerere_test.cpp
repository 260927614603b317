// Recorded resolutions in real repositories: the on/off reading, a resolution replayed
// when the same conflict comes back, and forgetting it.
#include <gtest/gtest.h>

#include <sstream>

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

using commands_test::call;

TEST(RerereEnabled, ReadsTheSettingAsGitDoes) {
  fixture::Repo repo;
  // A valid value decides alone: "false" is off even with an rr-cache folder. With no value set,
  // the folder decides, as the last two rows show. A word that is no boolean, such as "maybe",
  // reads as off.
  struct Case {
    const char* value;  // null: unset
    bool rr_cache;
    bool on;
  } cases[] = {
      {"true", false, true},  {"True", false, true},  {"yes", false, true},   {"on", false, true},
      {"1", false, true},     {"false", true, false}, {"off", false, false},  {"maybe", false, false},
      {nullptr, false, false}, {nullptr, true, true},
  };
  // Made once, before the settings change, so is_enabled has to see each new value through the
  // same object.
  const git::Repository repository(repo.root());
  for (const Case& c : cases) {
    // Each round starts from no setting and no folder, whatever the round before left. Unsetting a
    // missing key makes git exit non-zero, which is accepted here.
    repo.git("config --unset rerere.enabled", true);
    fs::remove_all(repo.root() / ".git/rr-cache");
    if (c.value) repo.git(std::string("config rerere.enabled ") + c.value);
    if (c.rr_cache) fs::create_directories(repo.root() / ".git/rr-cache");
    auto on = runtime::block_on(git::rerere::is_enabled(repository));
    // This checks that the reading succeeded; the value read is compared on the next line. The
    // command is then asked as well, so the two must agree.
    ASSERT_TRUE(on);
    EXPECT_EQ(*on, c.on) << (c.value ? c.value : "unset") << (c.rr_cache ? " with rr-cache" : "");
    auto state = call("rerere_state", {{"root", repo.root().string()}});
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["isEnabled"], c.on);
  }
  // The last case left rr-cache in place with nothing set, which reads as on. Switching off
  // therefore needs an explicit false in the repository's own configuration; removing the setting
  // would not do.
  EXPECT_TRUE(call("set_rerere_enabled", {{"root", repo.root().string()}, {"enabled", false}}));
  EXPECT_EQ(repo.git("config --local rerere.enabled"), "false\n");
  EXPECT_EQ((*call("rerere_state", {{"root", repo.root().string()}}))["isEnabled"], false);
}

// main and "other" changed the texts t.txt and u.txt and the binary b.bin each their own
// way, so merging other stops on all three.
void diverge_three(const fixture::Repo& repo) {
  const auto commit_all = [&](const std::string& side, const std::string& message) {
    repo.write("t.txt", "t " + side + "\n");
    repo.write("u.txt", "u " + side + "\n");
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // That byte is what makes git treat the file as binary.
    repo.write("b.bin", std::string("b\0", 2) + side);
    repo.git("add -A");
    repo.git("commit -q -m " + message);
  };
  commit_all("base", "base");
  repo.git("checkout -q -b other");
  commit_all("theirs", "theirs");
  repo.git("checkout -q main");
  commit_all("ours", "ours");
}

// The paths git itself says it settled from a recorded resolution while merging.
std::vector<std::string> said_replayed(const std::string& merge_output) {
  std::vector<std::string> paths;
  const std::string opening = "Resolved '";
  const std::string closing = "' using previous resolution.";
  std::istringstream lines(merge_output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(opening) && line.ends_with(closing)) {
      // Cuts out what stands between the two fixed parts. For "Resolved 't.txt' using previous
      // resolution." that is 43 - 10 - 28 = 5 characters from position 10: t.txt.
      paths.push_back(line.substr(opening.size(), line.size() - opening.size() - closing.size()));
    }
  }
  return paths;
}

TEST(RerereState, ReplayedOnlyWhatGitSettledFromARecord) {
  // The binary is in neither list of any row. In the last two rows both lists are empty although
  // all three files are unmerged: git recorded nothing for those conflicts, and a t.txt without
  // markers must not be mistaken for a replayed one.
  const struct {
    const char* name;
    bool recorded_before;      // a first merge resolved and committed with recording on
    bool enabled_after_merge;  // recording turned on only once the merge had stopped
    bool hand_edited;          // t.txt edited free of markers and left unstaged
    std::vector<std::string> replayed;
    std::vector<std::string> remaining;
  } cases[]{
      {"a first merge: nothing recorded, the binary is git's to leave out", false, false, false, {}, {"t.txt", "u.txt"}},
      {"the same merge again: the texts replay, the binary cannot", true, false, false, {"t.txt", "u.txt"}, {}},
      {"conflicts from before recording was on", false, true, false, {}, {}},
      {"one of them resolved by hand before recording was on", false, true, true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::Repo repo;
    diverge_three(repo);
    const std::string root = repo.root().string();
    // Called either before the merge or after it has stopped, which is the difference between the
    // first two rows and the last two.
    const auto record = [&] { ASSERT_TRUE(call("set_rerere_enabled", {{"root", root}, {"enabled", true}})); };
    if (!c.enabled_after_merge) record();
    if (c.recorded_before) {
      const std::string before = repo.head();
      repo.git("merge -q other", true);
      for (const char* path : {"t.txt", "u.txt", "b.bin"}) {
        ASSERT_TRUE(call("resolve_whole_file", {{"root", root}, {"path", path}, {"side", "theirs"}}));
      }
      // This commit is where git stores the resolutions. The reset after it takes the branch back
      // so that the same merge conflicts again, while the records in .git stay.
      repo.git("commit -q --no-edit");
      repo.git("reset -q --hard " + before);
    }
    // The output is kept because said_replayed reads git's own account from it.
    const std::string merged = repo.git("merge other", true);
    if (c.enabled_after_merge) record();
    if (c.hand_edited) repo.write("t.txt", "t settled\n");
    // True of every row: a replayed file gets its text back but stays unmerged in the index, so
    // this list alone cannot tell replayed files from remaining ones.
    EXPECT_EQ(repo.git("diff --name-only --diff-filter=U"), "b.bin\nt.txt\nu.txt\n");

    const auto state = call("rerere_state", {{"root", root}});
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ((*state)["replayed"], Json(c.replayed));
    // Checked twice, against the table and against what git printed, so a wrong expectation in the
    // table would show too.
    EXPECT_EQ((*state)["replayed"], Json(said_replayed(merged))) << merged;
    EXPECT_EQ((*state)["remaining"], Json(c.remaining));
  }
}

TEST(RerereState, ReplaysForgetsAndRefuses) {
  const fixture::Repo repo(fixture::diverged());
  const std::string root = repo.root().string();
  ASSERT_TRUE(call("set_rerere_enabled", {{"root", root}, {"enabled", true}}));
  const std::string before = repo.head();

  repo.git("merge -q other", true);
  auto fresh = call("rerere_state", {{"root", root}});
  ASSERT_TRUE(fresh) << fresh.error();
  // Comparing the whole text fixes the names and the order of the keys as well as the values.
  EXPECT_EQ(fresh->dump(), R"({"isEnabled":true,"replayed":[],"remaining":["f.txt","g.txt"]})");

  // Resolve both and finish the merge; git records both resolutions.
  ASSERT_TRUE(call("resolve_merge", {{"root", root}, {"path", "f.txt"}, {"resolutions", {{"0", "both"}}}}));
  // A different choice from f.txt, made through the other command, so records from both ways of
  // resolving are replayed below.
  ASSERT_TRUE(call("resolve_whole_file", {{"root", root}, {"path", "g.txt"}, {"side", "ours"}}));
  repo.git("commit -q --no-edit");

  // The same merge again: git settles both from the records, leaving them unstaged.
  repo.git("reset -q --hard " + before);
  repo.git("merge -q other", true);
  // Both lines, ours first, and no markers: the text chosen with "both", written by git this time.
  EXPECT_EQ(repo.read("f.txt"), "f ours\nf theirs\n");
  auto replayed = call("rerere_state", {{"root", root}});
  ASSERT_TRUE(replayed);
  EXPECT_EQ((*replayed)["replayed"], Json::array({"f.txt", "g.txt"}));
  EXPECT_EQ((*replayed)["remaining"], Json::array());

  // h.txt is not part of the conflict, so it gets the same refusal text as reopen_conflicts gives
  // for such a path.
  auto plain = call("forget_resolution", {{"root", root}, {"path", "h.txt"}});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "git holds no conflict to bring back for h.txt");

  // Forgetting does two things: the markers return to f.txt, and it moves from replayed to
  // remaining. g.txt keeps its replayed resolution.
  ASSERT_TRUE(call("forget_resolution", {{"root", root}, {"path", "f.txt"}}));
  EXPECT_NE(repo.read("f.txt").find("<<<<<<<"), std::string::npos);
  auto forgotten = call("rerere_state", {{"root", root}});
  ASSERT_TRUE(forgotten);
  EXPECT_EQ((*forgotten)["replayed"], Json::array({"g.txt"}));
  EXPECT_EQ((*forgotten)["remaining"], Json::array({"f.txt"}));
}

}  // namespace
