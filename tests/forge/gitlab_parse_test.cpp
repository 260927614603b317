#include "forge/gitlab/parse.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace gitlab::client;
using github::client::MergeState;
using github::client::ReviewStatus;
using ApiJson = nlohmann::json;

TEST(GitLabPipeline, EveryStatus) {
  const struct {
    const char* pipeline;
    CheckState state;
  } cases[]{
      {"null", CheckState::None},
      {R"({"status":5})", CheckState::None},
      {R"({})", CheckState::None},
      {R"({"status":"success"})", CheckState::Passing},
      {R"({"status":"SUCCESS"})", CheckState::Passing},
      {R"({"status":"running"})", CheckState::Pending},
      {R"({"status":"pending"})", CheckState::Pending},
      {R"({"status":"created"})", CheckState::Pending},
      {R"({"status":"Manual"})", CheckState::Pending},
      {R"({"status":"preparing"})", CheckState::Pending},
      {R"({"status":"scheduled"})", CheckState::Pending},
      {R"({"status":"waiting_for_resource"})", CheckState::Pending},
      {R"({"status":"skipped"})", CheckState::None},
      {R"({"status":"canceled"})", CheckState::None},
      {R"({"status":"failed"})", CheckState::Failing},
      {R"({"status":""})", CheckState::Failing},
      {R"({"status":"something new"})", CheckState::Failing},
  };
  for (const auto& c : cases) {
    const ApiJson pipeline = ApiJson::parse(c.pipeline);
    EXPECT_EQ(check_state_from_pipeline(&pipeline), c.state) << c.pipeline;
  }
  EXPECT_EQ(check_state_from_pipeline(nullptr), CheckState::None);
}

TEST(GitLabMergeRequests, IntoThePullRequestRecord) {
  // The shape `glab mr list --output json` prints (GitLab's merge request API objects).
  const auto parsed = parse_merge_requests(R"([
    {"id":901,"iid":12,"title":"Draft: speed up","source_branch":"fix/x","target_branch":"main","draft":true,
     "sha":"abc123","author":{"id":3,"username":"dev","name":"Dev"},"web_url":"https://gitlab.com/g/p/-/merge_requests/12",
     "has_conflicts":true,"head_pipeline":{"id":5,"status":"failed"},"state":"opened"},
    {"iid":-1,"source_branch":"a","target_branch":"main","has_conflicts":false,"head_pipeline":null},
    {"iid":3,"source_branch":"b","target_branch":"main","author":{"username":"project_5_bot_abc"}}
  ])");
  ASSERT_TRUE(parsed) << parsed.error().display();
  ASSERT_EQ(parsed->size(), 3u);
  const PullRequest first{12,
                          "Draft: speed up",
                          "fix/x",
                          "main",
                          true,
                          "abc123",
                          "dev",
                          "https://gitlab.com/g/p/-/merge_requests/12",
                          CheckState::Failing,
                          MergeState::Conflicting,
                          ReviewStatus::None,
                          {}};
  EXPECT_EQ((*parsed)[0], first);
  EXPECT_EQ((*parsed)[1].number, 0u);
  EXPECT_EQ((*parsed)[1].merge_state, MergeState::Unknown);
  EXPECT_EQ((*parsed)[1].check_state, CheckState::None);
  EXPECT_EQ((*parsed)[2].author, "project_5_bot_abc");
  EXPECT_EQ((*parsed)[2].merge_state, MergeState::Unknown);
}

TEST(GitLabMergeRequests, RefusesIncompleteLists) {
  const struct {
    const char* output;
    const char* text;
  } cases[]{
      {R"([{"source_branch":"a"}])", "unexpected output from git: merge request is missing its branches"},
      {R"([{"source_branch":"a","target_branch":1}])", "unexpected output from git: merge request is missing its branches"},
      {R"({"message":"401 Unauthorized"})", "unexpected output from git: expected a list: "},
      {"nope", "unexpected output from git: expected a list: "},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_merge_requests(c.output);
    ASSERT_FALSE(parsed) << c.output;
    EXPECT_TRUE(parsed.error().display().starts_with(c.text)) << parsed.error().display();
  }
}

TEST(GitLabFinished, ExactStatesOnly) {
  const auto finished = parse_finished_merge_requests(R"([
    {"iid":5,"source_branch":"a","sha":"a5","state":"merged"},
    {"iid":3,"source_branch":"a","sha":"a3","state":"closed"},
    {"iid":9,"source_branch":"b","state":"closed"},
    {"iid":8,"source_branch":"b","state":"closed"},
    {"iid":2,"source_branch":"c","state":"Merged"},
    {"iid":4,"source_branch":"d","state":"opened"},
    {"iid":6,"source_branch":"e"},
    {"iid":1.5,"source_branch":"f","state":"merged"},
    {"iid":7,"source_branch":null,"state":"merged"}
  ])");
  ASSERT_TRUE(finished) << finished.error().display();
  const FinishedChanges expected{{{"a", 5}}, {{"b", 8}}, {{"a", {"a5"}}}};
  EXPECT_EQ(*finished, expected);
  EXPECT_FALSE(parse_finished_merge_requests("{}"));
}

}  // namespace
