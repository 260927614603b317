// The real gh (Debian's gh 2.23) run with exactly the GitHub client's argument lists against
// a loopback stand-in for a GitHub Enterprise host: gh must accept every list, and what it
// prints must be what the parsers read. No network: gh reaches the stand-in through
// HTTPS_PROXY and trusts it through SSL_CERT_FILE.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <regex>

#include <nlohmann/json.hpp>

#include "fake_github_server.hpp"
#include "forge/changes.hpp"
#include "forge/detect.hpp"
#include "forge/github/client.hpp"
#include "forge/github/review.hpp"
#include "forge/github/threads.hpp"
#include "forge/locate.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using github::client::CheckState;
using github::client::GitHubClient;
using github::client::MergeState;
using github::client::ReviewMark;
using github::client::ReviewStatus;
using github::merge_policy::MergeMethod;
using ApiJson = nlohmann::json;

// The canned answers, the origin remote and the expected addresses below spell this name out in
// full, so a change here has to be made in those strings too.
constexpr const char* host = "github.example.test";
// SetUp hands this to gh as GH_ENTERPRISE_TOKEN, and answer() expects it back as "token
// test-token" in the Authorization header.
constexpr const char* token = "test-token";
constexpr const char* installed_gh = "/usr/bin/gh";

// Open pull requests as GitHub's GraphQL API answers gh's PullRequestList query: one for every
// check, merge and review state, a draft and a bot.
constexpr const char* open_pull_requests = R"({"data":{"repository":{"pullRequests":{"totalCount":8,"nodes":[
 {"number":42,"title":"Faster widgets","headRefName":"feature/fast","baseRefName":"main","isDraft":false,
  "headRefOid":"000000000000000000000000000000000000002a","author":{"login":"octo","id":"U_octo","name":"Octo"},
  "url":"https://github.example.test/octo/widgets/pull/42",
  "statusCheckRollup":{"nodes":[{"commit":{"statusCheckRollup":{"contexts":{"nodes":[
    {"__typename":"CheckRun","name":"build","checkSuite":{"workflowRun":{"workflow":{"name":"CI"}}},"status":"COMPLETED",
     "conclusion":"SUCCESS","startedAt":"2024-05-01T09:00:00Z","completedAt":"2024-05-01T09:05:00Z","detailsUrl":"https://x/1"},
    {"__typename":"StatusContext","context":"ci/lint","state":"PENDING","targetUrl":"https://x/2","createdAt":"2024-05-01T09:00:00Z"}],
    "pageInfo":{"hasNextPage":false,"endCursor":"Y3Vyc29yOjI="}}}}}]},
  "latestReviews":{"nodes":[{"author":{"login":"reviewer"},"authorAssociation":"MEMBER","submittedAt":"2024-05-01T10:00:00Z","body":"","state":"COMMENTED"}]},
  "mergeable":"MERGEABLE","mergeStateStatus":"BLOCKED","reviewDecision":"REVIEW_REQUIRED"},
 {"number":41,"title":"Bump left-pad","headRefName":"dependabot/npm/left-pad","baseRefName":"main","isDraft":true,
  "headRefOid":"0000000000000000000000000000000000000029","author":{"login":"dependabot"},
  "url":"https://github.example.test/octo/widgets/pull/41",
  "statusCheckRollup":{"nodes":[{"commit":{"statusCheckRollup":{"contexts":{"nodes":[],"pageInfo":{"hasNextPage":false,"endCursor":""}}}}}]},
  "latestReviews":{"nodes":[]},"mergeable":"CONFLICTING","mergeStateStatus":"DIRTY","reviewDecision":null},
 {"number":40,"title":"Fix the gears","headRefName":"fix/gears","baseRefName":"main","isDraft":false,
  "headRefOid":"0000000000000000000000000000000000000028","author":{"login":"hubot","id":"U_hubot","name":"Hubot"},
  "url":"https://github.example.test/octo/widgets/pull/40",
  "statusCheckRollup":{"nodes":[{"commit":{"statusCheckRollup":{"contexts":{"nodes":[
    {"__typename":"CheckRun","name":"build","checkSuite":{"workflowRun":{"workflow":{"name":"CI"}}},"status":"COMPLETED",
     "conclusion":"FAILURE","startedAt":"2024-05-01T09:00:00Z","completedAt":"2024-05-01T09:05:00Z","detailsUrl":"https://x/1"},
    {"__typename":"CheckRun","name":"test","checkSuite":{"workflowRun":{"workflow":{"name":"CI"}}},"status":"IN_PROGRESS",
     "conclusion":"","startedAt":"2024-05-01T09:00:00Z","completedAt":"0001-01-01T00:00:00Z","detailsUrl":"https://x/3"}],
    "pageInfo":{"hasNextPage":false,"endCursor":""}}}}}]},
  "latestReviews":{"nodes":[
    {"author":{"login":"reviewer"},"authorAssociation":"MEMBER","submittedAt":"2024-05-02T08:00:00Z","body":"","state":"CHANGES_REQUESTED"},
    {"author":{"login":"second"},"authorAssociation":"MEMBER","submittedAt":"2024-05-02T09:00:00Z","body":"","state":"APPROVED"}]},
  "mergeable":"MERGEABLE","mergeStateStatus":"BEHIND","reviewDecision":"CHANGES_REQUESTED"},
 {"number":39,"title":"Docs","headRefName":"docs/intro","baseRefName":"main","isDraft":false,
  "headRefOid":"0000000000000000000000000000000000000027","author":{"login":"octo","id":"U_octo","name":"Octo"},
  "url":"https://github.example.test/octo/widgets/pull/39",
  "statusCheckRollup":{"nodes":[{"commit":{"statusCheckRollup":{"contexts":{"nodes":[
    {"__typename":"CheckRun","name":"build","checkSuite":{"workflowRun":{"workflow":{"name":"CI"}}},"status":"IN_PROGRESS",
     "conclusion":"","startedAt":"2024-05-01T09:00:00Z","completedAt":"0001-01-01T00:00:00Z","detailsUrl":"https://x/1"}],
    "pageInfo":{"hasNextPage":false,"endCursor":""}}}}}]},
  "latestReviews":{"nodes":[]},"mergeable":"MERGEABLE","mergeStateStatus":"UNSTABLE","reviewDecision":"APPROVED"},
 {"number":38,"title":"Hooks","headRefName":"chore/hooks","baseRefName":"main","isDraft":false,
  "headRefOid":"0000000000000000000000000000000000000026","author":{"login":"octo","id":"U_octo","name":"Octo"},
  "url":"https://github.example.test/octo/widgets/pull/38",
  "statusCheckRollup":{"nodes":[{"commit":{"statusCheckRollup":{"contexts":{"nodes":[
    {"__typename":"CheckRun","name":"build","checkSuite":{"workflowRun":{"workflow":{"name":"CI"}}},"status":"COMPLETED",
     "conclusion":"NEUTRAL","startedAt":"2024-05-01T09:00:00Z","completedAt":"2024-05-01T09:05:00Z","detailsUrl":"https://x/1"},
    {"__typename":"StatusContext","context":"ci/x","state":"SUCCESS","targetUrl":"https://x/2","createdAt":"2024-05-01T09:00:00Z"}],
    "pageInfo":{"hasNextPage":false,"endCursor":""}}}}}]},
  "latestReviews":{"nodes":[]},"mergeable":"MERGEABLE","mergeStateStatus":"HAS_HOOKS","reviewDecision":"APPROVED"},
 {"number":37,"title":"Clean","headRefName":"feature/clean","baseRefName":"main","isDraft":false,
  "headRefOid":"0000000000000000000000000000000000000025","author":{"login":"octo","id":"U_octo","name":"Octo"},
  "url":"https://github.example.test/octo/widgets/pull/37",
  "statusCheckRollup":{"nodes":[{"commit":{"statusCheckRollup":{"contexts":{"nodes":[
    {"__typename":"StatusContext","context":"ci/x","state":"SUCCESS","targetUrl":"https://x/2","createdAt":"2024-05-01T09:00:00Z"}],
    "pageInfo":{"hasNextPage":false,"endCursor":""}}}}}]},
  "latestReviews":{"nodes":[]},"mergeable":"MERGEABLE","mergeStateStatus":"CLEAN","reviewDecision":"APPROVED"},
 {"number":36,"title":"WIP","headRefName":"wip/draft","baseRefName":"main","isDraft":true,
  "headRefOid":"0000000000000000000000000000000000000024","author":{"login":"octo","id":"U_octo","name":"Octo"},
  "url":"https://github.example.test/octo/widgets/pull/36","statusCheckRollup":{"nodes":[{"commit":{"statusCheckRollup":null}}]},
  "latestReviews":{"nodes":[]},"mergeable":"UNKNOWN","mergeStateStatus":"DRAFT","reviewDecision":null},
 {"number":35,"title":"Not yet known","headRefName":"feature/new","baseRefName":"main","isDraft":false,
  "headRefOid":"0000000000000000000000000000000000000023","author":{"login":"octo","id":"U_octo","name":"Octo"},
  "url":"https://github.example.test/octo/widgets/pull/35","statusCheckRollup":{"nodes":[]},
  "latestReviews":{"nodes":[]},"mergeable":"UNKNOWN","mergeStateStatus":"UNKNOWN","reviewDecision":""}
],"pageInfo":{"hasNextPage":false,"endCursor":"Y3Vyc29yOjg="}}}}})";

// Two branches with two pull requests each. For feature/a the merged 30 must win over the closed
// 28. For feature/b both are closed, and the test expects 25, the one listed last. Of the four, 30
// alone carries a head commit.
constexpr const char* finished_pull_requests = R"({"data":{"repository":{"pullRequests":{"totalCount":4,"nodes":[
 {"number":30,"headRefName":"feature/a","headRefOid":"000000000000000000000000000000000000001e","state":"MERGED"},{"number":28,"headRefName":"feature/a","state":"CLOSED"},
 {"number":27,"headRefName":"feature/b","state":"CLOSED"},{"number":25,"headRefName":"feature/b","state":"CLOSED"}],
 "pageInfo":{"hasNextPage":false,"endCursor":""}}}}})";

// The three merge flags are what allowed_merge_methods() has to turn into squash and rebase
// without merge commits. The default branch, main, is also the base in the compare address that
// the new pull request test expects.
constexpr const char* repository_info = R"({"data":{"repository":{"id":"R_1","name":"widgets",
 "owner":{"id":"O_1","login":"octo"},"description":"Widgets","hasIssuesEnabled":true,"hasWikiEnabled":false,
 "viewerPermission":"WRITE","defaultBranchRef":{"name":"main"},"parent":null,
 "mergeCommitAllowed":false,"squashMergeAllowed":true,"rebaseMergeAllowed":true}}})";

// The id PR_7 must come back in the merge mutation, and feature/seven is the branch whose deletion
// answer() accepts. The address is not in this text; answer() adds it before replying.
constexpr const char* pull_request_seven = R"({"data":{"repository":{"pullRequest":{"id":"PR_7","number":7,
 "state":"OPEN","title":"Seven","commits":{"nodes":[{"commit":{"oid":"7777777777777777777777777777777777777777"}}]},
 "mergeStateStatus":"CLEAN","headRepositoryOwner":{"id":"O_1","login":"octo"},"headRefName":"feature/seven",
 "baseRefName":"main","headRefOid":"7777777777777777777777777777777777777777","isInMergeQueue":false,
 "isMergeQueueEnabled":false}}}})";

// Pull requests the stand-in knows beside seven: a draft, one from a fork, and one of another
// repository, each with the fields gh asks for when it views, readies or checks one out.
ApiJson pull_request_node(int number) {
  // nlohmann::json turns a braced list into an object when each element is a pair that starts with
  // a string, and into an array otherwise. That is why a one-key object such as the author needs
  // double braces: {"login", "octo"} alone would become an array of two strings.
  ApiJson node{{"id", "PR_" + std::to_string(number)}, {"number", number}, {"state", "OPEN"}, {"title", "Pull request"},
            {"headRefName", "feature/n"}, {"baseRefName", "main"}, {"isDraft", false},
            {"headRefOid", std::string(40, '1')}, {"author", {{"login", "octo"}}},
            {"url", "https://github.example.test/octo/widgets/pull/" + std::to_string(number)},
            {"headRepositoryOwner", {{"id", "O_1"}, {"login", "octo"}}},
            {"headRepository", {{"id", "R_1"}, {"name", "widgets"}}}, {"isCrossRepository", false},
            {"maintainerCanModify", false}, {"mergeable", "MERGEABLE"}, {"mergeStateStatus", "CLEAN"},
            {"reviewDecision", "APPROVED"}, {"statusCheckRollup", {{"nodes", ApiJson::array()}}}};
  // gh pr ready sends its mutation only for a draft, so the test that marks 8 as ready would see
  // no request if this flag were false.
  if (number == 8) node["isDraft"] = true;
  // With a head repository that is no remote of the clone, gh fetches refs/pull/11/head from the
  // base repository. The checkout test puts the fork's commit under exactly that ref.
  if (number == 11) {
    // The checkout test expects the local branch to get this name.
    node["headRefName"] = "forked-work";
    node["headRepositoryOwner"] = {{"id", "O_2"}, {"login", "forker"}};
    node["headRepository"] = {{"id", "R_2"}, {"name", "widgets"}};
    node["isCrossRepository"] = true;
  }
  // answer() picks the node by number alone and ignores the repository in the query, so the
  // address is what shows that 5 belongs to octo/other.
  if (number == 5) node["url"] = "https://github.example.test/octo/other/pull/5";
  return {{"data", {{"repository", {{"pullRequest", node}}}}}};
}

// Review threads as GitHub answers the threads query: one live, one outdated.
constexpr const char* review_threads_answer = R"({"data":{"repository":{"pullRequest":{"reviewThreads":{"nodes":[
 {"id":"PRRT_1","isOutdated":false,"isResolved":false,"path":"README","line":1,"startLine":null,"diffSide":"RIGHT",
  "comments":{"nodes":[{"id":"PRRC_1","author":{"login":"octo"},"body":"Why?","createdAt":"2024-05-01T10:00:00Z",
   "diffHunk":"@@ -0,0 +1 @@\n+widgets","originalLine":1,"commit":{"oid":"c1"},"originalCommit":{"oid":"c0"}}]}},
 {"id":"PRRT_2","isOutdated":true,"isResolved":true,"path":"gone.txt","line":null,"startLine":null,"diffSide":"LEFT",
  "comments":{"nodes":[{"id":"PRRC_2","author":null,"body":"old","createdAt":"2024-04-01T10:00:00Z",
   "diffHunk":"@@ -1 +1 @@","originalLine":4,"commit":{"oid":"c2"},"originalCommit":{"oid":"c3"}}]}}]}}}}})";

// GraphQL reports such an error inside a reply with HTTP status 200, so gh has to find it in
// "errors" and not in the status. The message must reach the client's error text unchanged.
constexpr const char* rate_limited =
    R"({"data":null,"errors":[{"type":"RATE_LIMITED","message":"API rate limit exceeded for user ID 1."}]})";

// Environment variables set for one test and put back afterwards.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    // Saving has to come before the change, or the new value would be recorded as the old one.
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) {
    // The text is copied at once, since a later setenv or unsetenv may invalidate the pointer that
    // getenv returns. A null pointer is kept as nullopt, so that a variable that was not set is
    // removed again and not left behind as an empty one.
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  // One entry for each call of set or unset, in call order, not one for each name.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class GhContract : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp here, so the test body does not run and server_ stays null,
    // which TearDown has to allow for.
    if (!fs::exists(installed_gh)) GTEST_SKIP() << "gh is not installed; scripts/bootstrap installs it";
    fs::create_directories(dir_.path() / "bin");
    // The folder given to ScopedInstallFolders holds this one link, so the other programs beside
    // gh in its real folder are not part of it.
    fs::create_symlink(installed_gh, dir_.path() / "bin" / "gh");
    folders_ = std::make_unique<forge::detect::ScopedInstallFolders>(std::vector<fs::path>{dir_.path() / "bin"});
    // The server must exist before the environment is filled in below, because the certificate
    // file and the proxy address come from it.
    server_ = std::make_unique<fake_github::Server>(host, dir_.path(),
                                                    [this](const fake_github::Request& r) { return answer(r); });
    for (const char* name : {"GH_TOKEN", "GITHUB_TOKEN", "GITHUB_ENTERPRISE_TOKEN", "https_proxy", "HTTP_PROXY",
                             "http_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy", "GH_DEBUG", "GH_REPO",
                             "BROWSER", "GH_FORCE_TTY",
                             // gh words its login complaint for automation when CI is set
                             "CI"}) {
      env_.unset(name);
    }
    // gh reads GH_ENTERPRISE_TOKEN for hosts other than github.com. Tests about missing logins
    // remove both this pair's variables.
    env_.set("GH_HOST", host);
    env_.set("GH_ENTERPRISE_TOKEN", token);
    // A folder of the test's own keeps the developer's real gh login and settings out. It has no
    // hosts.yml unless a test writes one.
    env_.set("GH_CONFIG_DIR", (dir_.path() / "gh-config").string());
    env_.set("SSL_CERT_FILE", server_->certificate_authority().string());
    // With a proxy set, gh asks it to CONNECT to the host by name and does not look the name up
    // itself, so a host under .test that has no DNS entry still works.
    env_.set("HTTPS_PROXY", server_->proxy_url());
    // gh pr create --web hands its address to this instead of a browser.
    const fs::path browser = dir_.path() / "browser";
    // The script appends its arguments to the file "opened", one on a line. Because it appends, a
    // page opened by mistake earlier in a test would still show up in the final comparison.
    fixture::write_file(browser, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (dir_.path() / "opened").string() + "'\n");
    ::chmod(browser.c_str(), 0755);
    // gh prefers GH_BROWSER over BROWSER and over its own configuration.
    env_.set("GH_BROWSER", browser.string());

    repo_.commit_file("README", "widgets\n");
    // gh works out both the host and the repository octo/widgets from this remote.
    repo_.git("remote add origin https://github.example.test/octo/widgets.git");
  }

  void TearDown() override {
    // Null when SetUp skipped the test.
    if (!server_) return;
    std::lock_guard lock(mutex_);
    // This catches an unknown request even where the client coped with the 500 it got and the
    // test's own expectations held.
    EXPECT_TRUE(unanswered_.empty()) << "gh asked what the stand-in does not know:\n" << testing::PrintToString(unanswered_);
  }

  GitHubClient client() const {
    auto located = GitHubClient::locating(repo_.root());
    EXPECT_TRUE(located);
    return *located;
  }

  // The requests the stand-in saw whose target starts with `prefix`.
  std::vector<fake_github::Request> seen(const std::string& prefix) const {
    std::vector<fake_github::Request> out;
    // requests() returns a copy, so the loop walks a snapshot and is not disturbed by requests
    // that arrive meanwhile.
    for (auto& r : server_->requests()) {
      // A prefix also matches longer paths: "/api/v3/repos/octo/widgets" finds the request to
      // change the repository as well as the reviews posted beneath it.
      if (r.target.starts_with(prefix)) out.push_back(r);
    }
    return out;
  }

  static ApiJson graphql_variables(const fake_github::Request& request) {
    // A body without variables gives an empty object, so callers can look up keys with a default.
    // A body that is not JSON throws.
    return ApiJson::parse(request.body).value("variables", ApiJson::object());
  }

  // Runs on the server's thread. The clauses are tried from top to bottom and the first match
  // replies; a GraphQL request that matches none falls through the REST clauses to the end, where
  // it is recorded and refused.
  fake_github::Response answer(const fake_github::Request& request) {
    // Checked before all else, so a canned answer reaches the client only if gh picked up the
    // right token and sent it in this form.
    if (request.authorization != std::string("token ") + token) {
      return {401, R"({"message":"Bad credentials","documentation_url":"https://docs.github.com/rest"})"};
    }
    if (request.method == "POST" && request.target == "/api/graphql") {
      const ApiJson body = ApiJson::parse(request.body);
      const std::string query = body.value("query", "");
      std::smatch match;
      // Takes the word after "query" or "mutation": "query PullRequestList($owner: ..." gives
      // PullRequestList. A query without a name gives an empty string and is recognised further
      // down by a field in its text.
      const std::string operation =
          std::regex_search(query, match, std::regex(R"((query|mutation)\s+(\w+))")) ? match[2].str() : "";
      const ApiJson variables = body.value("variables", ApiJson::object());
      if (operation == "PullRequestList") {
        // Open and finished pull requests come through the same operation and differ in the state
        // variable. The comparison is of whole arrays, order included, so ["MERGED","CLOSED"]
        // would match neither clause and end up as unanswered.
        if (variables.value("state", ApiJson::array()) == ApiJson::array({"OPEN"})) {
          return {200, rate_limited_ ? rate_limited : open_pull_requests};
        }
        if (variables.value("state", ApiJson::array()) == ApiJson::array({"CLOSED", "MERGED"})) {
          return {200, finished_pull_requests};
        }
      }
      if (operation == "RepositoryInfo") return {200, repository_info};
      // gh asks which fields the host's PullRequest type has before it uses newer ones. The two
      // named here are present in pull_request_seven.
      if (operation == "PullRequest_fields") {
        return {200, R"({"data":{"PullRequest":{"fields":[{"name":"isInMergeQueue"},{"name":"isMergeQueueEnabled"}]}}})"};
      }
      // Has to stand before the general clause below, which takes any number and would answer 7
      // with a generated node.
      if (operation == "PullRequestByNumber" && variables.value("pr_number", 0) == 7) {
        ApiJson seven = ApiJson::parse(pull_request_seven);
        seven["data"]["repository"]["pullRequest"]["url"] = "https://github.example.test/octo/widgets/pull/7";
        return {200, seven.dump()};
      }
      if (operation == "PullRequestByNumber") return {200, pull_request_node(variables.value("pr_number", 0)).dump()};
      // An empty reply is enough for gh here; the test counts the mutations that were sent.
      if (operation == "PullRequestReadyForReview" || operation == "ConvertPullRequestToDraft") {
        return {200, R"({"data":{}})"};
      }
      if (query.find("reviewThreads(first:100)") != std::string::npos) return {200, review_threads_answer};
      if (query.find("addPullRequestReviewThreadReply") != std::string::npos) {
        return {200, R"({"data":{"addPullRequestReviewThreadReply":{"comment":{"id":"PRRC_9"}}}})"};
      }
      // Must be tested before resolveReviewThread, because that name is contained in
      // unresolveReviewThread. In the other order a request to reopen a thread would be answered
      // with isResolved true.
      if (query.find("unresolveReviewThread") != std::string::npos) {
        return {200, R"({"data":{"unresolveReviewThread":{"thread":{"id":"PRRT_1","isResolved":false}}}})"};
      }
      if (query.find("resolveReviewThread") != std::string::npos) {
        return {200, R"({"data":{"resolveReviewThread":{"thread":{"id":"PRRT_1","isResolved":true}}}})"};
      }
      // The reply says nothing about the merge method; the merge test reads that from the recorded
      // request.
      if (operation == "PullRequestMerge") return {200, R"({"data":{"mergePullRequest":{"clientMutationId":""}}})"};
    }
    // An Enterprise host serves its REST API under /api/v3 and GraphQL under /api/graphql, unlike
    // github.com with its separate API host.
    if (request.method == "GET" && request.target == "/api/v3/user") return {200, R"({"login":"tester","id":1})"};
    // A 404 is how the REST API says that a repository has no README. Without this clause the
    // request would count as unanswered and fail the test.
    if (request.method == "GET" && request.target == "/api/v3/repos/octo/widgets/readme") {
      return {404, R"({"message":"Not Found"})"};
    }
    if (request.method == "POST" && request.target == "/api/v3/repos/octo/widgets/pulls/7/reviews") {
      return {200, R"({"id":1,"state":"APPROVED"})"};
    }
    if (request.method == "PATCH" && request.target == "/api/v3/repos/octo/widgets") return {200, R"({"id":1})"};
    // The slash in feature/seven must arrive as %2F. The 204 status means success with no body.
    if (request.method == "DELETE" && request.target == "/api/v3/repos/octo/widgets/git/refs/heads/feature%2Fseven") {
      return {204, ""};
    }
    std::lock_guard lock(mutex_);
    // The body is kept too, so that the failure message in TearDown shows the query gh sent and
    // not just its address.
    unanswered_.push_back(request.method + " " + request.target + " " + request.body);
    return {500, R"({"message":"the stand-in does not know this request"})"};
  }

  fixture::Repo repo_;
  fixture::TempDir dir_;
  ScopedEnvironment env_;
  std::unique_ptr<forge::detect::ScopedInstallFolders> folders_;
  std::unique_ptr<fake_github::Server> server_;
  // Guards unanswered_, which the server's thread appends to and TearDown reads.
  std::mutex mutex_;
  std::vector<std::string> unanswered_;
  // When set, the list of open pull requests is answered with the rate limit error. Other requests
  // are not affected.
  bool rate_limited_ = false;
};

TEST_F(GhContract, DetectionAsksGhAboutAnEnterpriseHost) {
  const auto detected = runtime::block_on(forge::detect::detect(repo_.root(), std::nullopt));
  ASSERT_TRUE(detected) << detected.error().display();
  // The host is not github.com, so the reason has to be that the tool answered, not that the name
  // was recognised from a fixed address.
  EXPECT_EQ(*detected, (forge::detect::Detection{forge::Forge::GitHub, std::string(host),
                                                 forge::detect::ForgeReason::ToolAnswered, false}));
  // Exactly one GraphQL request: detection must not ask gh's host twice.
  EXPECT_EQ(seen("/api/graphql").size(), 1u);
}

TEST_F(GhContract, OpenPullRequestsAreReadFromWhatGhPrints) {
  const auto requests = runtime::block_on(client().open_pull_requests(50));
  ASSERT_TRUE(requests) << requests.error().display();
  // The rows stand in the order of the nodes in open_pull_requests, 42 down to 35, and are
  // compared by position.
  const struct {
    std::uint64_t number;
    // A failure outweighs a check still running: 40 has one of each and is Failing, while 42 with
    // a success and a pending status is Pending. NEUTRAL counts as passing, as 38 shows. No
    // checks, an empty rollup and a null one all give None.
    CheckState checks;
    // 41 is CONFLICTING and DIRTY and becomes Conflicting. HAS_HOOKS on 38 is read as Unstable,
    // the same as UNSTABLE on 39.
    MergeState merge;
    // A null decision (41, 36) and an empty one (35) both mean None.
    ReviewStatus review;
    bool draft;
    // gh takes an author without an id for a bot and prints "app/" before the login, hence
    // app/dependabot for 41.
    const char* author;
    // A mark holds the reviewer and the time, whatever the verdict: 40 lists a request for changes
    // and an approval, and 42 a mere comment.
    std::vector<ReviewMark> reviews;
  } expected[]{
      {42, CheckState::Pending, MergeState::Blocked, ReviewStatus::ReviewRequired, false, "octo",
       {{"reviewer", "2024-05-01T10:00:00Z"}}},
      {41, CheckState::None, MergeState::Conflicting, ReviewStatus::None, true, "app/dependabot", {}},
      {40, CheckState::Failing, MergeState::Behind, ReviewStatus::ChangesRequested, false, "hubot",
       {{"reviewer", "2024-05-02T08:00:00Z"}, {"second", "2024-05-02T09:00:00Z"}}},
      {39, CheckState::Pending, MergeState::Unstable, ReviewStatus::Approved, false, "octo", {}},
      {38, CheckState::Passing, MergeState::Unstable, ReviewStatus::Approved, false, "octo", {}},
      {37, CheckState::Passing, MergeState::Clean, ReviewStatus::Approved, false, "octo", {}},
      {36, CheckState::None, MergeState::Draft, ReviewStatus::None, true, "octo", {}},
      {35, CheckState::None, MergeState::Unknown, ReviewStatus::None, false, "octo", {}},
  };
  // Has to stop the test on a mismatch, since the loop indexes expected by the position in the
  // result.
  ASSERT_EQ(requests->size(), std::size(expected));
  for (std::size_t i = 0; i < requests->size(); ++i) {
    const auto& got = (*requests)[i];
    SCOPED_TRACE(got.number);
    EXPECT_EQ(got.number, expected[i].number);
    EXPECT_EQ(got.check_state, expected[i].checks);
    EXPECT_EQ(got.merge_state, expected[i].merge);
    EXPECT_EQ(got.review_status, expected[i].review);
    EXPECT_EQ(got.is_draft, expected[i].draft);
    EXPECT_EQ(got.author, expected[i].author);
    EXPECT_EQ(got.reviews, expected[i].reviews);
    EXPECT_EQ(got.base_ref_name, "main");
    EXPECT_EQ(got.url, "https://github.example.test/octo/widgets/pull/" + std::to_string(got.number));
    EXPECT_EQ(got.head_ref_oid.size(), 40u);
  }
  EXPECT_EQ((*requests)[0].title, "Faster widgets");
  EXPECT_EQ((*requests)[0].head_ref_name, "feature/fast");

  const auto lists = seen("/api/graphql");
  ASSERT_FALSE(lists.empty());
  EXPECT_EQ(graphql_variables(lists.back()).value("limit", 0), 50);
}

TEST_F(GhContract, FinishedPullRequestsMergeMethodsAndTheUser) {
  const auto finished = runtime::block_on(client().finished_pull_requests(100));
  ASSERT_TRUE(finished) << finished.error().display();
  // The merged 30 for feature/a, the closed 25 for feature/b, and the head commit of the merged
  // one, which ends in 1e, hexadecimal for 30.
  EXPECT_EQ(*finished, (github::client::FinishedChanges{{{"feature/a", 30}},
                                                         {{"feature/b", 25}},
                                                         {{"feature/a", {"000000000000000000000000000000000000001e"}}}}));
  // Read before the next call, because asking for the merge methods sends a GraphQL request of its
  // own and back() would then be that one.
  EXPECT_EQ(graphql_variables(seen("/api/graphql").back()).value("limit", 0), 100);

  const auto methods = runtime::block_on(client().allowed_merge_methods());
  ASSERT_TRUE(methods) << methods.error().display();
  EXPECT_EQ(*methods, (std::set<MergeMethod>{MergeMethod::Squash, MergeMethod::Rebase}));

  const auto user = runtime::block_on(client().current_user());
  ASSERT_TRUE(user) << user.error().display();
  EXPECT_EQ(*user, std::optional<std::string>("tester"));
}

TEST_F(GhContract, MergeSendsTheMethodAndDeletesTheBranchWhenAsked) {
  const auto squashed = runtime::block_on(client().merge_pull_request(7, MergeMethod::Squash, false));
  ASSERT_TRUE(squashed) << squashed.error().display();
  const auto rebased = runtime::block_on(client().merge_pull_request(7, MergeMethod::Rebase, true));
  ASSERT_TRUE(rebased) << rebased.error().display();

  std::vector<std::string> methods;
  for (const auto& request : seen("/api/graphql")) {
    // gh sends other GraphQL requests around each merge, such as the lookup of the pull request.
    // They have no mergeMethod in their input and are passed over.
    const ApiJson input = graphql_variables(request).value("input", ApiJson::object());
    if (input.contains("mergeMethod")) {
      methods.push_back(input["mergeMethod"]);
      EXPECT_EQ(input.value("pullRequestId", ""), "PR_7");
    }
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"SQUASH", "REBASE"}));
  // Two merges but one deletion, because only the second call asked for the branch to go.
  EXPECT_EQ(seen("/api/v3/repos/octo/widgets/git/refs/heads/").size(), 1u);
}

TEST_F(GhContract, NewPullRequestPageOpensForAPushedBranch) {
  repo_.git("switch -q -c feature/web");
  repo_.commit_file("web", "w\n");
  // The branch exists only locally at this point. gh cannot ask where to push without a terminal,
  // so it gives up, and its words must reach the user.
  const auto unpushed = runtime::block_on(forge::changes::create_change_in_browser(repo_.root(), forge::Forge::GitHub));
  ASSERT_FALSE(unpushed);
  EXPECT_EQ(unpushed.error().display(),
            "Could not open a new change in the browser: aborted: you must first push the current branch to a remote, "
            "or use the --head flag");

  // Writes the remote-tracking ref by hand. With the upstream set on the next line the branch
  // looks pushed to gh, with no push to a host that has no git server.
  repo_.git("update-ref refs/remotes/origin/feature/web HEAD");
  repo_.git("branch -q --set-upstream-to=origin/feature/web");
  const auto opened = runtime::block_on(forge::changes::create_change_in_browser(repo_.root(), forge::Forge::GitHub));
  ASSERT_TRUE(opened) << opened.error().display();
  // Exact equality also shows that the failed attempt above opened nothing. The last newline comes
  // from the browser script.
  EXPECT_EQ(fixture::read_file(dir_.path() / "opened"),
            "https://github.example.test/octo/widgets/compare/main...feature%2Fweb?body=&expand=1\n");
}

TEST_F(GhContract, NobodyLoggedIn) {
  // The configuration folder has no login either, so gh is left with none at all.
  env_.unset("GH_ENTERPRISE_TOKEN");
  env_.unset("GH_HOST");
  const auto detected = runtime::block_on(forge::detect::detect(repo_.root(), std::nullopt));
  ASSERT_TRUE(detected) << detected.error().display();
  EXPECT_EQ(detected->forge, forge::Forge::GitHub);
  EXPECT_TRUE(detected->needs_authentication);

  const auto requests = runtime::block_on(client().open_pull_requests(50));
  ASSERT_FALSE(requests);
  EXPECT_EQ(requests.error().display(),
            "Could not list this repository's open pull requests: gh is not authenticated: To get started with GitHub "
            "CLI, please run:  gh auth login\nAlternatively, populate the GH_TOKEN environment variable with a GitHub "
            "API authentication token.");
  // Neither the detection nor the list got as far as the host: gh refused both before sending
  // anything.
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(GhContract, RemotesOnAHostGhDoesNotKnow) {
  // Logged in to the stand-in, but the origin lives elsewhere.
  env_.unset("GH_ENTERPRISE_TOKEN");
  env_.unset("GH_HOST");
  // The login now comes from gh's own hosts file. GH_HOST has to be unset, because it would make
  // gh look for remotes on that host alone.
  fixture::write_file(dir_.path() / "gh-config" / "hosts.yml",
                      std::string(host) + ":\n    oauth_token: " + token + "\n    user: tester\n    git_protocol: https\n");
  // gh knows one host and the only remote is on another, so gh has nothing to match them by.
  repo_.git("remote set-url origin https://git.elsewhere.test/octo/widgets.git");

  const auto detected = runtime::block_on(forge::detect::detect(repo_.root(), std::nullopt));
  ASSERT_TRUE(detected) << detected.error().display();
  EXPECT_EQ(*detected, (forge::detect::Detection{forge::Forge::Unknown, std::string("git.elsewhere.test"),
                                                 forge::detect::ForgeReason::Unclaimed, false}));
  const auto requests = runtime::block_on(client().open_pull_requests(50));
  ASSERT_FALSE(requests);
  EXPECT_EQ(requests.error().display(),
            "Could not list this repository's open pull requests: this repository's remotes are not on a known host");
}

TEST_F(GhContract, RateLimitAndUnreachableHost) {
  rate_limited_ = true;
  const auto limited = runtime::block_on(client().open_pull_requests(50));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().display(),
            "Could not list this repository's open pull requests: API rate limit exceeded for user ID 1.");

  // The login stays valid here, so the failure below is one of connection alone. This second
  // change of the variable is undone before the one from SetUp.
  env_.set("HTTPS_PROXY", "http://127.0.0.1:1");  // nothing listens there
  const auto unreachable = runtime::block_on(client().open_pull_requests(50));
  ASSERT_FALSE(unreachable);
  const std::string text = unreachable.error().display();
  // The middle of the message is worded by gh and the system, so just the start and the cause are
  // checked.
  EXPECT_TRUE(text.starts_with("Could not list this repository's open pull requests: ")) << text;
  EXPECT_NE(text.find("connection refused"), std::string::npos) << text;
  // A network failure must not be taken for a missing login, which would send the user to log in
  // for nothing.
  EXPECT_FALSE(forge::remote::looks_like_an_authentication_problem(text)) << text;
}

// The graphql request bodies gh sent that hold `text`.
std::vector<ApiJson> graphql_bodies(const std::vector<fake_github::Request>& requests, const std::string& text) {
  std::vector<ApiJson> out;
  for (const auto& r : requests) {
    // The search runs on the raw JSON text, so `text` must not hold characters that JSON escapes,
    // such as quotes or newlines.
    if (r.target == "/api/graphql" && r.body.find(text) != std::string::npos) out.push_back(ApiJson::parse(r.body));
  }
  return out;
}

TEST_F(GhContract, ReviewThreadsAreReadRepliedToAndResolved) {
  const auto threads = runtime::block_on(client().review_threads(42));
  ASSERT_TRUE(threads) << threads.error().display();
  ASSERT_EQ(threads->size(), 2u);
  EXPECT_EQ((*threads)[1].side, github::threads::DiffSide::Left);
  // This thread is outdated and its line is null; the 4 comes from originalLine of its first
  // comment.
  EXPECT_EQ((*threads)[1].original_line, 4u);
  auto sent = graphql_bodies(server_->requests(), "reviewThreads");
  ASSERT_EQ(sent.size(), 1u);
  // -F filled the placeholders and typed the number; -f kept the query a string.
  EXPECT_EQ(sent[0]["variables"], (ApiJson{{"owner", "octo"}, {"name", "widgets"}, {"number", 42}}));
  // The query must arrive exactly as the constant has it, with nothing in it expanded by gh.
  EXPECT_EQ(sent[0]["query"], github::threads::threads_query);

  // A file that must never be sent: an id naming it reaches GitHub as text.
  const fs::path secret = dir_.path() / "secret";
  fixture::write_file(secret, "PRIVATE KEY");
  // With -F, gh api replaces a value that starts with @ by the contents of the file named after
  // it. An id of this form therefore shows whether the client passes ids in the way that keeps
  // them as text.
  const std::string id = "@" + secret.string();
  // The spaces and the newline around the text are deliberate: the request checked below must
  // carry them untrimmed.
  const auto reply = runtime::block_on(client().reply_to_thread(id, " Done\n"));
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(*reply, "PRRC_9");
  const auto resolved = runtime::block_on(client().set_thread_resolved(id, true));
  ASSERT_TRUE(resolved) << resolved.error().display();
  EXPECT_TRUE(*resolved);
  const auto reopened = runtime::block_on(client().set_thread_resolved(id, false));
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_FALSE(*reopened);

  sent = graphql_bodies(server_->requests(), "addPullRequestReviewThreadReply");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["variables"], (ApiJson{{"body", " Done\n"}, {"thread", id}}));
  sent = graphql_bodies(server_->requests(), "resolveReviewThread");
  // Two, because the search text is also part of unresolveReviewThread: one request to resolve and
  // one to reopen.
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& body : sent) EXPECT_EQ(body["variables"], (ApiJson{{"thread", id}}));
  for (const auto& r : server_->requests()) EXPECT_EQ(r.body.find("PRIVATE KEY"), std::string::npos);
}

TEST_F(GhContract, ReviewGoesOutAsOneRequest) {
  using github::review::PendingComment;
  const auto sent = runtime::block_on(client().review(7, github::review::ReviewDecision::Approve, "Nice",
                                                      {PendingComment{"README", 1, github::threads::DiffSide::Right,
                                                                      std::nullopt, "here"}}));
  ASSERT_TRUE(sent) << sent.error().display();
  const auto posts = seen("/api/v3/repos/octo/widgets/pulls/7/reviews");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  // Compared as parsed JSON, so the order of keys does not matter. The nullopt given above must
  // leave no key behind, not even a null one.
  EXPECT_EQ(ApiJson::parse(posts[0].body),
            ApiJson::parse(R"({"body":"Nice","comments":[{"body":"here","line":1,"path":"README","side":"RIGHT"}],"event":"APPROVE"})"));

  ASSERT_TRUE(runtime::block_on(client().enable_merge_commits()));
  const auto patches = seen("/api/v3/repos/octo/widgets");
  ASSERT_FALSE(patches.empty());
  // The prefix also matches the review posted above, so the last request is the one to look at.
  EXPECT_EQ(patches.back().method, "PATCH");
  // The value must be the JSON boolean true; the string "true" would not compare equal.
  EXPECT_EQ(ApiJson::parse(patches.back().body), (ApiJson{{"allow_merge_commit", true}}));
}

TEST_F(GhContract, ReadyDraftViewAndTheRepositoryOfAPullRequest) {
  // Both calls have to change something: 8 is a draft and 7 is not. gh sends no mutation for a
  // pull request already in the wanted state.
  ASSERT_TRUE(runtime::block_on(client().set_pull_request_draft(8, false)));
  ASSERT_TRUE(runtime::block_on(client().set_pull_request_draft(7, true)));
  EXPECT_EQ(graphql_bodies(server_->requests(), "markPullRequestReadyForReview").size(), 1u);
  EXPECT_EQ(graphql_bodies(server_->requests(), "convertPullRequestToDraft").size(), 1u);

  const auto elsewhere = runtime::block_on(client().pull_request_elsewhere("octo/other", 5));
  ASSERT_TRUE(elsewhere) << elsewhere.error().display();
  EXPECT_EQ(elsewhere->number, 5u);
  EXPECT_EQ(elsewhere->url, "https://github.example.test/octo/other/pull/5");
  // The generated node has no reviews at all, and the parser must read that as an empty list.
  EXPECT_TRUE(elsewhere->reviews.empty());

  const auto repository = runtime::block_on(client().pull_request_repository(7));
  ASSERT_TRUE(repository) << repository.error().display();
  EXPECT_EQ(*repository, std::optional<std::string>("octo/widgets"));
}

TEST_F(GhContract, CheckoutOfAPullRequestFromAFork) {
  // The base repository, as a local bare one that carries the fork's work under refs/pull/11/head.
  const fs::path bare = dir_.path() / "widgets.git";
  fixture::run_git(dir_.path(), {"init", "-q", "--bare", bare.string()});
  // Pushed by path, since origin still names the Enterprise host at this point.
  repo_.git("push -q " + fixture::quote(bare.string()) + " main");
  repo_.git("switch -q -c scratch");
  const std::string forked = repo_.commit_file("fork.txt", "from the fork\n");
  // GitHub publishes the head of each pull request under such a ref in the base repository, which
  // is how a fork's work can be fetched without a remote for the fork.
  repo_.git("push -q " + fixture::quote(bare.string()) + " scratch:refs/pull/11/head");
  // Git does not delete the branch that is checked out, so main comes first. With scratch gone, no
  // local branch holds the fork's commit, and the checkout has to fetch it. The capital -D is
  // needed because scratch was not merged.
  repo_.git("switch -q main");
  repo_.git("branch -q -D scratch");
  // gh reads the repository from the push address; git fetches from the bare one.
  repo_.git("remote set-url origin " + fixture::quote(bare.string()));
  repo_.git("remote set-url --push origin https://github.example.test/octo/widgets.git");

  const auto checked_out = runtime::block_on(client().checkout_pull_request(11));
  ASSERT_TRUE(checked_out) << checked_out.error().display();
  // The commit made on scratch, so the work came from the ref in the bare repository. The
  // headRefOid in the node, forty ones, plays no part in it.
  EXPECT_EQ(fixture::trimmed(repo_.git("rev-parse HEAD")), forked);
  EXPECT_EQ(fixture::trimmed(repo_.git("branch --show-current")), "forked-work");
}

}  // namespace
