// A refusal names the value it refuses by its start only: a huge value sent as an argument
// never comes back whole inside the error.
#include <gtest/gtest.h>

#include <string>

#include "app/registration.hpp"
#include "support/fixture.hpp"
#include "support/test_host.hpp"

namespace {

using commands::Json;

// Sends bad arguments through the application's registry and compares the complete message, so the
// wording around the quoted value is held as well as its length.
TEST(Refusals, QuoteAShortPrefixOfAHugeValue) {
  fixture::Repo repo;
  repo.commit_file("a.txt", "a\n");
  const std::string root = repo.root().string();
  const std::string huge(16 << 20, 'v');
  // Eighty characters are quoted, then an ellipsis. What stands before the run counts towards the
  // eighty, so the cases below expect 79 v's after "-" and 77 after "../".
  const std::string shown = std::string(80, 'v') + "…";
  struct Case {
    const char* name;
    const char* command;
    Json args;
    std::string says;
  };
  // In the NUL case the offending byte follows all 16 MiB. It is appended as std::string(1, '\0')
  // because the literal "\0" would append nothing.
  const Case cases[] = {
      {"a relative root", "file_diff", {{"root", huge}, {"path", "a.txt"}, {"staged", false}},
       "invalid args `root` for command `file_diff`: \"" + shown + "\" is not an absolute path"},
      {"a text holding a NUL", "file_diff", {{"root", root}, {"path", huge + std::string(1, '\0')}, {"staged", false}},
       "invalid args `path` for command `file_diff`: string \"" + shown + "\" contains a NUL character"},
      {"an unknown variant", "remember_theme", {{"theme", huge}},
       "invalid args `theme` for command `remember_theme`: unknown variant `" + shown +
           "`, expected one of `light`, `dark` or `system`"},
      {"a tag name like an option", "create_tag", {{"root", root}, {"name", "-" + huge}},
       "\"-" + std::string(79, 'v') + "…\" is not a tag name"},
      {"a path outside the repository", "file_diff", {{"root", root}, {"path", "../" + huge}, {"staged", false}},
       "\"../" + std::string(77, 'v') + "…\" is not a path inside the repository"},
  };
  testhost::Host host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = testhost::call(app::registry(), host, c.command, c.args);
    ASSERT_TRUE(outcome.handled);
    EXPECT_FALSE(outcome.ok);
    ASSERT_TRUE(outcome.value.is_string()) << outcome.value.dump().substr(0, 200);
    // The expected texts are all shorter than 400 bytes, so an overlong reply still fails after
    // this cut, without megabytes being printed.
    EXPECT_EQ(outcome.value.get<std::string>().substr(0, 400), c.says);
  }
}

}  // namespace
