#include "repo/commands.hpp"
#include "repo/identity.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "support/fixture.hpp"
#include "base/runtime.hpp"

namespace {

using git::identity::Identity;
using git::identity::IdentityScope;

Identity read(const fixture::Repo& repo, IdentityScope scope) {
  const git::Repository handle(repo.root());
  auto identity = runtime::block_on(git::identity::identity_in(handle, scope));
  EXPECT_TRUE(identity) << identity.error().display();
  return identity.value_or(Identity{});
}

void write(const fixture::Repo& repo, IdentityScope scope, std::string name, std::string email) {
  const git::Repository handle(repo.root());
  auto written = runtime::block_on(git::identity::set_identity_in(handle, scope, std::move(name), std::move(email)));
  EXPECT_TRUE(written) << written.error().display();
}

class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::private_home();
    repo.git("config --global --unset-all user.name", true);
    repo.git("config --global --unset-all user.email", true);
  }
  fixture::Repo repo;
};

TEST_F(IdentityTest, RepositoryScopeFallsBackKeyByKey) {
  EXPECT_EQ(read(repo, IdentityScope::Global), (Identity{"", "", true}));
  EXPECT_EQ(read(repo, IdentityScope::Repository), (Identity{"", "", false}));

  repo.git("config --global user.name 'Global Name'");
  repo.git("config --global user.email global@example.com");
  EXPECT_EQ(read(repo, IdentityScope::Repository), (Identity{"Global Name", "global@example.com", false}));

  repo.git("config --local user.email ' local@example.com '");
  EXPECT_EQ(read(repo, IdentityScope::Repository), (Identity{"Global Name", "local@example.com", true}));
  EXPECT_EQ(read(repo, IdentityScope::Global), (Identity{"Global Name", "global@example.com", true}));
}

TEST_F(IdentityTest, WritingTrimsAndEmptyValuesClear) {
  repo.git("config --global user.name 'Global Name'");
  write(repo, IdentityScope::Repository, "  Local  Name ", " me@example.com ");
  EXPECT_EQ(repo.git("config --local user.name"), "Local  Name\n");
  EXPECT_EQ(read(repo, IdentityScope::Repository), (Identity{"Local  Name", "me@example.com", true}));

  // Clearing a key that was never set succeeds too.
  write(repo, IdentityScope::Repository, "", "me@example.com");
  write(repo, IdentityScope::Repository, "   ", "me@example.com");
  EXPECT_EQ(read(repo, IdentityScope::Repository), (Identity{"Global Name", "me@example.com", true}));

  write(repo, IdentityScope::Repository, "", "");
  EXPECT_EQ(read(repo, IdentityScope::Repository), (Identity{"Global Name", "", false}));

  write(repo, IdentityScope::Global, "Someone", "someone@example.com");
  EXPECT_EQ(fixture::read_file(fixture::private_home() / ".gitconfig").find("someone@example.com") != std::string::npos,
            true);
}

TEST_F(IdentityTest, RepositoryScopeOutsideARepository) {
  repo.git("config --global user.name 'Global Name'");
  fixture::TempDir plain;
  const git::Repository handle(plain.path());
  auto identity = runtime::block_on(git::identity::identity_in(handle, IdentityScope::Repository));
  ASSERT_TRUE(identity);
  EXPECT_EQ(*identity, (Identity{"Global Name", "", false}));
  auto written = runtime::block_on(git::identity::set_identity_in(handle, IdentityScope::Repository, "x", "y"));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().display().find("\n\ngit config --local user.name x"), std::string::npos)
      << written.error().display();

  const git::Repository missing(plain.path() / "gone");
  auto spawn = runtime::block_on(git::identity::identity_in(missing, IdentityScope::Global));
  ASSERT_FALSE(spawn);
  EXPECT_TRUE(spawn.error().display().starts_with("could not run git in ")) << spawn.error().display();
}

TEST(IdentityPlace, BlankRootRunsInHome) {
  fixture::private_home();
  EXPECT_EQ(commands::somewhere_to_run(" /r "), " /r ");
  EXPECT_EQ(commands::somewhere_to_run("  "), fixture::private_home());
  const std::string home = std::getenv("HOME");
  unsetenv("HOME");
  EXPECT_EQ(commands::somewhere_to_run(""), "/");
  setenv("HOME", home.c_str(), 1);
}

TEST(IdentityScopeWire, NamesAndRecord) {
  using nlohmann::ordered_json;
  EXPECT_EQ(git::identity::scope_from_wire("global"), IdentityScope::Global);
  EXPECT_EQ(git::identity::scope_from_wire("repository"), IdentityScope::Repository);
  EXPECT_FALSE(git::identity::scope_from_wire("Global"));
  EXPECT_EQ(ordered_json(Identity{"n", "e", true}).dump(), R"({"name":"n","email":"e","isLocal":true})");
}

}  // namespace
