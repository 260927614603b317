// The organisation inbox: the reader of gh's search answer, and organization_inbox over a fake
// gh with its limit flag, refusals and unreadable answers.
#include "forge/github/inbox.hpp"

#include <gtest/gtest.h>

#include "support/call_body.hpp"
#include "support/fake_forge.hpp"
#include "support/fixture.hpp"

namespace {

using commands::Json;
using fake_forge::fails;
using fake_forge::succeeds;
using github::inbox::InboxRequest;
using github::inbox::parse_inbox_requests;

const std::vector<std::string> search{"search", "prs",  "--owner=acme", "--state", "open", "--limit", "200",
                                      "--json", "number,title,repository,author,createdAt,url,isDraft"};

std::string entry(int number) {
  return R"({"number":)" + std::to_string(number) +
         R"(,"title":"T","repository":{"name":"web","nameWithOwner":"acme/web"},"author":{"login":"bo"},)"
         R"("createdAt":"2026-01-02T10:00:00Z","url":"https://github.com/acme/web/pull/)" +
         std::to_string(number) + R"(","isDraft":false})";
}

std::string entries(int count, const std::string& extra = {}) {
  std::string out = "[";
  for (int i = 1; i <= count; ++i) out += (i > 1 ? "," : "") + entry(i);
  if (!extra.empty()) out += (count > 0 ? "," : "") + extra;
  return out + "]";
}

TEST(ParseInboxRequests, EntriesWithoutANumberOrRepositoryAreLeftOut) {
  const auto page = parse_inbox_requests(R"([
    {"number":1,"title":"Full","repository":{"name":"web"},"author":{"login":"bo"},"createdAt":"c","url":"u","isDraft":true},
    {"number":2,"repository":{"name":"api"},"author":null,"title":5,"isDraft":"yes"},
    {"number":3,"repository":{"name":"api"},"author":{}},
    {"number":-1,"repository":{"name":"api"}},
    {"number":1.5,"repository":{"name":"api"}},
    {"repository":{"name":"api"}},
    {"number":4,"repository":{"nameWithOwner":"acme/api"}},
    {"number":5},
    "not an object"
  ])");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->returned, 9u);
  EXPECT_EQ(page->requests, (std::vector<InboxRequest>{{1, "Full", "web", "bo", "c", "u", true},
                                                      {2, "", "api", "", "", "", false},
                                                      {3, "", "api", "", "", "", false}}));
  for (const char* text : {"", "{}", "not json", "[] trailing", "null"}) {
    SCOPED_TRACE(text);
    const auto failed = parse_inbox_requests(text);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().display().starts_with("unexpected output from git: not a search result: "))
        << failed.error().display();
  }
}

TEST(OrganizationInbox, TheLimitIsJudgedOnWhatTheSearchReturned) {
  fixture::Repo repo;
  const struct {
    const char* name;
    std::string answer;
    std::size_t listed;
    bool reached;
  } cases[]{
      {"a full page with one malformed entry", entries(199, R"({"title":"no number","repository":{"name":"web"}})"),
       199, true},
      {"a full page", entries(200), 200, true},
      {"one short of it", entries(199), 199, false},
      {"an owner with nothing open", "[]", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_forge::Tools tools;
    tools.on("gh", search, succeeds(c.answer));
    const auto answer =
        commands_test::call_body("organization_inbox", {{"root", repo.root().string()}, {"organization", "acme"}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["requests"].size(), c.listed);
    EXPECT_EQ((*answer)["reachedTheLimit"], c.reached);
    ASSERT_EQ(tools.calls("gh").size(), 1u);
    EXPECT_EQ(tools.calls("gh")[0].cwd, repo.root().string());
    if (c.listed > 0) {
      EXPECT_EQ((*answer)["requests"][0].dump(),
                R"({"number":1,"title":"T","repository":"web","author":"bo","createdAt":"2026-01-02T10:00:00Z",)"
                R"("url":"https://github.com/acme/web/pull/1","isDraft":false})");
    }
  }
}

TEST(OrganizationInbox, Refusals) {
  fixture::Repo repo;
  const Json args{{"root", repo.root().string()}, {"organization", "acme"}};
  const struct {
    const char* name;
    fake_forge::Answer answer;
    std::string error;
  } cases[]{
      {"no such owner", fails(1, "Invalid search query \"owner:acme is:pr state:open\".\n"),
       "GitHub has no organization or user called acme that this account can search."},
      {"logged out", fails(4, "To get started with GitHub CLI, please run:  gh auth login"),
       "gh is not authenticated: To get started with GitHub CLI, please run:  gh auth login"},
      {"anything else", fails(1, "HTTP 502: Bad Gateway (https://api.github.com/graphql)"), "HTTP 502: Bad Gateway"},
      {"not a list", succeeds(R"({"message":"?"})"),
       "unexpected output from git: not a search result: expected an array, found object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_forge::Tools tools;
    tools.on("gh", search, c.answer);
    EXPECT_EQ(commands_test::call_body("organization_inbox", args).error(), c.error);
  }
  {
    // gh cannot start in a folder that is not there; the answer says so and names nothing else.
    fake_forge::Tools tools;
    tools.on("gh", search, succeeds("[]"));
    const auto failed = commands_test::call_body(
        "organization_inbox", {{"root", (repo.root() / "gone").string()}, {"organization", "acme"}});
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error(), "gh is not installed");
    EXPECT_TRUE(tools.calls("gh").empty());
  }
  fake_forge::Tools none;
  EXPECT_EQ(commands_test::call_body("organization_inbox", args).error(), "gh is not installed");
  EXPECT_TRUE(none.calls("gh").empty());
}

TEST(OrganizationInbox, AnOwnerThatLooksLikeAnOptionStaysAName) {
  fixture::Repo repo;
  fake_forge::Tools tools;
  tools.on("gh", {"search", "prs"}, succeeds("[]"), true);
  ASSERT_TRUE(commands_test::call_body("organization_inbox",
                                       {{"root", repo.root().string()}, {"organization", "--web"}}));
  ASSERT_EQ(tools.calls("gh").size(), 1u);
  EXPECT_EQ(tools.calls("gh")[0].args[2], "--owner=--web");
}

}  // namespace
