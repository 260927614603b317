/*
 * Checks the details gathered for each branch and the rules that keep a branch from being pruned.
 * Lines made by hand test the parsing, tables test the track text and the order of the rules, and
 * the JSON forms are compared as exact strings. Two tests then build real repositories with a
 * remote, where upstreams, worktrees and merges come from git itself.
 */
#include "branches/details.hpp"
#include "branches/pruning.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/runtime.hpp"
#include "git/repository.hpp"
#include "support/fixture.hpp"

namespace {

using github::pruning::BranchDetail;
using github::pruning::PruneRefusal;

// Joins the parts with the byte 0x1F, which the parser splits on. The flag, rather than a test for
// empty output, keeps leading empty parts: six empty parts still give five separators.
std::string fields(std::initializer_list<std::string> parts) {
  std::string out;
  bool first = true;
  for (const auto& part : parts) {
    if (!first) out += '\x1f';
    first = false;
    out += part;
  }
  return out;
}

TEST(BranchDetails, ParsesLines) {
  // The fields are name, current mark, upstream, track text, commit time and worktree path. After
  // the lines come the merged names and this repository's own folder, so /r does not count as
  // another worktree while /r/wt does.
  const auto details = git::branches::parse_branch_details(
      {fields({"main", "*", "origin/main", "[ahead 3, behind 2]", "1700000000", "/r"}),
       fields({"gone", " ", "origin/gone", "[gone]", "+5", ""}), fields({"elsewhere", " ", "", "", "", "/r/wt"}),
       fields({"short", "", "", "", ""}), fields({"", "", "", "", "", ""}), fields({"bad", "", "", "", "-1", "/r"})},
      {"gone", "main2"}, "/r");
  // Six lines give four details: "short" has only five fields and another line has no name. The
  // line named bad is kept, its time of -1 read as 0.
  ASSERT_EQ(details.size(), 4u);
  EXPECT_EQ(details[0], (BranchDetail{"main", true, "origin/main", false, 3, false, 1700000000, false, {}}));
  EXPECT_EQ(details[1], (BranchDetail{"gone", false, "origin/gone", true, 0, true, 5, false, {}}));
  EXPECT_EQ(details[2], (BranchDetail{"elsewhere", false, std::nullopt, false, 0, false, 0, true, {}}));
  EXPECT_EQ(details[3].last_commit, 0u);
}

TEST(BranchDetails, CommitsAheadOfUpstream) {
  const struct {
    const char* track;
    std::uint64_t ahead;
  } cases[]{{"[ahead 3, behind 2]", 3}, {"[ahead 3]", 3}, {"[behind 2]", 0}, {"", 0}, {"[ahead ]", 0},
            {"[ahead 99999999999999999999999]", 0}, {"ahead 12x", 12}};
  // The digits after "ahead " count up to the first other character, with or without brackets. No
  // digits, or a number too large for 64 bits, gives 0.
  for (const auto& c : cases) EXPECT_EQ(git::branches::commits_ahead_of_upstream(c.track), c.ahead) << c.track;
}

TEST(PruningRules, ReasonToKeep) {
  using Kind = PruneRefusal::Kind;
  // The name f is also in the stacked set below, so a case that changes only other fields shows
  // its rule winning over the stack rule. The last case needs the name g to find no reason at all.
  const BranchDetail plain{"f", false, std::nullopt, false, 0, false, 0, false, {}};
  auto with = [&](auto change) {
    BranchDetail d = plain;
    change(d);
    return d;
  };
  const std::unordered_set<std::string> stacked{"f", "layer"};
  const struct {
    const char* name;
    BranchDetail detail;
    const char* trunk;
    std::optional<PruneRefusal> expected;
  } cases[]{
      {"current beats all", with([](auto& d) { d.is_current = true; d.unpushed_commits = 4; }), "origin/main",
       PruneRefusal{Kind::CurrentBranch}},
      {"trunk by name", with([](auto& d) { d.name = "main"; }), "main", PruneRefusal{Kind::Trunk}},
      {"trunk after the first slash", with([](auto& d) { d.name = "team/main"; }), "origin/team/main",
       PruneRefusal{Kind::Trunk}},
      {"worktree before unpushed", with([](auto& d) { d.has_worktree = true; d.unpushed_commits = 2; }), "main",
       PruneRefusal{Kind::CheckedOutElsewhere}},
      {"unpushed", with([](auto& d) { d.unpushed_commits = 2; }), "main", PruneRefusal{Kind::UnpushedCommits, 2}},
      {"stack", plain, "main", PruneRefusal{Kind::PartOfStack}},
      {"nothing", with([](auto& d) { d.name = "g"; }), "main", std::nullopt},
  };
  // A remote trunk loses only its first part: origin/team/main protects team/main, not main.
  for (const auto& c : cases) EXPECT_EQ(github::pruning::reason_to_keep(c.detail, c.trunk, stacked), c.expected) << c.name;

  // The value is written only for a kind that carries a count.
  EXPECT_EQ(nlohmann::ordered_json(PruneRefusal{Kind::UnpushedCommits, 2}).dump(), R"({"kind":"unpushedCommits","value":2})");
  EXPECT_EQ(nlohmann::ordered_json(PruneRefusal{Kind::CheckedOutElsewhere}).dump(), R"({"kind":"checkedOutElsewhere"})");
  EXPECT_EQ(nlohmann::ordered_json(BranchDetail{"m", true, "origin/m", false, 1, true, 17, false, {}}).dump(),
            R"({"name":"m","isCurrent":true,"upstream":"origin/m","isUpstreamGone":false,"unpushedCommits":1,)"
            R"("isMergedIntoTrunk":true,"lastCommit":{"secs_since_epoch":17,"nanos_since_epoch":0},"hasWorktree":false})");
}

TEST(DefaultRemoteBranch, HeadThenMainThenMaster) {
  fixture::Repo origin(true);
  fixture::Repo repo;
  repo.commit_file("a.txt", "1\n");
  repo.git("remote add origin " + fixture::quote(origin.root().string()));
  const git::Repository handle(repo.root());
  // Asks git afresh on each call, so every step below sees the refs as they stand then.
  auto detect = [&] { return runtime::block_on(git::branches::default_remote_branch(handle, "origin")).value(); };
  // A remote with no branches fetched is no error, just no answer.
  EXPECT_EQ(detect(), std::nullopt);
  repo.git("push -q origin main:master");
  repo.git("fetch -q origin");
  EXPECT_EQ(detect(), "origin/master");
  repo.git("push -q origin main");
  repo.git("fetch -q origin");
  EXPECT_EQ(detect(), "origin/main");
  // origin/main still exists here, so the answer shows that the remote's HEAD is asked before the
  // names main and master.
  repo.git("symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/master");
  EXPECT_EQ(detect(), "origin/master");
}

TEST(BranchDetails, OnARealRepository) {
  fixture::Repo origin(true);
  fixture::Repo repo;
  repo.commit_file("a.txt", "1\n");
  repo.git("remote add origin " + fixture::quote(origin.root().string()));
  repo.git("push -q -u origin main");
  repo.git("branch merged");
  repo.git("switch -q -c unpushed");
  repo.git("push -q -u origin unpushed");
  // Two commits after the push put the branch 2 ahead of its upstream, and also ahead of main, so
  // it is not merged.
  repo.commit_file("u.txt", "1\n");
  repo.commit_file("u.txt", "2\n");
  repo.git("switch -q -c gone main");
  repo.git("push -q -u origin gone");
  // Deleting the branch on the remote also drops the local origin/gone, but the branch's upstream
  // setting stays; that is what git reports as gone.
  repo.git("push -q origin --delete gone");
  repo.git("switch -q main");
  // Creates the branch and checks it out in a second folder, which is what has_worktree reports.
  // main, checked out in the repository itself, is current instead.
  repo.git("worktree add -q ../elsewhere -b elsewhere");

  const git::Repository handle(repo.root());
  auto details = runtime::block_on(git::branches::branch_details(handle, std::string("main"))).value();
  std::map<std::string, BranchDetail> by_name;
  for (auto& d : details) by_name[d.name] = d;
  // Checked before the lookups, since operator[] on a missing name would quietly add an empty
  // detail. The five are main, merged, unpushed, gone and elsewhere.
  ASSERT_EQ(by_name.size(), 5u);
  EXPECT_TRUE(by_name["main"].is_current);
  EXPECT_FALSE(by_name["main"].has_worktree);
  EXPECT_TRUE(by_name["elsewhere"].has_worktree);
  EXPECT_EQ(by_name["unpushed"].unpushed_commits, 2u);
  EXPECT_FALSE(by_name["unpushed"].is_merged_into_trunk);
  EXPECT_TRUE(by_name["gone"].is_upstream_gone);
  EXPECT_EQ(by_name["gone"].upstream, "origin/gone");
  // The branch was made at main's tip and never moved, so it has nothing that main lacks.
  EXPECT_TRUE(by_name["merged"].is_merged_into_trunk);
  EXPECT_GT(by_name["merged"].last_commit, 0u);

  // With no trunk, or one that does not exist, the call still succeeds and marks no branch as
  // merged.
  for (const std::optional<std::string>& trunk : {std::optional<std::string>(), std::optional<std::string>("nope")}) {
    const auto unmerged = runtime::block_on(git::branches::branch_details(handle, trunk)).value();
    for (const auto& d : unmerged) {
      EXPECT_FALSE(d.is_merged_into_trunk) << d.name;
    }
  }
}

}  // namespace
