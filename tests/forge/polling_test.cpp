// The forge poll through watch_changes with a fake gh or glab: what each read sends on, which
// notices it announces and what a click on one sends back, the quiet failures, and that one
// repository is watched for the whole application.
#include "forge/polling.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "forge/notices.hpp"
#include "support/call_body.hpp"
#include "support/fake_forge.hpp"
#include "support/fixture.hpp"
#include "support/polling_host.hpp"
#include "support/test_host.hpp"

namespace {

using namespace std::chrono_literals;
using commands::Json;
using fake_forge::fails;
using fake_forge::succeeds;
using Args = std::vector<std::string>;

const Args gh_list{"pr",     "list", "--state", "open", "--limit", "50",
                   "--json", "number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,"
                             "latestReviews,mergeable,mergeStateStatus,reviewDecision"};
const Args gh_login{"api", "user", "--jq", ".login"};
const Args glab_list{"mr", "list", "--output", "json", "--per-page", "50"};
const Args glab_login{"api", "user"};

// One pull request as gh lists it.
std::string pr(int number, const std::string& author, const std::string& conclusion = "SUCCESS",
               const std::string& reviews = "[]") {
  return R"({"number":)" + std::to_string(number) + R"(,"title":"Change )" + std::to_string(number) +
         R"(","headRefName":"b)" + std::to_string(number) +
         R"(","baseRefName":"main","isDraft":false,"headRefOid":"abc","author":{"login":")" + author +
         R"("},"url":"u","statusCheckRollup":[{"status":"COMPLETED","conclusion":")" + conclusion +
         R"("}],"latestReviews":)" + reviews + R"(,"mergeable":"MERGEABLE","mergeStateStatus":"CLEAN","reviewDecision":""})";
}
std::string list(const std::vector<std::string>& entries) {
  std::string out = "[";
  for (const auto& entry : entries) out += (out.size() > 1 ? "," : "") + entry;
  return out + "]";
}

using polling_host::PollingHost;

// Records what would have been shown on the desktop, with each notification's click.
struct Desktop {
  struct Shown {
    std::string heading, body;
    std::function<void()> click;
  };
  Desktop() {
    forge::notices::set_announcer([this](const std::string& heading, const std::string& body,
                                         std::function<void()> clicked) {
      std::lock_guard lock(mutex);
      shown.push_back({heading, body, std::move(clicked)});
    });
  }
  ~Desktop() { forge::notices::set_announcer(nullptr); }
  std::vector<Shown> all() {
    std::lock_guard lock(mutex);
    return shown;
  }
  std::mutex mutex;
  std::vector<Shown> shown;
};

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

std::size_t count_calls(const fake_forge::Tools& tools, const std::string& tool, const Args& args,
                        const std::string& cwd = {}) {
  std::size_t n = 0;
  for (const auto& call : tools.calls(tool))
    if (call.args == args && (cwd.empty() || call.cwd == cwd)) ++n;
  return n;
}

testhost::Outcome watch(PollingHost& host, const fixture::Repo& repo, Json forge) {
  Json args{{"root", repo.root().string()}};
  if (!forge.is_null()) args["forge"] = std::move(forge);
  return testhost::call(commands_test::registry(), host, "watch_changes", std::move(args));
}

TEST(WatchChanges, EachReadIsSentOnAndComparedWithTheLast) {
  fixture::Repo repo;
  fake_forge::Tools tools;
  Desktop desktop;
  PollingHost host;
  const std::string cy_review = R"([{"author":{"login":"cy"},"submittedAt":"2026-01-02T10:00:00Z"},)"
                                R"({"author":{"login":"lee"},"submittedAt":"2026-01-02T11:00:00Z"}])";
  tools.on("gh", gh_login, succeeds("lee\n"));
  tools.on_each("gh", gh_list,
                {succeeds(list({pr(7, "lee"), pr(5, "bo")})),
                 fails(1, "error connecting to api.github.com"),
                 // someone else opens 12, I open 13, my 7 starts failing and cy reviews it
                 succeeds(list({pr(7, "lee", "FAILURE", cy_review), pr(5, "bo"), pr(12, "bo"), pr(13, "lee")}))});

  const auto answer = watch(host, repo, "gitHub");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, nullptr);
  ASSERT_TRUE(eventually([&] { return count_calls(tools, "gh", gh_list) >= 5; }));

  // The failed read sent nothing; every other one sent the whole list.
  const auto polled = host.payloads("changes-polled");
  ASSERT_GE(polled.size(), 3u);
  EXPECT_EQ(polled[0].size(), 2u);
  EXPECT_EQ(polled[0][0]["number"], 7);
  EXPECT_EQ(polled[1].size(), 4u);

  // Only the read after the change raised anything, and the reads after it nothing again.
  const auto shown = desktop.all();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].heading, "Checks failed");
  EXPECT_EQ(shown[0].body, "#7 Change 7");
  EXPECT_EQ(shown[1].heading, "cy reviewed your change");
  EXPECT_EQ(shown[2].heading, "bo opened a change");
  EXPECT_EQ(shown[2].body, "#12 Change 12");
  EXPECT_EQ(count_calls(tools, "gh", gh_login), 1u) << "the login is asked once per watch";

  shown[2].click();
  const auto clicked = host.payloads("notice-clicked");
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0].dump(), R"({"kind":"opened","number":12,"title":"Change 12","author":"bo"})");

  // What was seen is kept under the root exactly as given.
  const auto seen = forge::notices::read_seen(host.data.path() / "app" / "notices.json", repo.root().string());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->requests.size(), 4u);
}

TEST(WatchChanges, ALaterRunComparesWithTheFileAndAnUnknownLoginAnnouncesNothing) {
  fixture::Repo repo;
  Desktop desktop;
  PollingHost host;
  {
    fake_forge::Tools tools;
    tools.on("gh", gh_login, fails(1, "To get started with GitHub CLI, please run:  gh auth login"));
    tools.on("gh", gh_list, succeeds(list({pr(12, "bo")})));
    ASSERT_TRUE(watch(host, repo, "gitHub").ok);
    ASSERT_TRUE(eventually([&] { return count_calls(tools, "gh", gh_list) >= 2; }));
    EXPECT_TRUE(desktop.all().empty());
    host.stop();
    std::this_thread::sleep_for(300ms);
  }
  // As after a restart: the file says 12 was seen, so only 14 is new.
  fake_forge::Tools tools;
  tools.on("gh", gh_login, succeeds("lee\n"));
  tools.on("gh", gh_list, succeeds(list({pr(12, "bo"), pr(14, "cy")})));
  ASSERT_TRUE(watch(host, repo, "gitHub").ok);
  ASSERT_TRUE(eventually([&] { return count_calls(tools, "gh", gh_list) >= 2; }));
  const auto shown = desktop.all();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].heading, "cy opened a change");
}

TEST(WatchChanges, OnGitLabTheLoginIsGlabs) {
  fixture::Repo repo;
  fake_forge::Tools tools;
  Desktop desktop;
  PollingHost host;
  tools.on("gh", gh_login, succeeds("somebody-on-github\n"));
  tools.on("glab", glab_login, succeeds(R"({"id":4,"username":"lee","name":"Lee"})"));
  const auto mr = [](int iid, const std::string& author) {
    return R"({"iid":)" + std::to_string(iid) + R"(,"title":"MR )" + std::to_string(iid) +
           R"(","source_branch":"f","target_branch":"main","sha":"s","author":{"username":")" + author +
           R"("},"web_url":"w","draft":false})";
  };
  tools.on_each("glab", glab_list, {succeeds(list({mr(1, "lee")})), succeeds(list({mr(1, "lee"), mr(2, "bo")}))});
  ASSERT_TRUE(watch(host, repo, "gitLab").ok);
  ASSERT_TRUE(eventually([&] { return count_calls(tools, "glab", glab_list) >= 3; }));
  const auto shown = desktop.all();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].heading, "bo opened a change");
  EXPECT_EQ(shown[0].body, "#2 MR 2");
  EXPECT_EQ(count_calls(tools, "gh", gh_login), 0u);
}

TEST(WatchChanges, OneRepositoryForTheWholeApplication) {
  fixture::Repo first, second;
  fake_forge::Tools tools;
  Desktop desktop;
  PollingHost host;
  tools.on("gh", gh_login, succeeds("lee\n"));
  tools.on("gh", gh_list, succeeds("[]"));

  // No forge: nothing starts.
  ASSERT_TRUE(watch(host, first, nullptr).ok);
  ASSERT_TRUE(watch(host, first, "unknown").ok);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(tools.calls("gh").empty());

  // The same root twice keeps the one poll.
  ASSERT_TRUE(watch(host, first, "gitHub").ok);
  ASSERT_TRUE(watch(host, first, "gitHub").ok);
  ASSERT_TRUE(eventually([&] { return count_calls(tools, "gh", gh_list, first.root().string()) >= 2; }));
  EXPECT_EQ(count_calls(tools, "gh", gh_login), 1u);

  // Another root replaces it.
  ASSERT_TRUE(watch(host, second, "gitHub").ok);
  ASSERT_TRUE(eventually([&] { return count_calls(tools, "gh", gh_list, second.root().string()) >= 1; }));
  const std::size_t first_reads = count_calls(tools, "gh", gh_list, first.root().string());
  ASSERT_TRUE(eventually([&] { return count_calls(tools, "gh", gh_list, second.root().string()) >= 4; }));
  // A read of the first root already under way when it was replaced may reach the tool only
  // now, on a loaded machine; no read starts after, though three of the second's did.
  EXPECT_LE(count_calls(tools, "gh", gh_list, first.root().string()), first_reads + 1);
  EXPECT_TRUE(host.polls->is_polling(second.root().string()));
  EXPECT_FALSE(host.polls->is_polling(first.root().string()));
}

TEST(WatchChanges, FailsOnlyWithoutADataFolder) {
  fixture::Repo repo;
  fake_forge::Tools tools;
  PollingHost host;
  host.has_data = false;
  const auto answer = watch(host, repo, "gitHub");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "no data folder here");
  EXPECT_FALSE(host.polls->is_polling(repo.root().string()));
}

}  // namespace
