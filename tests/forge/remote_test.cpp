#include "forge/remote.hpp"

#include <gtest/gtest.h>

namespace {

using forge::Forge;
using forge::remote::forge_of;
using forge::remote::host_of;
using forge::remote::owner_of;
using forge::remote::project_path_of;

struct AddressCase {
  const char* url;
  std::optional<std::string> host;
  std::optional<std::string> owner;
  std::optional<std::string> project;
  Forge forge;
};

TEST(RemoteAddress, ReadsHostOwnerAndForge) {
  const AddressCase cases[]{
      {"git@GitHub.com:Owner/Repo.git", "github.com", "Owner", "Owner/Repo", Forge::GitHub},
      {"https://github.com/owner/name", "github.com", "owner", "owner/name", Forge::GitHub},
      {"  https://github.com/owner/name.git//  ", "github.com", "owner", "owner/name", Forge::GitHub},
      {"ssh://user@My.GitLab.Example:2222/group/sub/name.git", "my.gitlab.example", "group/sub", "group/sub/name",
       Forge::GitLab},
      {"https://gitlab.com/group/sub/name", "gitlab.com", "group/sub", "group/sub/name", Forge::GitLab},
      {"git@gitlab.com:group/sub/name.git", "gitlab.com", "group/sub", "group/sub/name", Forge::GitLab},
      {"https://www.github.com/o/r", "www.github.com", "o", "o/r", Forge::GitHub},
      {"https://api.github.com/o/r", "api.github.com", "o", "o/r", Forge::GitHub},
      {"https://gitlab.github.com/o/r", "gitlab.github.com", "o", "o/r", Forge::GitHub},
      {"https://mygithub.com/o/r", "mygithub.com", "o", "o/r", Forge::Unknown},
      {"https://github.company.com/o/r", "github.company.com", "o", "o/r", Forge::Unknown},
      {"https://example.com/name.git", "example.com", std::nullopt, std::nullopt, Forge::Unknown},
      {"https://example.com", "example.com", std::nullopt, std::nullopt, Forge::Unknown},
      {"/srv/repos/project.git", std::nullopt, std::nullopt, std::nullopt, Forge::Unknown},
      {"../sibling", std::nullopt, std::nullopt, std::nullopt, Forge::Unknown},
      {"file:///srv/repos/project", std::nullopt, "srv/repos", "srv/repos/project", Forge::Unknown},
      {"host:repo", "host", std::nullopt, std::nullopt, Forge::Unknown},
      {"", std::nullopt, std::nullopt, std::nullopt, Forge::Unknown},
      {"https://x.com/o/r.git.git", "x.com", "o", "o/r", Forge::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_of(c.url), c.host) << c.url;
    EXPECT_EQ(owner_of(c.url), c.owner) << c.url;
    EXPECT_EQ(project_path_of(c.url), c.project) << c.url;
    EXPECT_EQ(forge_of(c.url), c.forge) << c.url;
  }
}

// A token in the address's user information must never come back as a host, an owner or
// a project: each answer is exactly what the address names without it.
TEST(RemoteAddress, NeverAnswersUserInformation) {
  const AddressCase cases[]{
      {"https://x-access-token:ghp_SECRET@github.com/org/repo.git", "github.com", "org", "org/repo", Forge::GitHub},
      {"https://ghp_SECRET@github.com/org/repo", "github.com", "org", "org/repo", Forge::GitHub},
      {"https://user:pa@ss:ghp_SECRET@gitlab.example.com:8443/org/repo", "gitlab.example.com", "org", "org/repo",
       Forge::GitLab},
      {"ghp_SECRET@github.com:org/repo.git", "github.com", "org", "org/repo", Forge::GitHub},
      {"user:ghp_SECRET@github.com:org/repo.git", "github.com", "org", "org/repo", Forge::GitHub},
      {"https://ghp_SECRET@example.com", "example.com", std::nullopt, std::nullopt, Forge::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_of(c.url), c.host) << c.url;
    EXPECT_EQ(owner_of(c.url), c.owner) << c.url;
    EXPECT_EQ(project_path_of(c.url), c.project) << c.url;
    EXPECT_EQ(forge_of(c.url), c.forge) << c.url;
  }
}

TEST(RemoteAddress, WireNamesAndLoginComplaints) {
  EXPECT_EQ(forge::wire_name(Forge::GitHub), "gitHub");
  EXPECT_EQ(forge::wire_name(Forge::GitLab), "gitLab");
  EXPECT_EQ(forge::wire_name(Forge::Unknown), "unknown");
  EXPECT_TRUE(forge::remote::looks_like_an_authentication_problem("To get started, please run: gh auth LOGIN"));
  EXPECT_TRUE(forge::remote::looks_like_an_authentication_problem("HTTP 401: Bad credentials"));
  EXPECT_FALSE(forge::remote::looks_like_an_authentication_problem("no git remotes found"));
}

}  // namespace
