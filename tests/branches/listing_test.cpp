/*
 * Checks how branch rows, forge facts and prune details become the branch listing, and what the
 * new-branch dialog is offered. The first test feeds the join by hand; the rest run the commands
 * by name against a repository with an origin, with a fake gh or glab where a forge matters. The
 * fixture leaves main checked out and feature one commit ahead of it, and the expected counts and
 * row order rest on that.
 */
#include "branches/listing.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "base/runtime.hpp"
#include "support/call_body.hpp"
#include "support/fake_forge.hpp"
#include "support/fixture.hpp"
#include "with_origin.hpp"

namespace {

using commands::Json;
using commands_test::call_body;
using git::listing::ForgeFacts;
using git::overview::BranchOverviewRow;
using github::pruning::BranchDetail;
using github::pruning::PruneRefusal;

// A row lives on exactly one side: local when the flag is set, remote otherwise. Fields not set
// here keep their defaults.
BranchOverviewRow row(std::string name, bool local) {
  BranchOverviewRow r;
  r.name = std::move(name);
  r.places = {local, !local};
  return r;
}

TEST(BranchListing, JoinsForgeFactsAndKeepReasons) {
  ForgeFacts facts;
  // The overlaps are deliberate. "both" has an open and a merged pull request, and "done" has a
  // merged and a closed one, which settles which of them the entry reports.
  facts.open = {{7, "open", "passing"}, {8, "open", "failing"}, {9, "both", "pending"}};
  facts.merged = {{"both", 3}, {"done", 4}};
  facts.closed = {{"done", 5}, {"closed", 6}};
  facts.stacked = {"layer"};
  // Details exist for four of the eight rows. The second field marks the current branch and the
  // eighth one checked out elsewhere; rows without details can still take forge facts.
  const std::vector<BranchDetail> details{
      {"main", false, std::nullopt, false, 0, true, 0, false, {}},
      {"elsewhere", false, std::nullopt, false, 0, false, 0, true, {}},
      {"layer", false, std::nullopt, false, 0, false, 0, false, {}},
      {"open", true, std::nullopt, false, 0, false, 0, false, {}},
  };
  // The trunk is passed as "origin/main" and must still match the local row "main".
  const auto entries = git::listing::join(
      {row("main", true), row("open", true), row("both", true), row("done", true), row("closed", true),
       row("elsewhere", true), row("layer", true), row("remote-main", false)},
      facts, details, "origin/main");
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[0].keep_because, PruneRefusal{PruneRefusal::Kind::Trunk});
  EXPECT_EQ(entries[1].pull_request, 7u);
  EXPECT_EQ(entries[1].check_state, "passing");
  EXPECT_EQ(entries[1].keep_because, PruneRefusal{PruneRefusal::Kind::CurrentBranch});
  EXPECT_EQ(entries[2].pull_request, 9u);
  // An open pull request does not hide a finished one: number 9 and number 3 are both reported for
  // this branch.
  EXPECT_EQ(entries[2].finished_pull_request, 3u);
  EXPECT_TRUE(entries[2].was_merged);
  // Merged beats closed: "done" appears as merged 4 and closed 5, and 4 is reported.
  EXPECT_EQ(entries[3].finished_pull_request, 4u);
  EXPECT_TRUE(entries[3].was_merged);
  EXPECT_EQ(entries[4].finished_pull_request, 6u);
  EXPECT_FALSE(entries[4].was_merged);
  EXPECT_EQ(entries[4].keep_because, std::nullopt);
  EXPECT_EQ(entries[5].keep_because, PruneRefusal{PruneRefusal::Kind::CheckedOutElsewhere});
  EXPECT_EQ(entries[6].keep_because, PruneRefusal{PruneRefusal::Kind::PartOfStack});
  EXPECT_EQ(entries[7].keep_because, std::nullopt);
  EXPECT_EQ(entries[7].pull_request, std::nullopt);
  EXPECT_EQ(entries[7].check_state, std::nullopt);

  // The text is searched rather than parsed because the order of the keys is part of what is
  // checked, as is the explicit null for a missing number.
  const std::string json = nlohmann::ordered_json(entries[1]).dump();
  EXPECT_NE(json.find(R"("isRemoteDefault":false,"pullRequest":7,"checkState":"passing","finishedPullRequest":null,)"
                      R"("wasMerged":false,"keepBecause":{"kind":"currentBranch"}})"),
            std::string::npos)
      << json;
  // The row's own fields sit directly in the entry, not nested under a key of their own.
  EXPECT_EQ(json.find("\"branch\""), std::string::npos);
}

const std::vector<std::string> gh_open{
    "pr",     "list", "--state", "open", "--limit", "100",
    "--json", "number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,latestReviews,"
              "mergeable,mergeStateStatus,reviewDecision"};
// gh counts merged pull requests as closed, so this one question brings both; the state field
// tells them apart.
const std::vector<std::string> gh_finished{"pr", "list", "--state", "closed", "--limit", "100", "--json",
                                           "number,headRefName,headRefOid,state"};

// Adds a branch "feature" with one commit that main lacks, then returns to main. That makes
// feature 1 ahead and 0 behind, and main the current branch.
struct Listing : WithOrigin {
  void SetUp() override {
    WithOrigin::SetUp();
    repo.git("switch -q -c feature");
    repo.commit_file("f.txt", "1\n");
    repo.git("switch -q main");
  }
  // Calling value() on a refused answer fails the test, so a test that expects a refusal uses
  // call_body directly.
  Json list(Json extra) const { return call_body("branch_listing", args(std::move(extra))).value(); }
};

TEST_F(Listing, WithoutAForgeNothingIsAsked) {
  fake_forge::Tools tools;
  // Both tools are installed, so the empty call logs at the end mean that neither was run, not
  // that neither was found.
  tools.install("gh").install("glab");
  // Two ways of naming no forge: the key left out, and the key set to null.
  for (const Json& args : {Json{{"trunk", ""}}, Json{{"forge", nullptr}}}) {
    const Json entries = list(args);
    ASSERT_EQ(entries.size(), 2u);
    for (const Json& entry : entries) {
      EXPECT_TRUE(entry["pullRequest"].is_null());
      EXPECT_TRUE(entry["checkState"].is_null());
      EXPECT_TRUE(entry["finishedPullRequest"].is_null());
      EXPECT_FALSE(entry["wasMerged"].get<bool>());
    }
  }
  EXPECT_TRUE(tools.calls("gh").empty());
  EXPECT_TRUE(tools.calls("glab").empty());
}

TEST_F(Listing, TheForgeFillsItsFacts) {
  fake_forge::Tools tools;
  tools.on("gh", gh_open,
           fake_forge::succeeds(
               R"([{"number":12,"title":"T","headRefName":"feature","baseRefName":"main","isDraft":false,)"
               R"("headRefOid":"abc","author":{"login":"octo"},"url":"u","statusCheckRollup":[{"__typename":"CheckRun",)"
               R"("status":"COMPLETED","conclusion":"FAILURE"}],"latestReviews":[],"mergeable":"MERGEABLE",)"
               R"("mergeStateStatus":"CLEAN","reviewDecision":""}])"));
  // This answer leaves out headRefOid although the query asks for it, and the pull request must
  // still be matched by its branch name.
  tools.on("gh", gh_finished, fake_forge::succeeds(R"([{"number":4,"headRefName":"main","state":"MERGED"}])"));
  const Json entries = list({{"forge", "gitHub"}});
  EXPECT_EQ(entries[0]["name"], "main");
  // main is both the trunk and the current branch here; being current is the reason that gets
  // reported.
  EXPECT_EQ(entries[0]["keepBecause"].dump(), R"({"kind":"currentBranch"})");
  EXPECT_EQ(entries[0]["finishedPullRequest"], 4);
  EXPECT_TRUE(entries[0]["wasMerged"].get<bool>());
  EXPECT_EQ(entries[1]["name"], "feature");
  EXPECT_EQ(entries[1]["pullRequest"], 12);
  // The one check run completed with FAILURE, which is summed up as "failing".
  EXPECT_EQ(entries[1]["checkState"], "failing");
  EXPECT_EQ(entries[1]["ahead"], 1);
  EXPECT_EQ(entries[1]["behind"], 0);
  // One call asks for open pull requests and one for closed ones. The number does not grow with
  // the branches.
  EXPECT_EQ(tools.calls("gh").size(), 2u);
  // An unrecognised forge and a forge tool that fails both answer the list without forge facts.
  EXPECT_TRUE(list({{"forge", "unknown"}})[1]["pullRequest"].is_null());
  fake_forge::Tools failing;
  // Answers whatever arguments gh is given, so both questions fail, yet the listing itself must
  // still succeed.
  failing.otherwise("gh", fake_forge::fails(1, "HTTP 502"));
  EXPECT_TRUE(list({{"forge", "gitHub"}})[1]["pullRequest"].is_null());
}

TEST_F(Listing, TrunkChoice) {
  // No origin/HEAD, origin/main exists: it is the trunk.
  EXPECT_TRUE(list(Json::object())[0]["isTrunk"].get<bool>());
  // A configured trunk wins; one that does not resolve leaves every count unknown.
  const Json on_feature = list({{"trunk", "feature"}});
  // The trunk is listed first, so feature now precedes main, and main is 1 behind because it lacks
  // feature's commit.
  EXPECT_EQ(on_feature[0]["name"], "feature");
  EXPECT_EQ(on_feature[1]["behind"], 1);
  for (const Json& entry : list({{"trunk", "nothing/here"}})) {
    EXPECT_TRUE(entry["ahead"].is_null());
    // An unknown count must not pass for zero commits ahead, so nothing is reported as merged.
    EXPECT_FALSE(entry["isMergedIntoTrunk"].get<bool>());
  }
  // Nothing detectable: "origin/main" is assumed, and does not resolve.
  repo.git("update-ref -d refs/remotes/origin/main");
  for (const Json& entry : list(Json::object())) EXPECT_TRUE(entry["ahead"].is_null());
  // A trunk that starts with a dash could be taken by git as an option, so the call is refused
  // instead of answering with unknown counts.
  const auto refused = call_body("branch_listing", {{"root", repo.root().string()}, {"trunk", "--all"}});
  ASSERT_FALSE(refused.has_value());
}

TEST_F(Listing, ChoicesForTheNewBranchDialog) {
  // This creates origin/HEAD, which must not turn up among the starting points below.
  repo.git("remote set-head origin main");
  // The second remote points at the same repository as origin, so fetching it adds upstream/main.
  repo.git("remote add upstream " + fixture::quote(origin.root().string()));
  repo.git("fetch -q upstream");
  const Json choices = call_body("branch_choices", {{"root", repo.root().string()}}).value();
  EXPECT_EQ(choices["branches"].dump(),
            R"([{"name":"feature","isCurrent":false,"upstream":null},{"name":"main","isCurrent":true,"upstream":"origin/main"}])");
  EXPECT_EQ(choices["startingPoints"], Json({"feature", "main", "origin/main", "upstream/main"}));
  EXPECT_EQ(choices["defaultRemoteBranch"], "origin/main");
  const Json configured =
      call_body("branch_choices", {{"root", repo.root().string()}, {"trunk", "release/none"}}).value();
  // A configured trunk is handed back as given, even though no such ref exists here.
  EXPECT_EQ(configured["defaultRemoteBranch"], "release/none");
  // An empty trunk counts as not configured, so detection applies again.
  EXPECT_EQ(call_body("branch_choices", {{"root", repo.root().string()}, {"trunk", ""}}).value()["defaultRemoteBranch"],
            "origin/main");
}

// Names that another ref shares (a tag "feature", a local branch "origin/main", a local branch
// named like a remote) are offered as git branch and git branch -r name them, never in git's
// short form ("heads/feature"), which is no branch's name.
TEST_F(Listing, StartingPointsAreNamedAsGitBranchNamesThem) {
  repo.git("remote set-head origin main");
  repo.git("tag feature");
  repo.git("branch origin/main");
  repo.git("remote add upstream " + fixture::quote(origin.root().string()));
  repo.git("branch upstream");
  // Creates the remote-tracking ref directly, without a push, so that "feature" is also a branch
  // on origin's side.
  repo.git("update-ref refs/remotes/origin/feature HEAD");
  std::vector<std::string> expected;
  std::istringstream local(repo.git("branch"));
  // git branch puts a two-character marker before each name, "* " for the current branch, which
  // substr(2) cuts off.
  for (std::string line; std::getline(local, line);) expected.push_back(line.substr(2));
  std::istringstream remote(repo.git("branch -r"));
  for (std::string line; std::getline(remote, line);) {
    // the remote's symbolic HEAD ("origin/HEAD -> origin/main") is no starting point
    if (line.find(" -> ") == std::string::npos) expected.push_back(line.substr(2));
  }
  const Json choices = call_body("branch_choices", {{"root", repo.root().string()}}).value();
  EXPECT_EQ(choices["startingPoints"].get<std::vector<std::string>>(), expected);
  // Pins the list taken from git as well. "origin/main" stands there twice: first the local branch
  // of that name, then the remote-tracking one.
  EXPECT_EQ(expected, (std::vector<std::string>{"feature", "main", "origin/main", "upstream", "origin/feature", "origin/main"}));
}

}  // namespace
