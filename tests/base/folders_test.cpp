/*
 * Checks how the application, home and XDG folders are worked out from environment variables. Each
 * test fills a map and passes a reader over it, so the variables of the process running the tests
 * play no part. A variable that is unset, empty or relative gives way to a default below HOME.
 */
#include "base/folders.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct FakeEnvironment {
  std::map<std::string, std::string> vars;
  // The reader points at this object and sees later changes to vars, such as the erase below, so
  // the object must outlive it. A temporary lasts to the end of the full expression, long enough
  // for one call.
  folders::Environment reader() const {
    return [this](const char* name) -> std::optional<std::string> {
      auto found = vars.find(name);
      if (found == vars.end()) return std::nullopt;
      return found->second;
    };
  }
};

TEST(Folders, ApplicationFoldersFollowXdgAndTheIdentifier) {
  FakeEnvironment env{{{"HOME", "/home/u"},
                       {"XDG_CONFIG_HOME", "/cfg"},
                       {"XDG_CACHE_HOME", "rel"},
                       {"XDG_DATA_HOME", ""},
                       {"XDG_STATE_HOME", "/state"}}};
  struct Case {
    const char* name;
    folders::Kind kind;
    const char* expected;
  };
  const Case cases[] = {
      {"absolute variable", folders::Kind::config, "/cfg/id"},
      {"empty variable: the default", folders::Kind::data, "/home/u/.local/share/id"},
      {"relative variable: the default", folders::Kind::cache, "/home/u/.cache/id"},
      {"logs under the state folder", folders::Kind::log, "/state/id/logs"},
  };
  for (const auto& c : cases) EXPECT_EQ(folders::application(c.kind, "id", env.reader()), c.expected) << c.name;

  env.vars.erase("XDG_STATE_HOME");
  EXPECT_EQ(folders::application(folders::Kind::log, "id", env.reader()), "/home/u/.local/state/id/logs");
}

TEST(Folders, HomeIsNeededOnlyWhereNoVariableAnswers) {
  // An empty HOME counts as unset, which matters only once the folder's own variable gives no
  // answer.
  FakeEnvironment env{{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", ""}}};
  EXPECT_EQ(folders::application(folders::Kind::config, "id", env.reader()), "/cfg/id");
  auto data = folders::application(folders::Kind::data, "id", env.reader());
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error(), "the home folder is unknown (HOME is not set)");
  EXPECT_FALSE(folders::home(env.reader()));
  EXPECT_EQ(folders::xdg("XDG_DOWNLOAD_DIR", "Downloads", FakeEnvironment{{{"HOME", "/h"}}}.reader()), "/h/Downloads");
}

}  // namespace
