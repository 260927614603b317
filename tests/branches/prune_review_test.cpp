#include "branches/prune_review.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include <nlohmann/json.hpp>

#include "base/runtime.hpp"
#include "branches/listing.hpp"
#include "support/call_body.hpp"
#include "support/fake_forge.hpp"
#include "support/fixture.hpp"
#include "with_origin.hpp"

namespace {

using commands::Json;
using commands_test::call_body;

const std::vector<std::string> gh_finished{"pr", "list", "--state", "closed", "--limit", "100", "--json",
                                           "number,headRefName,headRefOid,state"};

runtime::Task<std::unordered_set<std::string>> one_layer(const git::Repository&) {
  co_return std::unordered_set<std::string>{"layer"};
}

// A stack reader for the length of a test.
struct StackOf {
  StackOf() { git::listing::install_stack_reader(one_layer); }
  ~StackOf() { git::listing::install_stack_reader(nullptr); }
};

struct PruneReview : WithOrigin {
  Json review(Json extra = Json::object()) const { return call_body("prune_review", args(std::move(extra))).value(); }

  // name -> reason or refusal, as the wire writes them.
  static std::map<std::string, std::string> by_name(const Json& review) {
    std::map<std::string, std::string> out;
    for (const Json& c : review["candidates"]) out[c["branch"]["name"]] = "offered " + c["reason"].dump();
    for (const Json& k : review["kept"]) out[k["name"]] = "kept " + k["refusal"].dump();
    return out;
  }

  void commit_dated(const std::string& file, std::int64_t seconds_ago) const {
    const auto when = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count() - seconds_ago;
    repo.write(file, "old\n");
    repo.git("add " + file);
    fixture::sh(repo.root(), "GIT_COMMITTER_DATE='" + std::to_string(when) + " +0000' git commit -q -m old");
  }

  // A branch that was pushed, landed on the remote's main by `how`, and lost its remote branch.
  void landed(const std::string& branch, const std::string& how) const {
    repo.git("push -q origin main");
    repo.git("switch -q main");
    repo.git(how + " " + branch);
    if (how.find("--squash") != std::string::npos) repo.git("commit -q -m squashed");
    repo.git("push -q origin main");
    repo.git("push -q origin --delete " + branch);
  }
};

TEST_F(PruneReview, EveryReasonAndRefusalOnARealRepository) {
  repo.git("switch -q -c never");
  repo.commit_file("n.txt", "1\n");
  repo.commit_file("n.txt", "2\n");

  repo.git("switch -q -c gone main");
  repo.commit_file("g.txt", "1\n");
  repo.git("push -q -u origin gone");
  landed("gone", "merge -q --no-ff --no-edit");

  repo.git("switch -q -c gone-plus-one main");
  repo.commit_file("p.txt", "1\n");
  repo.git("push -q -u origin gone-plus-one");
  landed("gone-plus-one", "merge -q --no-ff --no-edit");
  repo.git("switch -q gone-plus-one");
  repo.commit_file("p.txt", "2\n");

  repo.git("switch -q -c squashed main");
  repo.commit_file("s.txt", "1\n");
  repo.commit_file("s.txt", "2\n");
  repo.git("push -q -u origin squashed");
  const std::string squashed_head = repo.head();
  landed("squashed", "merge -q --squash");

  repo.git("switch -q -c after-merge main");
  repo.commit_file("a.txt", "after\n");
  repo.git("push -q -u origin after-merge");
  const std::string after_merge_head = repo.head();
  landed("after-merge", "merge -q --squash");
  repo.git("switch -q after-merge");
  repo.commit_file("a.txt", "one more\n");

  repo.git("switch -q -c closed main");
  repo.commit_file("c.txt", "1\n");
  repo.git("push -q -u origin closed");

  repo.git("switch -q -c stale main");
  commit_dated("old.txt", 90 * 86'400 + 23 * 3600);
  repo.git("push -q -u origin stale");

  repo.git("switch -q -c layer main");
  repo.commit_file("l.txt", "1\n");
  repo.git("push -q -u origin layer");

  repo.git("switch -q main");
  repo.git("push -q origin main");
  repo.git("fetch -q --prune origin");
  repo.git("branch at-trunk");
  repo.git("worktree add -q ../elsewhere -b elsewhere");

  fake_forge::Tools tools;
  tools.on("gh", gh_finished,
           fake_forge::succeeds(R"([{"number":21,"headRefName":"squashed","headRefOid":")" + squashed_head +
                                R"(","state":"MERGED"},{"number":22,"headRefName":"after-merge","headRefOid":")" +
                                after_merge_head +
                                R"(","state":"MERGED"},{"number":23,"headRefName":"closed","headRefOid":"0","state":"CLOSED"}])"));
  const StackOf stack;

  const Json answer = review({{"forge", "gitHub"}});
  EXPECT_EQ(answer["trunk"], "origin/main");
  const std::map<std::string, std::string> expected{
      {"after-merge", R"(kept {"kind":"unpushedCommits","value":1})"},
      {"at-trunk", R"(offered {"kind":"mergedIntoTrunk","value":"main"})"},
      {"closed", R"(offered {"kind":"pullRequestClosed","value":23})"},
      {"elsewhere", R"(kept {"kind":"checkedOutElsewhere"})"},
      {"gone", R"(offered {"kind":"upstreamGone"})"},
      {"gone-plus-one", R"(kept {"kind":"unpushedCommits","value":1})"},
      {"layer", R"(kept {"kind":"partOfStack"})"},
      {"main", R"(kept {"kind":"currentBranch"})"},
      {"never", R"(kept {"kind":"unpushedCommits","value":2})"},
      {"squashed", R"(offered {"kind":"pullRequestMerged","value":21})"},
      {"stale", R"(offered {"kind":"stale","value":90})"},
  };
  EXPECT_EQ(by_name(answer), expected);
  // Both lists follow git's order of the names.
  std::vector<std::string> offered;
  for (const Json& c : answer["candidates"]) offered.push_back(c["branch"]["name"]);
  EXPECT_EQ(offered, (std::vector<std::string>{"at-trunk", "closed", "gone", "squashed", "stale"}));
  EXPECT_EQ(answer["candidates"][3]["branch"]["unpushedCommits"], 0);

  // The branch list gives every local branch the same reason to stay.
  const Json listing = call_body("branch_listing", args({{"forge", "gitHub"}})).value();
  for (const Json& entry : listing) {
    if (!entry["places"]["local"].get<bool>()) continue;
    const std::string verdict = expected.at(entry["name"]);
    if (verdict.starts_with("kept ")) EXPECT_EQ("kept " + entry["keepBecause"].dump(), verdict);
    else EXPECT_TRUE(entry["keepBecause"].is_null()) << entry["name"];
  }

  // The squash-merged branch goes only with force, which its merged change makes safe.
  const Json deleted =
      call_body("delete_branches", args({{"branches", {"squashed", "closed", "gone"}}, {"force", {"squashed"}}})).value();
  for (const Json& outcome : deleted) EXPECT_TRUE(outcome["deleted"].get<bool>()) << outcome.dump();
  const auto after = by_name(review({{"forge", "gitHub"}}));
  for (const char* name : {"squashed", "closed", "gone"}) EXPECT_FALSE(after.contains(name)) << name;
  EXPECT_EQ(after.size(), expected.size() - 3);
}

TEST_F(PruneReview, TrunkChoiceAndForgeSilence) {
  fake_forge::Tools tools;
  tools.install("gh").install("glab");
  repo.git("branch at-trunk");
  repo.git("remote set-head origin main");
  const auto offered_into_trunk = [](const Json& answer) {
    for (const Json& c : answer["candidates"]) {
      if (c["reason"]["kind"] == "mergedIntoTrunk") return true;
    }
    return false;
  };
  for (const Json& args : {Json{{"trunk", ""}}, Json{{"trunk", nullptr}, {"forge", nullptr}}, Json{{"forge", "unknown"}}}) {
    const Json answer = review(args);
    EXPECT_EQ(answer["trunk"], "origin/main") << args.dump();
    EXPECT_TRUE(offered_into_trunk(answer)) << args.dump();
  }
  EXPECT_TRUE(tools.calls("gh").empty());
  EXPECT_TRUE(tools.calls("glab").empty());

  // A trunk git does not know: no branch counts as merged into it, and the review goes on.
  const Json unknown = review({{"trunk", "nothing/here"}});
  EXPECT_EQ(unknown["trunk"], "nothing/here");
  EXPECT_FALSE(offered_into_trunk(unknown));
  EXPECT_FALSE(call_body("prune_review", args({{"trunk", "--all"}})).has_value());

  // A forge tool that fails leaves the review without change reasons.
  fake_forge::Tools failing;
  failing.otherwise("gh", fake_forge::fails(1, "HTTP 502"));
  EXPECT_TRUE(offered_into_trunk(review({{"forge", "gitHub"}})));
}

TEST_F(PruneReview, ATrunkSetByHandStillKeepsTheRemoteDefault) {
  fake_forge::Tools tools;
  tools.install("gh");
  repo.git("push -q origin main:release");
  repo.git("remote set-head origin main");
  repo.git("switch -q -c work");
  const auto rows = by_name(review({{"trunk", "origin/release"}}));
  EXPECT_EQ(rows.at("main"), R"(kept {"kind":"trunk"})");
}

TEST(PruneReviewWithoutOrigin, TheFallbackTrunkStillProtectsMain) {
  fixture::Repo repo;
  repo.commit_file("a.txt", "1\n");
  const Json args{{"root", repo.root().string()}};
  const Json alone = call_body("prune_review", args).value();
  EXPECT_EQ(alone.dump(), R"({"candidates":[],"kept":[{"name":"main","refusal":{"kind":"currentBranch"}}],"trunk":null})");

  repo.git("switch -q -c other");
  // Nothing on any remote: a branch's commits exist here only, unless the kept main holds them.
  repo.git("branch copy main");
  repo.git("switch -q -c ahead");
  repo.commit_file("b.txt", "2\n");
  repo.git("switch -q other");
  const Json answer = call_body("prune_review", args).value();
  EXPECT_TRUE(answer["trunk"].is_null());
  EXPECT_TRUE(answer["candidates"].empty());
  EXPECT_EQ(answer["kept"].dump(), R"([{"name":"ahead","refusal":{"kind":"unpushedCommits","value":1}},)"
                                   R"({"name":"main","refusal":{"kind":"trunk"}},)"
                                   R"({"name":"other","refusal":{"kind":"currentBranch"}}])");
  // Measured against the local main, the copy holds nothing of its own.
  const Json local = call_body("prune_review", {{"root", repo.root().string()}, {"trunk", "main"}}).value();
  EXPECT_EQ(local["candidates"][0]["reason"].dump(), R"({"kind":"mergedIntoTrunk","value":"main"})");

  const fixture::TempDir empty;
  fixture::run_git(empty.path(), {"init", "-q"});
  EXPECT_EQ(call_body("prune_review", {{"root", empty.path().string()}}).value().dump(),
            R"({"candidates":[],"kept":[],"trunk":null})");
  EXPECT_FALSE(call_body("prune_review", {{"root", (empty.path() / "none").string()}}).has_value());
}

TEST(PruneReviewThreshold, DaysBecomeSeconds) {
  using std::chrono::seconds;
  EXPECT_EQ(git::prune::age_threshold(std::nullopt), seconds(7'776'000));
  EXPECT_EQ(git::prune::age_threshold(0), seconds(86'400));
  EXPECT_EQ(git::prune::age_threshold(1), seconds(86'400));
  EXPECT_EQ(git::prune::age_threshold(4'294'967'295u), seconds(std::int64_t{4'294'967'295} * 86'400));
}

}  // namespace
