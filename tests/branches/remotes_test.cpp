#include "branches/commands.hpp"
#include "git/remotes.hpp"

#include <gtest/gtest.h>

#include "base/runtime.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"

namespace {

using commands::Json;
using commands_test::call_body;
using git::remotes::Remote;

TEST(RemoteList, Parse) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<Remote> expected;
  } cases[]{
      {"one folder for both", {"origin\t/srv/repo (fetch)", "origin\t/srv/repo (push)"}, {{"origin", "/srv/repo", "/srv/repo"}}},
      {"explicit push address", {"origin\thttps://h/o/r (fetch)", "origin\tgit@h:o/r (push)"},
       {{"origin", "https://h/o/r", "git@h:o/r"}}},
      {"push only", {"p\t/x (push)"}, {{"p", "/x", "/x"}}},
      {"the last push line wins", {"o\t/a (fetch)", "o\t/b (push)", "o\t/c (push)"}, {{"o", "/a", "/c"}}},
      {"blanks in a folder path", {"up\t/path with space/repo (fetch)"},
       {{"up", "/path with space/repo", "/path with space/repo"}}},
      {"unreadable lines; an unknown kind still lists the remote",
       {"garbage", "notab (fetch)", "o\tnoblank", "odd\t/z (mirror)"}, {{"odd", "", ""}}},
      {"order of first appearance, never twice",
       {"b\t/b (fetch)", "a\t/a (fetch)", "b\t/b (push)", "a\t/a (push)"}, {{"b", "/b", "/b"}, {"a", "/a", "/a"}}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(git::remotes::parse_remote_list(c.lines), c.expected) << c.name;
}

struct Remotes : ::testing::Test {
  fixture::Repo repo;
  Json args(Json extra) const {
    extra["root"] = repo.root().string();
    return extra;
  }
  Json listed() const { return call_body("remotes", args(Json::object())).value(); }
};

TEST_F(Remotes, AddRenameRetargetRemove) {
  EXPECT_EQ(listed(), Json::array());
  ASSERT_TRUE(call_body("add_remote", args({{"name", "upstream"}, {"url", "/srv/up"}})).has_value());
  repo.git("remote set-url --push upstream /srv/push");
  EXPECT_EQ(listed().dump(), R"([{"name":"upstream","fetchUrl":"/srv/up","pushUrl":"/srv/push"}])");

  ASSERT_TRUE(call_body("rename_remote", args({{"from", "upstream"}, {"to", "fork"}})).has_value());
  ASSERT_TRUE(call_body("set_remote_url", args({{"name", "fork"}, {"url", "/srv/fork"}})).has_value());
  EXPECT_EQ(listed().dump(), R"([{"name":"fork","fetchUrl":"/srv/fork","pushUrl":"/srv/fork"}])");

  const auto missing = call_body("set_remote_url", args({{"name", "nope"}, {"url", "/x"}}));
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("git remote set-url --end-of-options nope /x"), std::string::npos) << missing.error();

  ASSERT_TRUE(call_body("remove_remote", args({{"name", "fork"}})).has_value());
  EXPECT_EQ(listed(), Json::array());
}

TEST_F(Remotes, OptionLikeNamesAndAddressesAreRefused) {
  repo.git("remote add origin /srv/o");
  const struct {
    const char* command;
    Json arguments;
  } cases[]{
      {"add_remote", {{"name", "-x"}, {"url", "/srv/x"}}},
      {"add_remote", {{"name", "x"}, {"url", "--upload-pack=touch /tmp/owned"}}},
      {"remove_remote", {{"name", "-v"}}},
      {"rename_remote", {{"from", "origin"}, {"to", "--progress"}}},
      {"set_remote_url", {{"name", "origin"}, {"url", "-oProxyCommand=x"}}},
  };
  for (const auto& c : cases) {
    const auto answer = call_body(c.command, args(c.arguments));
    ASSERT_FALSE(answer.has_value()) << c.command;
    EXPECT_NE(answer.error().find("begins with \"-\""), std::string::npos) << answer.error();
  }
  EXPECT_EQ(listed().dump(), R"([{"name":"origin","fetchUrl":"/srv/o","pushUrl":"/srv/o"}])");
}

TEST_F(Remotes, TokensInAddressesAreMasked) {
  repo.git("remote add origin https://user:SECRET@example.com/o/r.git");
  repo.git("remote add other https://example.com/o/r.git");
  const std::string shown = listed().dump();
  EXPECT_EQ(shown.find("SECRET"), std::string::npos) << shown;
  EXPECT_NE(shown.find("https://***@example.com/o/r.git"), std::string::npos) << shown;
  EXPECT_NE(shown.find(R"("fetchUrl":"https://example.com/o/r.git")"), std::string::npos) << shown;
  // The repository operations keep the real address for the callers that need it.
  const git::Repository handle(repo.root());
  EXPECT_EQ(runtime::block_on(git::remotes::remote_url(handle, "origin")).value(),
            "https://user:SECRET@example.com/o/r.git");
  EXPECT_EQ(runtime::block_on(git::remotes::remote_url(handle, "nope")).value(), std::nullopt);
  EXPECT_EQ(runtime::block_on(git::remotes::remote_names(handle)).value(), (std::vector<std::string>{"origin", "other"}));
}

}  // namespace
