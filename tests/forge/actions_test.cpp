// Acting on single pull requests and on the repository's merge settings through a fake gh:
// the argument lists, the answers, and the quiet answers of the reads other screens lean on.
#include <gtest/gtest.h>

#include "forge/github/merge_method.hpp"
#include "support/call_body.hpp"
#include "support/fake_forge.hpp"
#include "support/fixture.hpp"

namespace {

using commands::Json;
using fake_forge::fails;
using fake_forge::succeeds;
using github::merge_policy::MergeMethod;
using Args = std::vector<std::string>;

const Args settings{"repo", "view", "--json", "mergeCommitAllowed,squashMergeAllowed,rebaseMergeAllowed"};

TEST(MergePullRequest, EachMethodDeletesTheBranch) {
  fixture::Repo repo;
  fake_forge::Tools tools;
  tools.on("gh", {"pr", "merge", "42", "*", "--delete-branch"}, succeeds("\xE2\x9C\x93 Squashed and merged\n"));
  for (const char* method : {"merge", "squash", "rebase"}) {
    const auto answer = commands_test::call_body(
        "merge_pull_request", {{"root", repo.root().string()}, {"number", 42}, {"method", method}});
    EXPECT_EQ(answer.value(), "\xE2\x9C\x93 Squashed and merged");
  }
  // The long form of an enumeration value decodes too.
  (void)commands_test::call_body("merge_pull_request",
                                 {{"root", repo.root().string()}, {"number", 42}, {"method", {{"squash", nullptr}}}});
  EXPECT_EQ(tools.argument_lists("gh"), (std::vector<Args>{{"pr", "merge", "42", "--merge", "--delete-branch"},
                                                           {"pr", "merge", "42", "--squash", "--delete-branch"},
                                                           {"pr", "merge", "42", "--rebase", "--delete-branch"},
                                                           {"pr", "merge", "42", "--squash", "--delete-branch"}}));
  EXPECT_FALSE(commands_test::call_body("merge_pull_request",
                                        {{"root", repo.root().string()}, {"number", 42}, {"method", "fastForward"}}));
}

TEST(PullRequestActions, ArgumentListsAndRefusals) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  const struct {
    const char* name;
    const char* command;
    Json args;
    Args gh;
  } cases[]{
      {"ready", "set_pull_request_draft", {{"draft", false}}, {"pr", "ready", "42"}},
      {"back to draft", "set_pull_request_draft", {{"draft", true}}, {"pr", "ready", "42", "--undo"}},
      {"checkout", "checkout_pull_request", Json::object(), {"pr", "checkout", "42"}},
      {"merge", "merge_pull_request", {{"method", "squash"}}, {"pr", "merge", "42", "--squash", "--delete-branch"}},
      {"merge commits", "enable_merge_commits", Json::object(),
       {"api", "-X", "PATCH", "repos/{owner}/{repo}", "-F", "allow_merge_commit=true"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json args = c.args;
    args["root"] = root;
    if (std::string(c.command) != "enable_merge_commits") args["number"] = 42;
    {
      fake_forge::Tools tools;
      tools.on("gh", c.gh, succeeds(""));
      EXPECT_TRUE(commands_test::call_body(c.command, args)) << c.command;
      ASSERT_EQ(tools.calls("gh").size(), 1u);
      EXPECT_EQ(tools.calls("gh")[0].cwd, root);
    }
    {
      fake_forge::Tools tools;
      tools.on("gh", c.gh, fails(1, "GraphQL: Pull request is in clean status (markPullRequestReadyForReview)"));
      const std::string refusal = std::string(c.command) == "enable_merge_commits"
                                      ? "Could not turn merge commits on for this repository: Pull request is in clean status"
                                      : "Pull request is in clean status";
      EXPECT_EQ(commands_test::call_body(c.command, args).error(), refusal);
    }
    {
      fake_forge::Tools none;
      EXPECT_EQ(commands_test::call_body(c.command, args).error(), "gh is not installed");
    }
  }
}

// gh's words on standard error are the only reason given; what it printed on standard output
// (a progress line, a JSON body) or the command line it ran never stand in for them.
TEST(PullRequestActions, SilentRefusalsOnEveryPath) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  const std::string silent = "gh failed without saying why.";
  const struct {
    const char* command;
    Json args;
    std::string error;
    bool output_is_the_answer;  // a mutation's answer on standard output is read whatever the exit code
  } cases[]{
      {"merge_pull_request", {{"number", 42}, {"method", "merge"}}, silent, false},
      {"checkout_pull_request", {{"number", 42}}, silent, false},
      {"set_pull_request_draft", {{"number", 42}, {"draft", true}}, silent, false},
      {"enable_merge_commits", Json::object(), "Could not turn merge commits on for this repository: " + silent, false},
      {"create_change_in_browser", {{"forge", "gitHub"}}, "Could not open a new change in the browser: " + silent,
       false},
      {"pull_request_elsewhere", {{"repository", "o/r"}, {"number", 42}}, silent, false},
      {"submit_review", {{"number", 42}, {"decision", "comment"}, {"body", "b"}, {"comments", Json::array()}}, silent,
       false},
      {"review_threads", {{"number", 42}}, silent, false},
      {"organization_inbox", {{"organization", "acme"}}, silent, false},
      {"reply_to_thread", {{"thread", "T"}, {"body", "b"}}, silent, true},
      {"set_thread_resolved", {{"thread", "T"}, {"resolved", true}}, silent, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Json args = c.args;
    args["root"] = root;
    std::vector<fake_forge::Answer> answers{fails(1, ""), fails(1, " \n\t")};
    if (!c.output_is_the_answer) answers.push_back(fails(1, "", "Opening github.com/o/r in your browser.\n"));
    for (const auto& answer : answers) {
      fake_forge::Tools tools;
      tools.otherwise("gh", answer);
      EXPECT_EQ(commands_test::call_body(c.command, args).error(), c.error) << answer.out;
      EXPECT_EQ(tools.calls("gh").size(), 1u);
    }
  }
}

TEST(PullRequestElsewhere, OneRecordFromAnotherRepository) {
  fixture::Repo repo;
  fake_forge::Tools tools;
  const Args view{"pr", "view", "5", "--repo", "other/place", "--json",
                  "number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,mergeable,"
                  "mergeStateStatus,reviewDecision"};
  tools.on_each("gh", view,
                {succeeds(R"({"number":5,"title":"T","headRefName":"f","baseRefName":"main","isDraft":true,)"
                          R"("headRefOid":"abc","author":{"login":"x"},"url":"u","statusCheckRollup":[],)"
                          R"("mergeable":"MERGEABLE","mergeStateStatus":"DRAFT","reviewDecision":""})"),
                 succeeds(""), fails(1, "GraphQL: Could not resolve to a PullRequest with the number of 5. (repository.pullRequest)")});
  const Json args{{"root", repo.root().string()}, {"repository", "other/place"}, {"number", 5}};
  const auto found = commands_test::call_body("pull_request_elsewhere", args);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ((*found)["number"], 5);
  EXPECT_EQ((*found)["mergeState"], "draft");
  EXPECT_EQ((*found)["reviews"], Json::array());
  EXPECT_EQ(commands_test::call_body("pull_request_elsewhere", args).error(),
            "unexpected output from git: no such pull request");
  EXPECT_EQ(commands_test::call_body("pull_request_elsewhere", args).error(),
            "Could not resolve to a PullRequest with the number of 5.");
}

TEST(CurrentUser, NullRatherThanAnError) {
  fixture::Repo repo;
  const Json args{{"root", repo.root().string()}};
  {
    fake_forge::Tools tools;
    tools.on_each("gh", {"api", "user", "--jq", ".login"}, {succeeds("octo\n"), fails(4, "gh auth login"), succeeds("")});
    EXPECT_EQ(commands_test::call_body("current_user", args).value(), "octo");
    EXPECT_EQ(commands_test::call_body("current_user", args).value(), Json(nullptr));
    EXPECT_EQ(commands_test::call_body("current_user", args).value(), Json(nullptr));
  }
  fake_forge::Tools none;
  EXPECT_EQ(commands_test::call_body("current_user", args).value(), Json(nullptr));
}

TEST(MergePolicy, MethodForAStack) {
  using github::merge_policy::method_for_stack;
  using Set = std::set<MergeMethod>;
  const struct {
    std::uint32_t layers;
    Set allowed;
    std::optional<MergeMethod> chosen;
  } cases[]{
      {1, {MergeMethod::Merge, MergeMethod::Squash}, MergeMethod::Squash},
      {2, {MergeMethod::Merge, MergeMethod::Squash}, MergeMethod::Merge},
      {3, {MergeMethod::Squash, MergeMethod::Rebase}, MergeMethod::Squash},
      {2, {MergeMethod::Rebase}, std::nullopt},
      {1, {MergeMethod::Rebase}, std::nullopt},
      {1, {MergeMethod::Merge}, MergeMethod::Merge},
      {0, {MergeMethod::Merge}, MergeMethod::Merge},
      {2, {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(method_for_stack(c.layers, c.allowed), c.chosen) << c.layers;
}

TEST(MergePolicy, AllowedMethodsAndTheStackWarning) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  const auto allowed = [&] { return commands_test::call_body("allowed_merge_methods", {{"root", root}}).value(); };
  const auto warning = [&](std::uint32_t layers) {
    return commands_test::call_body("merge_method_warning", {{"root", root}, {"layerCount", layers}}).value();
  };
  const struct {
    const char* settings;
    Json methods;
    Json warning;  // for two layers
  } cases[]{
      {R"({"mergeCommitAllowed":false,"squashMergeAllowed":true,"rebaseMergeAllowed":true})",
       Json::array({"squash", "rebase"}), {{"method", "squash"}, {"fixableHere", true}}},
      {R"({"mergeCommitAllowed":false,"squashMergeAllowed":false,"rebaseMergeAllowed":true})", Json::array({"rebase"}),
       {{"method", nullptr}, {"fixableHere", true}}},
      {R"({"rebaseMergeAllowed":true,"squashMergeAllowed":true,"mergeCommitAllowed":true})",
       Json::array({"merge", "squash", "rebase"}), Json(nullptr)},
      {R"({"mergeCommitAllowed":"yes"})", Json::array(), Json(nullptr)},
      {"not json", Json::array(), Json(nullptr)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    fake_forge::Tools tools;
    tools.on("gh", settings, succeeds(c.settings));
    EXPECT_EQ(allowed(), c.methods);
    EXPECT_EQ(warning(2), c.warning);
    EXPECT_EQ(warning(1), Json(nullptr));
    EXPECT_EQ(tools.calls("gh").size(), 2u);  // one layer asks nothing
  }
  {
    fake_forge::Tools tools;
    tools.on("gh", settings, fails(1, "HTTP 404"));
    EXPECT_EQ(allowed(), Json::array());
    EXPECT_EQ(warning(3), Json(nullptr));
  }
  fake_forge::Tools none;
  EXPECT_EQ(allowed(), Json::array());
  EXPECT_EQ(warning(2), Json(nullptr));
}

}  // namespace
