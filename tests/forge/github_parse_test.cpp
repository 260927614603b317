#include "forge/github/parse.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "forge/github/refusals.hpp"

namespace {

using namespace github::client;
using github::merge_policy::MergeMethod;
using ApiJson = nlohmann::json;

CheckState rollup(const char* text) {
  const ApiJson value = ApiJson::parse(text);
  return check_state_from_rollup(&value);
}

TEST(CheckRollup, EveryVerdict) {
  const struct {
    const char* name;
    const char* rollup;
    CheckState state;
  } cases[]{
      {"empty", "[]", CheckState::None},
      {"not a list", "{}", CheckState::None},
      {"completed success in lower case", R"([{"status":"completed","conclusion":"success"}])", CheckState::Passing},
      {"neutral and skipped pass",
       R"([{"status":"COMPLETED","conclusion":"NEUTRAL"},{"status":"COMPLETED","conclusion":"SKIPPED"}])",
       CheckState::Passing},
      {"success then a pending status context",
       R"([{"status":"COMPLETED","conclusion":"success"},{"state":"PENDING"}])", CheckState::Pending},
      {"a run not yet completed keeps it pending",
       R"([{"status":"COMPLETED","conclusion":"SUCCESS"},{"state":"PENDING"},{"status":"IN_PROGRESS"}])",
       CheckState::Pending},
      {"failure first wins over a later pending",
       R"([{"status":"COMPLETED","conclusion":"FAILURE"},{"state":"PENDING"}])", CheckState::Failing},
      {"pending first, failure later", R"([{"state":"EXPECTED"},{"state":"ERROR"}])", CheckState::Failing},
      {"completed without conclusion falls back to state",
       R"([{"status":"COMPLETED","state":"QUEUED"}])", CheckState::Pending},
      {"entries with neither are skipped", R"([{"status":"COMPLETED"},{"name":"x"}])", CheckState::Passing},
      {"every waiting word",
       R"([{"state":"QUEUED"},{"state":"WAITING"},{"state":"EXPECTED"},{"state":"IN_PROGRESS"}])",
       CheckState::Pending},
      {"cancelled fails", R"([{"status":"COMPLETED","conclusion":"CANCELLED"}])", CheckState::Failing},
      {"timed out fails", R"([{"status":"COMPLETED","conclusion":"TIMED_OUT"}])", CheckState::Failing},
      {"an empty verdict fails", R"([{"state":""}])", CheckState::Failing},
      {"status of another type is absent", R"([{"status":5,"state":"SUCCESS"}])", CheckState::Passing},
  };
  for (const auto& c : cases) EXPECT_EQ(rollup(c.rollup), c.state) << c.name;
  EXPECT_EQ(check_state_from_rollup(nullptr), CheckState::None);
}

TEST(MergeAndReviewState, EveryValue) {
  const std::string conflicting = "conflicting", mergeable = "MERGEABLE";
  const struct {
    const std::string* mergeable;
    std::optional<std::string> status;
    MergeState state;
  } merges[]{
      {&conflicting, "CLEAN", MergeState::Conflicting},
      {&mergeable, std::nullopt, MergeState::Unknown},
      {nullptr, "dirty", MergeState::Conflicting},
      {nullptr, "CLEAN", MergeState::Clean},
      {nullptr, "Blocked", MergeState::Blocked},
      {nullptr, "BEHIND", MergeState::Behind},
      {nullptr, "UNSTABLE", MergeState::Unstable},
      {nullptr, "has_hooks", MergeState::Unstable},
      {nullptr, "DRAFT", MergeState::Draft},
      {nullptr, "UNKNOWN", MergeState::Unknown},
      {nullptr, "", MergeState::Unknown},
  };
  for (const auto& c : merges) {
    EXPECT_EQ(merge_state_from(c.mergeable, c.status ? &*c.status : nullptr), c.state) << c.status.value_or("none");
  }
  const struct {
    std::optional<std::string> decision;
    ReviewStatus status;
  } reviews[]{
      {"approved", ReviewStatus::Approved},
      {"CHANGES_REQUESTED", ReviewStatus::ChangesRequested},
      {"REVIEW_REQUIRED", ReviewStatus::ReviewRequired},
      {"", ReviewStatus::None},
      {"COMMENTED", ReviewStatus::None},
      {std::nullopt, ReviewStatus::None},
  };
  for (const auto& c : reviews) {
    EXPECT_EQ(review_status_from(c.decision ? &*c.decision : nullptr), c.status) << c.decision.value_or("none");
  }
}

TEST(PullRequestList, ReadsWhatGhPrints) {
  // Recorded from gh 2.23's `pr list --json` with this client's fields: a user and a bot
  // (gh prefixes a bot's login with "app/"), check runs and a status context, a draft.
  const auto parsed = parse_pull_requests(R"([
{"author":{"id":"U_octo","is_bot":false,"login":"octo","name":"Octo"},"baseRefName":"main","headRefName":"feature/fast","headRefOid":"000000000000000000000000000000000000002a","isDraft":false,"latestReviews":[{"id":"","author":{"login":"reviewer"},"authorAssociation":"MEMBER","body":"","submittedAt":"2024-05-01T10:00:00Z","includesCreatedEdit":false,"reactionGroups":[],"state":"COMMENTED","commit":{"oid":""}}],"mergeStateStatus":"BLOCKED","mergeable":"MERGEABLE","number":42,"reviewDecision":"REVIEW_REQUIRED","statusCheckRollup":[{"__typename":"CheckRun","completedAt":"2024-05-01T09:05:00Z","conclusion":"SUCCESS","detailsUrl":"https://github.example.test/octo/widgets/runs/1","name":"build","startedAt":"2024-05-01T09:00:00Z","status":"COMPLETED","workflowName":"CI"},{"__typename":"StatusContext","context":"ci/lint","startedAt":"2024-05-01T09:00:00Z","state":"PENDING","targetUrl":"https://ci.example.test/1"}],"title":"Faster widgets","url":"https://github.example.test/octo/widgets/pull/42"},
{"author":{"is_bot":true,"login":"app/dependabot"},"baseRefName":"main","headRefName":"dependabot/npm/left-pad","headRefOid":"0000000000000000000000000000000000000029","isDraft":true,"latestReviews":[],"mergeStateStatus":"DIRTY","mergeable":"CONFLICTING","number":41,"reviewDecision":"","statusCheckRollup":[],"title":"Bump left-pad","url":"https://github.example.test/octo/widgets/pull/41"}
])");
  ASSERT_TRUE(parsed) << parsed.error().display();
  ASSERT_EQ(parsed->size(), 2u);
  const PullRequest expected_first{42,
                                   "Faster widgets",
                                   "feature/fast",
                                   "main",
                                   false,
                                   "000000000000000000000000000000000000002a",
                                   "octo",
                                   "https://github.example.test/octo/widgets/pull/42",
                                   CheckState::Pending,
                                   MergeState::Blocked,
                                   ReviewStatus::ReviewRequired,
                                   {{"reviewer", "2024-05-01T10:00:00Z"}}};
  EXPECT_EQ((*parsed)[0], expected_first);
  const PullRequest expected_second{41,
                                    "Bump left-pad",
                                    "dependabot/npm/left-pad",
                                    "main",
                                    true,
                                    "0000000000000000000000000000000000000029",
                                    "app/dependabot",
                                    "https://github.example.test/octo/widgets/pull/41",
                                    CheckState::None,
                                    MergeState::Conflicting,
                                    ReviewStatus::None,
                                    {}};
  EXPECT_EQ((*parsed)[1], expected_second);
}

TEST(PullRequestList, MissingFieldsAreEmptyAndTheWireFormIsFixed) {
  const auto parsed = parse_pull_requests(R"([{"baseRefName":"main","headRefName":"deps","number":7,
    "latestReviews":[{"submittedAt":"2024-05-02T00:00:00Z"},{"author":{"login":"nodate"},"state":"PENDING"}]}])");
  ASSERT_TRUE(parsed) << parsed.error().display();
  const PullRequest expected{7,  "", "deps", "main", false, "", "", "",
                             CheckState::None, MergeState::Unknown, ReviewStatus::None,
                             {{"", "2024-05-02T00:00:00Z"}}};
  ASSERT_EQ(parsed->size(), 1u);
  EXPECT_EQ((*parsed)[0], expected);
  const nlohmann::ordered_json wire = (*parsed)[0];
  EXPECT_EQ(wire.dump(),
            R"({"number":7,"title":"","headRefName":"deps","baseRefName":"main","isDraft":false,"headRefOid":"",)"
            R"("author":"","url":"","checkState":"none","mergeState":"unknown","reviewStatus":"none",)"
            R"("reviews":[{"author":"","submittedAt":"2024-05-02T00:00:00Z"}]})");
}

TEST(PullRequestList, OddNumbersAndTypes) {
  const auto parsed = parse_pull_requests(R"([
    {"headRefName":"a","baseRefName":"m","number":-3,"title":5,"isDraft":"yes","author":"octo"},
    {"headRefName":"b","baseRefName":"m","number":2.5},
    {"headRefName":"c","baseRefName":"m","number":18446744073709551615}
  ])");
  ASSERT_TRUE(parsed) << parsed.error().display();
  EXPECT_EQ((*parsed)[0].number, 0u);
  EXPECT_EQ((*parsed)[0].title, "");
  EXPECT_FALSE((*parsed)[0].is_draft);
  EXPECT_EQ((*parsed)[0].author, "");
  EXPECT_EQ((*parsed)[1].number, 0u);
  EXPECT_EQ((*parsed)[2].number, 18446744073709551615u);
}

TEST(PullRequestList, RefusesWhatIsNotAList) {
  const struct {
    const char* output;
    const char* starts;
  } cases[]{
      {R"([{"headRefName":"a"}])", "unexpected output from git: pull request is missing its refs"},
      {R"([{"headRefName":"a","baseRefName":"m"},{"baseRefName":"m"}])",
       "unexpected output from git: pull request is missing its refs"},
      {R"({"headRefName":"a"})", "unexpected output from git: expected a list: "},
      {"not json", "unexpected output from git: expected a list: "},
      {"", "unexpected output from git: expected a list: "},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_pull_requests(c.output);
    ASSERT_FALSE(parsed) << c.output;
    EXPECT_TRUE(parsed.error().display().starts_with(c.starts)) << parsed.error().display();
  }
  EXPECT_TRUE(parse_pull_requests("[]").value().empty());
}

TEST(FinishedPullRequests, MergedWinsAndSmallestNumberStays) {
  const auto finished = parse_finished_pull_requests(R"([
    {"number":12,"headRefName":"a","state":"MERGED"},
    {"number":7,"headRefName":"a","headRefOid":"a7","state":"CLOSED"},
    {"number":9,"headRefName":"b","headRefOid":"b9","state":"merged"},
    {"number":4,"headRefName":"b","headRefOid":"b4","state":"MERGED"},
    {"number":30,"headRefName":"c","state":"CLOSED"},
    {"number":20,"headRefName":"c"},
    {"number":-1,"headRefName":"d","state":"CLOSED"},
    {"number":5,"state":"CLOSED"},
    {"number":6,"headRefName":"e","state":"OPEN"}
  ])");
  ASSERT_TRUE(finished) << finished.error().display();
  // Every merged head of a name is kept: any of them may be what the local branch became.
  const FinishedChanges expected{{{"a", 12}, {"b", 4}}, {{"c", 20}, {"e", 6}}, {{"b", {"b9", "b4"}}}};
  EXPECT_EQ(*finished, expected);
  EXPECT_FALSE(parse_finished_pull_requests("{}"));
}

TEST(MergeMethods, OnlyTrueBooleans) {
  const struct {
    const char* output;
    std::set<MergeMethod> allowed;
  } cases[]{
      {R"({"mergeCommitAllowed":true,"squashMergeAllowed":true,"rebaseMergeAllowed":true})",
       {MergeMethod::Merge, MergeMethod::Squash, MergeMethod::Rebase}},
      {R"({"mergeCommitAllowed":false,"squashMergeAllowed":"true","rebaseMergeAllowed":true})", {MergeMethod::Rebase}},
      {"{}", {}},
      {"[]", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_merge_methods(c.output).value(), c.allowed) << c.output;
  const auto broken = parse_merge_methods("{");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().display().starts_with("unexpected output from git: expected repository settings: "));
}

TEST(Refusals, ReadableSentences) {
  using github::refusals::readable_failure;
  using github::refusals::refused_while;
  const struct {
    const char* said;
    const char* sentence;
  } cases[]{
      {"", "gh failed without saying why."},
      {"  \n ", "gh failed without saying why."},
      {"gh: Not Found (HTTP 404)", "Not Found"},
      {"GraphQL: Could not resolve to a PullRequest with the number of 99. (repository.pullRequest)",
       "Could not resolve to a PullRequest with the number of 99."},
      {"failed to create review: GraphQL: Review body is empty (addPullRequestReview)", "Review body is empty"},
      {"To get started with GitHub CLI, please run:  gh auth login\nAlternatively, populate the GH_TOKEN environment "
       "variable with a GitHub API authentication token.",
       "gh is not authenticated: To get started with GitHub CLI, please run:  gh auth login\nAlternatively, populate "
       "the GH_TOKEN environment variable with a GitHub API authentication token."},
      {"You are not logged into any GitHub hosts. Run gh auth login to authenticate.",
       "gh is not authenticated: You are not logged into any GitHub hosts. Run gh auth login to authenticate."},
      {"none of the git remotes configured for this repository point to a known GitHub host. To tell gh about a new "
       "GitHub host, please use `gh auth login`",
       "this repository's remotes are not on a known host"},
      {"a closing bracket without opening)", "a closing bracket without opening)"},
      {"HTTP 403: API rate limit exceeded for user ID 1. (https://api.github.com/graphql)",
       "HTTP 403: API rate limit exceeded for user ID 1."},
      {"fatal: could not read https://user:ghp_SECRET@github.com/o/r.git", "fatal: could not read https://***@github.com/o/r.git"},
  };
  for (const auto& c : cases) EXPECT_EQ(readable_failure(c.said), c.sentence) << c.said;
  EXPECT_EQ(refused_while("merge", "gh: Pull request is not mergeable (HTTP 405)"),
            "Could not merge: Pull request is not mergeable");
  EXPECT_TRUE(requires_stack_merge("This pull request is PART OF A STACK"));
  EXPECT_TRUE(requires_stack_merge("needs an asynchronous merge"));
  EXPECT_FALSE(requires_stack_merge("not mergeable"));
}

TEST(PullRequestRecord, StoredValuesReadBack) {
  nlohmann::ordered_json stored = nlohmann::ordered_json::parse(R"(["passing","failing","pending","none"])");
  std::vector<CheckState> states = stored.get<std::vector<CheckState>>();
  EXPECT_EQ(states, (std::vector<CheckState>{CheckState::Passing, CheckState::Failing, CheckState::Pending,
                                             CheckState::None}));
  EXPECT_THROW((void)nlohmann::ordered_json("Passing").get<CheckState>(), nlohmann::ordered_json::exception);
  const auto mark = nlohmann::ordered_json::parse(R"({"author":"a","submittedAt":"t"})").get<ReviewMark>();
  EXPECT_EQ(mark, (ReviewMark{"a", "t"}));
  EXPECT_THROW((void)nlohmann::ordered_json::parse(R"({"author":"a"})").get<ReviewMark>(),
               nlohmann::ordered_json::exception);
}

}  // namespace
