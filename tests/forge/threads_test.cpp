// Review threads: GitHub's GraphQL answers read into threads, and the reply and resolve
// mutations sent through a fake gh.
#include "forge/github/threads.hpp"

#include <gtest/gtest.h>

#include "support/call_body.hpp"
#include "support/fake_forge.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using commands::Json;
using fake_forge::fails;
using fake_forge::succeeds;
using github::threads::DiffSide;
using github::threads::ReviewThread;
using github::threads::ThreadComment;

// An answer as GitHub gives it: a live thread, an outdated one on the left, one whose
// commenter's account is gone, and nodes that are left out.
constexpr const char* recorded_threads = R"({"data":{"repository":{"pullRequest":{"reviewThreads":{"nodes":[
 {"id":"PRRT_1","isOutdated":false,"isResolved":false,"path":"src/a.cpp","line":14,"startLine":12,"diffSide":"RIGHT",
  "comments":{"nodes":[
   {"id":"PRRC_1","author":{"login":"octo"},"body":"Why?","createdAt":"2024-05-01T10:00:00Z",
    "diffHunk":"@@ -10,3 +10,5 @@\n a\n+b","originalLine":14,"commit":{"oid":"head1"},"originalCommit":{"oid":"orig1"}},
   {"id":"PRRC_2","author":{"login":"hubot"},"body":"Because.","createdAt":"2024-05-01T11:00:00Z","diffHunk":"@@",
    "originalLine":14,"commit":{"oid":"head1"},"originalCommit":{"oid":"orig1"}}]}},
 {"id":"PRRT_2","isOutdated":true,"isResolved":true,"path":"old.txt","line":null,"startLine":null,"diffSide":"LEFT",
  "comments":{"nodes":[{"id":"PRRC_3","author":null,"body":"gone","createdAt":"2024-04-01T00:00:00Z","diffHunk":"@@ -1 +1 @@",
   "originalLine":3,"commit":{"oid":"older"},"originalCommit":{"oid":"oldest"}}]}},
 {"id":"PRRT_3","path":"x","diffSide":"left","line":-1,"comments":{"nodes":[{"id":"PRRC_4"},{"body":"no id"}]}},
 {"id":"PRRT_4","path":"y","comments":{"nodes":[{"body":"no id"}]}},
 {"id":"PRRT_5","comments":{"nodes":[{"id":"PRRC_5"}]}},
 {"path":"z","comments":{"nodes":[{"id":"PRRC_6"}]}}
]}}}}})";

TEST(ParseThreads, ReadsLiveOutdatedAndOrphanedThreads) {
  const auto threads = github::threads::parse_threads(recorded_threads);
  ASSERT_TRUE(threads) << threads.error().display();
  const std::vector<ReviewThread> expected{
      {"PRRT_1", "src/a.cpp", 14, 12, DiffSide::Right, false, false, 14, "head1", "orig1",
       {{"PRRC_1", "octo", "Why?", "2024-05-01T10:00:00Z", "@@ -10,3 +10,5 @@\n a\n+b"},
        {"PRRC_2", "hubot", "Because.", "2024-05-01T11:00:00Z", "@@"}}},
      {"PRRT_2", "old.txt", std::nullopt, std::nullopt, DiffSide::Left, true, true, 3, "older", "oldest",
       {{"PRRC_3", "", "gone", "2024-04-01T00:00:00Z", "@@ -1 +1 @@"}}},
      {"PRRT_3", "x", std::nullopt, std::nullopt, DiffSide::Right, false, false, std::nullopt, std::nullopt,
       std::nullopt, {{"PRRC_4", "", "", "", ""}}},
  };
  EXPECT_EQ(*threads, expected);
  EXPECT_EQ(Json((*threads)[1]).dump(),
            R"({"id":"PRRT_2","path":"old.txt","line":null,"startLine":null,"side":"left","isOutdated":true,)"
            R"("isResolved":true,"originalLine":3,"anchorCommit":"older","originalCommit":"oldest","comments":[)"
            R"({"id":"PRRC_3","author":"","body":"gone","createdAt":"2024-04-01T00:00:00Z","diffHunk":"@@ -1 +1 @@"}]})");

  EXPECT_EQ(github::threads::parse_threads(R"({"data":{"repository":{"pullRequest":{"reviewThreads":{"nodes":[]}}}}})")
                .value(),
            std::vector<ReviewThread>{});
  EXPECT_TRUE(github::threads::parse_threads("nope").error().display().starts_with("unexpected output from git: not JSON: "));
  const std::string long_answer = R"({"data":null,"errors":[{"message":")" + std::string(300, 'x') + "\"}]}";
  EXPECT_EQ(github::threads::parse_threads(long_answer).error().display(),
            "unexpected output from git: no review threads in the answer: " + long_answer.substr(0, 200));
}

TEST(ParseMutations, RefusalsAndAnswers) {
  using github::threads::parse_reply;
  using github::threads::parse_resolution;
  EXPECT_EQ(parse_reply(R"({"data":{"addPullRequestReviewThreadReply":{"comment":{"id":"PRRC_9"}}}})").value(), "PRRC_9");
  EXPECT_EQ(parse_reply(R"({"data":{}})").error().display(), "unexpected output from git: a reply with no comment in it");
  EXPECT_EQ(parse_resolution(R"({"data":{"resolveReviewThread":{"thread":{"id":"T","isResolved":true}}}})").value(), true);
  EXPECT_EQ(parse_resolution(R"({"data":{"unresolveReviewThread":{"thread":{"id":"T","isResolved":false}}}})").value(),
            false);
  EXPECT_EQ(parse_resolution(R"({"data":{"resolveReviewThread":{"thread":{"isResolved":"yes"}}}})").error().display(),
            "unexpected output from git: a mutation answer with no thread in it");
  const struct {
    const char* answer;
    const char* error;
  } refusals[]{
      {R"({"errors":[]})", "GitHub refused without saying why."},
      {R"({"errors":[{"message":"Could not resolve to a node"},{"type":"X"},{"message":"Not allowed"}]})",
       "Could not resolve to a node; Not allowed"},
      {R"({"data":{"resolveReviewThread":{"thread":{"isResolved":true}}},"errors":[{"message":"partial"}]})", "partial"},
      {"{", nullptr},
  };
  for (const auto& r : refusals) {
    const std::string got = parse_resolution(r.answer).error().display();
    if (r.error) EXPECT_EQ(got, r.error) << r.answer;
    else EXPECT_TRUE(got.starts_with("unexpected output from git: not a mutation answer: ")) << got;
    EXPECT_EQ(parse_reply(r.answer).error().display(), got);
  }
}

TEST(ReviewThreads, AskedOnceWithTheNumberTyped) {
  fixture::Repo repo;
  fake_forge::Tools tools;
  tools.on_each("gh", {"api", "graphql"}, {succeeds(recorded_threads), fails(1, "gh: Not Found (HTTP 404)", "{}")},
                true);
  const Json args{{"root", repo.root().string()}, {"number", 42}};
  const auto threads = commands_test::call_body("review_threads", args);
  ASSERT_TRUE(threads) << threads.error();
  EXPECT_EQ(threads->size(), 3u);
  EXPECT_EQ(commands_test::call_body("review_threads", args).error(), "Not Found");
  const auto calls = tools.argument_lists("gh");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"api", "graphql", "-F", "owner={owner}", "-F", "name={repo}", "-F",
                                                "number=42", "-f",
                                                "query=" + std::string(github::threads::threads_query)}));
  EXPECT_EQ(github::threads::threads_query.size(), 316u);
  EXPECT_EQ(github::threads::reply_mutation.size(), 135u);
  EXPECT_EQ(github::threads::resolve_mutation.size(), 91u);
  EXPECT_EQ(github::threads::reopen_mutation.size(), 93u);
}

TEST(ReplyToThread, TheTextGoesAsTypedInAFileThatIsGoneAfterwards) {
  fixture::Repo repo;
  fake_forge::Tools tools;
  tools.on_each("gh", {"api", "graphql", "--input", "*"},
                {succeeds(R"({"data":{"addPullRequestReviewThreadReply":{"comment":{"id":"PRRC_9"}}}})"),
                 fails(1, "ignored", R"({"errors":[{"message":"Thread is locked"}]})"), fails(1, "gh: Bad credentials (HTTP 401)")});
  const Json args{{"root", repo.root().string()}, {"thread", "@/home/user/.ssh/id_ed25519"}, {"body", "  Done \n"}};
  EXPECT_EQ(commands_test::call_body("reply_to_thread", args).value(), "PRRC_9");
  EXPECT_EQ(commands_test::call_body("reply_to_thread", args).error(), "Thread is locked");
  EXPECT_EQ(commands_test::call_body("reply_to_thread", args).error(), "Bad credentials");
  for (const auto& call : tools.calls("gh")) {
    ASSERT_EQ(call.inputs.size(), 1u);
    const auto& [file, content] = *call.inputs.begin();
    EXPECT_EQ(content, R"({"query":")" + std::string(github::threads::reply_mutation) +
                           R"(","variables":{"body":"  Done \n","thread":"@/home/user/.ssh/id_ed25519"}})");
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST(SetThreadResolved, SendsTheIdAsAPlainStringAndAnswersWhatGitHubSays) {
  fixture::Repo repo;
  fake_forge::Tools tools;
  tools.on("gh", {"api", "graphql", "-f", "query=" + std::string(github::threads::resolve_mutation), "-f", "*"},
           succeeds(R"({"data":{"resolveReviewThread":{"thread":{"id":"T","isResolved":false}}}})"));
  tools.on("gh", {"api", "graphql", "-f", "query=" + std::string(github::threads::reopen_mutation), "-f", "*"},
           fails(1, "", R"({"data":{"unresolveReviewThread":{"thread":{"id":"T","isResolved":false}}}})"));
  const std::string id = "@/home/user/.ssh/id_ed25519";
  // GitHub kept it open: the answer says so rather than what was asked for.
  EXPECT_EQ(commands_test::call_body("set_thread_resolved",
                                     {{"root", repo.root().string()}, {"thread", id}, {"resolved", true}})
                .value(),
            false);
  EXPECT_EQ(commands_test::call_body("set_thread_resolved",
                                     {{"root", repo.root().string()}, {"thread", id}, {"resolved", false}})
                .value(),
            false);
  for (const auto& args : tools.argument_lists("gh")) {
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[4], "-f");  // -F would make gh send the file named after "@"
    EXPECT_EQ(args[5], "thread=" + id);
  }
  fake_forge::Tools none;
  EXPECT_EQ(commands_test::call_body("set_thread_resolved",
                                     {{"root", repo.root().string()}, {"thread", id}, {"resolved", true}})
                .error(),
            "gh is not installed");
  EXPECT_EQ(commands_test::call_body("review_threads", {{"root", repo.root().string()}, {"number", 1}}).error(),
            "gh is not installed");
}

}  // namespace
