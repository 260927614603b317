// Open and finished changes, and the page for a new change, through fake gh and glab.
#include "forge/changes.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "forge/github/client.hpp"
#include "forge/github/temporary_json.hpp"
#include "forge/tool_run.hpp"
#include "support/call_body.hpp"
#include "support/fake_forge.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using commands::Json;
using fake_forge::fails;
using fake_forge::succeeds;
using forge::Forge;

const std::vector<std::string> gh_open_list{
    "pr",     "list", "--state", "open", "--limit", "50",
    "--json", "number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,latestReviews,"
              "mergeable,mergeStateStatus,reviewDecision"};
const std::vector<std::string> glab_open_list{"mr", "list", "--output", "json", "--per-page", "50"};

constexpr const char* one_pull_request =
    R"([{"number":3,"title":"T","headRefName":"feat","baseRefName":"main","isDraft":false,"headRefOid":"abc",)"
    R"("author":{"login":"octo"},"url":"https://github.com/o/r/pull/3","statusCheckRollup":[],"latestReviews":[],)"
    R"("mergeable":"MERGEABLE","mergeStateStatus":"CLEAN","reviewDecision":"APPROVED"}])";

std::string try_open_error(const fixture::Repo& repo, Forge forge) {
  auto result = runtime::block_on(forge::changes::try_open_changes(repo.root(), forge, 50));
  EXPECT_FALSE(result);
  return result ? std::string() : result.error().display();
}

TEST(OpenChanges, GitHubThroughGh) {
  fixture::Repo repo;
  fake_forge::Tools tools;
  tools.on("gh", gh_open_list, succeeds(one_pull_request));
  const auto answer = commands_test::call_body("open_changes", {{"root", repo.root().string()}, {"forge", "gitHub"}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 1u);
  EXPECT_EQ((*answer)[0]["number"], 3);
  EXPECT_EQ((*answer)[0]["author"], "octo");
  EXPECT_EQ((*answer)[0]["mergeState"], "clean");
  EXPECT_EQ((*answer)[0]["reviewStatus"], "approved");
  const auto calls = tools.calls("gh");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, gh_open_list);
  EXPECT_EQ(calls[0].cwd, repo.root().string());
}

TEST(OpenChanges, GitLabMergeRequestsInTheSameRecord) {
  fixture::Repo repo;
  fake_forge::Tools tools;
  tools.on("glab", glab_open_list,
           succeeds(R"([{"iid":8,"title":"M","source_branch":"fix","target_branch":"main","sha":"s",)"
                    R"("author":{"username":"dev"},"web_url":"https://gitlab.com/g/p/-/merge_requests/8",)"
                    R"("head_pipeline":{"status":"running"},"has_conflicts":false}])"));
  const auto answer = commands_test::call_body("open_changes", {{"root", repo.root().string()}, {"forge", "gitLab"}});
  ASSERT_TRUE(answer) << answer.error();
  const Json expected = Json::parse(
      R"([{"number":8,"title":"M","headRefName":"fix","baseRefName":"main","isDraft":false,"headRefOid":"s",)"
      R"("author":"dev","url":"https://gitlab.com/g/p/-/merge_requests/8","checkState":"pending",)"
      R"("mergeState":"unknown","reviewStatus":"none","reviews":[]}])");
  EXPECT_EQ(*answer, expected);
  EXPECT_EQ(tools.argument_lists("glab"), std::vector<std::vector<std::string>>{glab_open_list});
}

TEST(OpenChanges, NothingToAskAnswersEmptyWithoutRunningAnything) {
  fixture::Repo repo;
  fake_forge::Tools tools;
  tools.otherwise("gh", succeeds(one_pull_request)).otherwise("glab", succeeds("[]"));
  for (const Json& forge : {Json(nullptr), Json("unknown")}) {
    Json args{{"root", repo.root().string()}};
    if (!forge.is_null()) args["forge"] = forge;
    EXPECT_EQ(commands_test::call_body("open_changes", args).value(), Json::array());
  }
  EXPECT_EQ(commands_test::call_body("open_changes", {{"root", repo.root().string()}}).value(), Json::array());
  EXPECT_TRUE(tools.calls("gh").empty());
  EXPECT_TRUE(tools.calls("glab").empty());
  EXPECT_EQ(try_open_error(repo, Forge::Unknown),
            "unexpected output from git: this repository is not on a forge we recognise");
}

TEST(OpenChanges, FailuresReadAsNothingOpenAndSayWhyToThePoller) {
  // Texts as gh 2.23 and glab print them.
  const std::string list = "Could not list this repository's open pull requests: ";
  const struct {
    const char* name;
    fake_forge::Answer gh;
    std::string why;
  } cases[]{
      {"not logged in",
       fails(4, "To get started with GitHub CLI, please run:  gh auth login\nAlternatively, populate the GH_TOKEN "
                "environment variable with a GitHub API authentication token."),
       list + "gh is not authenticated: To get started with GitHub CLI, please run:  gh auth login\nAlternatively, "
              "populate the GH_TOKEN environment variable with a GitHub API authentication token."},
      {"not a GitHub host",
       fails(1, "none of the git remotes configured for this repository point to a known GitHub host. To tell gh "
                "about a new GitHub host, please use `gh auth login`"),
       list + "this repository's remotes are not on a known host"},
      {"rate limited", fails(1, "GraphQL: API rate limit exceeded for user ID 1. (repository.pullRequests)"),
       list + "API rate limit exceeded for user ID 1."},
      {"network down",
       fails(1, "error connecting to api.github.com\ncheck your internet connection or https://githubstatus.com"),
       list + "error connecting to api.github.com\ncheck your internet connection or https://githubstatus.com"},
      {"silent failure with output", fails(1, "", "something on standard output\n"),
       list + "gh failed without saying why."},
      {"silent failure", fails(1, ""), list + "gh failed without saying why."},
      {"a token in an address", fails(1, "fatal: https://x-access-token:ghp_SECRET@github.com/o/r: refused"),
       list + "fatal: https://***@github.com/o/r: refused"},
      {"not a list", succeeds(R"({"message":"odd"})"), "unexpected output from git: expected a list: found object instead"},
      {"an entry without refs", succeeds(R"([{"number":1}])"), "unexpected output from git: pull request is missing its refs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::Repo repo;
    fake_forge::Tools tools;
    tools.on("gh", gh_open_list, c.gh);
    EXPECT_EQ(commands_test::call_body("open_changes", {{"root", repo.root().string()}, {"forge", "gitHub"}}).value(),
              Json::array());
    EXPECT_EQ(try_open_error(repo, Forge::GitHub), c.why);
  }
}

// A gh of our own making: a shell script that notes its process id, then `body`.
void install_gh_script(const fake_forge::Tools& tools, const fs::path& pid_file, const std::string& body) {
  fixture::write_file(tools.path("gh"), "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\n" + body + "\n");
  fs::permissions(tools.path("gh"), fs::perms(0755));
}

bool process_exists(const fs::path& pid_file) {
  // No pid noted: a loaded machine ended the script before its first line, and so before
  // anything it would start.
  const std::string pid = fixture::trimmed(fixture::read_file(pid_file));
  return !pid.empty() && fs::exists(fs::path("/proc") / pid);
}

TEST(OpenChanges, AToolThatHangsOrPrintsWithoutEndFailsAtItsLimitAndLeavesNoChild) {
  const auto limits = forge::tool::limits();
  // Shown by the tool's own name, as every failed run is.
  const std::string run = "gh pr list --state open --limit 50 --json number,title,headRefName,baseRefName,isDraft,"
                          "headRefOid,author,url,statusCheckRollup,latestReviews,mergeable,mergeStateStatus,"
                          "reviewDecision";
  const struct {
    const char* name;
    std::string body;
    // Each case reaches only its own limit: on a loaded machine a second, short one could
    // come first.
    std::chrono::milliseconds time;
    std::string why;
  } cases[]{
      // The child it starts keeps the output open: it has to end with the tool.
      {"never answers", "sleep 600 & wait", std::chrono::seconds(1), run + " timed out after 1 s"},
      {"prints without end", "exec yes", std::chrono::minutes(10), run + " printed more than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forge::tool::set_limits({c.time, std::size_t{1} << 20});
    fixture::Repo repo;
    fake_forge::Tools tools;
    const fs::path pid_file = repo.parent() / "gh-pid";
    install_gh_script(tools, pid_file, c.body);
    EXPECT_EQ(try_open_error(repo, Forge::GitHub), c.why);
    EXPECT_FALSE(process_exists(pid_file));
  }
  // The poll's own, shorter limit wins over the tools' one.
  forge::tool::set_limits({std::chrono::minutes(10), std::size_t{1} << 20});
  fixture::Repo repo;
  fake_forge::Tools tools;
  install_gh_script(tools, repo.parent() / "gh-pid", "exec sleep 600");
  auto polled = runtime::block_on(
      forge::changes::try_open_changes(repo.root(), Forge::GitHub, 50, std::chrono::milliseconds(500)));
  ASSERT_FALSE(polled);
  EXPECT_EQ(polled.error().display(), run + " timed out after 1 s");
  forge::tool::set_limits(limits);
}

TEST(OpenChanges, MissingToolsAndGlabRefusals) {
  fixture::Repo repo;
  {
    fake_forge::Tools none;
    EXPECT_EQ(commands_test::call_body("open_changes", {{"root", repo.root().string()}, {"forge", "gitHub"}}).value(),
              Json::array());
    EXPECT_EQ(try_open_error(repo, Forge::GitHub), "unexpected output from git: gh is not installed");
    EXPECT_EQ(try_open_error(repo, Forge::GitLab), "unexpected output from git: glab is not installed");
  }
  const struct {
    const char* name;
    fake_forge::Answer glab;
    std::string why;
  } cases[]{
      {"stderr unchanged", fails(1, "ERROR: 401 Unauthorized (Try `glab auth login`)\n"),
       "ERROR: 401 Unauthorized (Try `glab auth login`)"},
      {"no known host",
       fails(1, "none of the git remotes configured for this repository points to a known GitLab host. Please use "
                "`glab auth login` to authenticate and configure a new host for glab"),
       "this repository's remotes are not on a known host"},
      // glab's refusal is its standard error, unchanged, even when it said nothing there.
      {"silent", fails(3, "", "[]"), ""},
      {"not a list", succeeds("{}"), "unexpected output from git: expected a list: found object instead"},
      {"without a target", succeeds(R"([{"source_branch":"a"}])"),
       "unexpected output from git: merge request is missing its branches"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_forge::Tools tools;
    tools.on("glab", glab_open_list, c.glab);
    EXPECT_EQ(commands_test::call_body("open_changes", {{"root", repo.root().string()}, {"forge", "gitLab"}}).value(),
              Json::array());
    EXPECT_EQ(try_open_error(repo, Forge::GitLab), c.why);
  }
}

TEST(FinishedChanges, PerForgeAndSilentOnFailure) {
  fixture::Repo repo;
  const forge::changes::FinishedChanges expected{{{"a", 12}}, {{"b", 3}}, {{"a", {"c0ffee"}}}};
  const forge::changes::FinishedChanges none{};
  auto finished = [&](Forge forge) { return runtime::block_on(forge::changes::finished_changes(repo.root(), forge, 100)); };
  {
    fake_forge::Tools tools;
    tools.on("gh", {"pr", "list", "--state", "closed", "--limit", "100", "--json", "number,headRefName,headRefOid,state"},
             succeeds(R"([{"number":12,"headRefName":"a","headRefOid":"c0ffee","state":"MERGED"},{"number":7,"headRefName":"a","state":"CLOSED"},)"
                      R"({"number":3,"headRefName":"b","state":"CLOSED"}])"));
    tools.on("glab", {"mr", "list", "--output", "json", "--per-page", "100", "--all"},
             succeeds(R"([{"iid":12,"source_branch":"a","sha":"c0ffee","state":"merged"},{"iid":3,"source_branch":"b","sha":"d1","state":"closed"},)"
                      R"({"iid":4,"source_branch":"c","state":"opened"}])"));
    EXPECT_EQ(finished(Forge::GitHub), expected);
    EXPECT_EQ(finished(Forge::GitLab), expected);
    EXPECT_EQ(finished(Forge::Unknown), none);
    EXPECT_EQ(tools.calls("gh").size(), 1u);
    EXPECT_EQ(tools.calls("glab").size(), 1u);
  }
  {
    fake_forge::Tools tools;
    tools.otherwise("gh", fails(1, "HTTP 502")).otherwise("glab", succeeds("not json"));
    EXPECT_EQ(finished(Forge::GitHub), none);
    EXPECT_EQ(finished(Forge::GitLab), none);
  }
  {
    fake_forge::Tools missing;
    EXPECT_EQ(finished(Forge::GitHub), none);
    EXPECT_EQ(finished(Forge::GitLab), none);
  }
}

// Records the addresses handed to the browser instead of opening them.
class BrowserDouble {
 public:
  BrowserDouble() {
    forge::changes::set_url_opener([this](const std::string& url) -> std::expected<void, std::string> {
      std::lock_guard lock(mutex_);
      opened_.push_back(url);
      if (refusal_) return std::unexpected(*refusal_);
      return {};
    });
  }
  ~BrowserDouble() { forge::changes::set_url_opener(previous_); }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::optional<std::string> refusal_;

 private:
  forge::changes::UrlOpener previous_ = forge::changes::url_opener();
  std::mutex mutex_;
  std::vector<std::string> opened_;
};

commands::Answer create_change(const fixture::Repo& repo, std::optional<std::string> forge) {
  Json args{{"root", repo.root().string()}};
  if (forge) args["forge"] = *forge;
  return commands_test::call_body("create_change_in_browser", args);
}

TEST(CreateChangeInBrowser, GitHubLeavesThePageToGh) {
  fixture::Repo repo;
  BrowserDouble browser;
  {
    fake_forge::Tools tools;
    tools.on("gh", {"pr", "create", "--web"}, succeeds("Opening github.com/o/r/compare/main...feat in your browser.\n"));
    EXPECT_EQ(create_change(repo, "gitHub").value(), Json(nullptr));
    ASSERT_EQ(tools.calls("gh").size(), 1u);
    EXPECT_EQ(tools.calls("gh")[0].cwd, repo.root().string());
  }
  {
    fake_forge::Tools tools;
    tools.on("gh", {"pr", "create", "--web"},
             fails(1, "aborted: you must first push the current branch to a remote, or use the --head flag"));
    EXPECT_EQ(create_change(repo, "gitHub").error(),
              "Could not open a new change in the browser: aborted: you must first push the current branch to a "
              "remote, or use the --head flag");
  }
  {
    fake_forge::Tools none;
    EXPECT_EQ(create_change(repo, "gitHub").error(), "unexpected output from git: gh is not installed");
  }
  EXPECT_EQ(create_change(repo, std::nullopt).error(),
            "unexpected output from git: this repository is not on a forge we recognise");
  EXPECT_EQ(create_change(repo, "unknown").error(),
            "unexpected output from git: this repository is not on a forge we recognise");
  EXPECT_TRUE(browser.opened().empty());
}

TEST(CreateChangeInBrowser, GitLabOpensTheNewMergeRequestPage) {
  const std::string no_remote = "unexpected output from git: this repository has no remote to open a merge request on";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> remotes;
    const char* branch;  // null: detached
    std::string outcome;  // the address opened, or the error
    bool opens;
  } cases[]{
      {"scp form, nested groups", {{"origin", "git@code.corp.example:group/sub/project.git"}}, "fix/x",
       "https://code.corp.example/group/sub/project/-/merge_requests/new?merge_request%5Bsource_branch%5D=fix%2Fx",
       true},
      {"origin is preferred", {{"upstream", "https://gitlab.com/up/p.git"}, {"origin", "https://gitlab.com/me/p.git"}},
       "feat", "https://gitlab.com/me/p/-/merge_requests/new?merge_request%5Bsource_branch%5D=feat", true},
      {"else the first remote", {{"upstream", "https://gitlab.com/up/p.git"}}, "feat",
       "https://gitlab.com/up/p/-/merge_requests/new?merge_request%5Bsource_branch%5D=feat", true},
      {"a token in the address stays out",
       {{"origin", "https://oauth2:glpat-SECRET@gitlab.example.com:8443/g/p.git"}}, "feat/\xC3\xBC+x",
       "https://gitlab.example.com/g/p/-/merge_requests/new?merge_request%5Bsource_branch%5D=feat%2F%C3%BC%2Bx", true},
      {"no remote at all", {}, "feat", no_remote, false},
      {"a remote without a project path", {{"origin", "https://gitlab.com/p.git"}}, "feat", no_remote, false},
      {"a local path has no host", {{"origin", "/srv/git/p.git"}}, "feat", no_remote, false},
      {"detached HEAD", {{"origin", "https://gitlab.com/g/p.git"}}, nullptr,
       "unexpected output from git: a detached HEAD has no branch to open a merge request for", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::Repo repo;
    repo.commit_file("f", "x");
    if (c.branch) repo.git("switch -q -c " + fixture::quote(c.branch));
    else repo.git("switch -q --detach");
    for (const auto& [name, url] : c.remotes) repo.git("remote add " + name + " " + fixture::quote(url));
    BrowserDouble browser;
    fake_forge::Tools none;  // glab is not needed
    const auto answer = create_change(repo, "gitLab");
    if (c.opens) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(*answer, Json(nullptr));
      EXPECT_EQ(browser.opened(), std::vector<std::string>{c.outcome});
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.outcome);
      EXPECT_TRUE(browser.opened().empty());
    }
  }
}

TEST(CreateChangeInBrowser, BrowserFailureIsTheAnswer) {
  fixture::Repo repo;
  repo.commit_file("f", "x");
  repo.git("remote add origin https://gitlab.com/g/p.git");
  // Without the desktop's opener (this program installs none), nothing pretends to open it.
  EXPECT_EQ(create_change(repo, "gitLab").error(),
            "unexpected output from git: nothing here can open "
            "https://gitlab.com/g/p/-/merge_requests/new?merge_request%5Bsource_branch%5D=main in a browser");
  BrowserDouble browser;
  browser.refusal_ = "no browser here";
  EXPECT_EQ(create_change(repo, "gitLab").error(), "unexpected output from git: no browser here");
  fixture::TempDir not_a_repository;
  const auto outside = commands_test::call_body(
      "create_change_in_browser", {{"root", (not_a_repository.path() / "gone").string()}, {"forge", "gitLab"}});
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().starts_with("could not run git in ")) << outside.error();
}

TEST(MergeRequestAddress, EncodesTheBranch) {
  using forge::changes::encode;
  const struct {
    const char* text;
    const char* encoded;
  } cases[]{{"feat/new login", "feat%2Fnew%20login"}, {"a.b_c-d~e", "a.b_c-d~e"}, {"100%", "100%25"},
            {"\xC3\xA9", "%C3%A9"}, {"", ""}, {"a?b&c=d#e+f", "a%3Fb%26c%3Dd%23e%2Bf"}};
  for (const auto& c : cases) EXPECT_EQ(encode(c.text), c.encoded) << c.text;
  EXPECT_EQ(forge::changes::new_merge_request_url("https://gitlab.com/g/p", "x"),
            "https://gitlab.com/g/p/-/merge_requests/new?merge_request%5Bsource_branch%5D=x");
  EXPECT_EQ(forge::changes::new_merge_request_url("https://gitlab.com", "x"), std::nullopt);
}

TEST(TemporaryJson, PrivateFileGoneAfterTheRunWhateverItsOutcome) {
  using github::client::TemporaryJson;
  fixture::Repo repo;
  fake_forge::Tools tools;
  tools.on_each("gh", {"api", "*", "--input", "*"}, {succeeds("{}"), fails(1, "HTTP 422")});
  const auto gh = github::client::GitHubClient::locating(repo.root());
  ASSERT_TRUE(gh);
  std::vector<std::string> paths;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto body = TemporaryJson::holding(nlohmann::ordered_json{{"event", "COMMENT"}, {"body", "é \"quoted\""}});
    ASSERT_TRUE(body) << body.error().display();
    paths.push_back(body->path());
    struct stat info {};
    ASSERT_EQ(::stat(body->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto output = runtime::block_on(gh->run({"api", "repos/{owner}/{repo}/pulls/1/reviews", "--input", body->path()}));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->code, attempt == 0 ? 0 : 1);
  }
  for (const auto& path : paths) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_NE(paths[0], paths[1]);
  const auto calls = tools.calls("gh");
  ASSERT_EQ(calls.size(), 2u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].inputs.at(paths[i]), R"({"event":"COMMENT","body":"é \"quoted\""})");
  }
  // Names carry the process and consecutive numbers.
  const std::string pid = std::to_string(::getpid());
  const auto first = std::filesystem::path(paths[0]).filename().string();
  const auto second = std::filesystem::path(paths[1]).filename().string();
  EXPECT_TRUE(first.starts_with("velmor-review-" + pid + "-")) << first;
  const auto number = [&](const std::string& name) {
    return std::stoull(name.substr(("velmor-review-" + pid + "-").size()));
  };
  EXPECT_EQ(number(second), number(first) + 1);
}

}  // namespace
