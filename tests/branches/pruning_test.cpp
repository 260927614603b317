#include "branches/pruning.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "branches/unpushed.hpp"
#include "support/fixture.hpp"

namespace {

using github::pruning::BranchDetail;
using github::pruning::ChangeNumbers;
using github::pruning::PruneCandidate;
using github::pruning::PruneReason;
using Kind = PruneReason::Kind;
using std::chrono::seconds;

constexpr std::int64_t day = 86'400;
// A fixed "now", whole seconds, and the same instant one nanosecond later.
const std::chrono::system_clock::time_point now{seconds(1'800'000'000)};

BranchDetail aged(std::string name, std::int64_t age_seconds) {
  BranchDetail d{std::move(name), false, std::nullopt, false, 0, false, 0, false, {}};
  d.last_commit = static_cast<std::uint64_t>(1'800'000'000 - age_seconds);
  return d;
}

std::optional<PruneReason> reason_of(const BranchDetail& branch, std::string_view trunk = "origin/main",
                                     seconds threshold = seconds(90 * day),
                                     std::chrono::system_clock::time_point at = now) {
  const ChangeNumbers merged{{"merged", 12}, {"both", 13}};
  const ChangeNumbers closed{{"closed", 7}, {"both", 8}};
  const auto candidates =
      github::pruning::prunable_branches({branch}, trunk, {"layer"}, merged, closed, threshold, at);
  if (candidates.empty()) return std::nullopt;
  return candidates.front().reason;
}

TEST(PruningRules, ReasonToGo) {
  auto with = [](BranchDetail d, auto change) {
    change(d);
    return d;
  };
  const BranchDetail fresh = aged("f", day);
  const struct {
    const char* name;
    BranchDetail detail;
    const char* trunk;
    std::optional<PruneReason> expected;
  } cases[]{
      {"merged change", aged("merged", day), "origin/main", PruneReason{Kind::PullRequestMerged, 12, {}}},
      {"merged beats closed", aged("both", day), "origin/main", PruneReason{Kind::PullRequestMerged, 13, {}}},
      {"merged beats gone", with(aged("merged", day), [](auto& d) { d.is_upstream_gone = true; }), "origin/main",
       PruneReason{Kind::PullRequestMerged, 12, {}}},
      {"closed", aged("closed", day), "origin/main", PruneReason{Kind::PullRequestClosed, 7, {}}},
      {"gone beats merged into trunk",
       with(fresh, [](auto& d) { d.is_upstream_gone = true; d.is_merged_into_trunk = true; }), "origin/main",
       PruneReason{Kind::UpstreamGone, 0, {}}},
      {"merged into the trunk's branch", with(fresh, [](auto& d) { d.is_merged_into_trunk = true; }), "origin/main",
       PruneReason{Kind::MergedIntoTrunk, 0, "main"}},
      {"a trunk in a folder", with(fresh, [](auto& d) { d.is_merged_into_trunk = true; }), "team/main",
       PruneReason{Kind::MergedIntoTrunk, 0, "main"}},
      {"a trunk with no slash", with(fresh, [](auto& d) { d.is_merged_into_trunk = true; }), "main",
       PruneReason{Kind::MergedIntoTrunk, 0, "main"}},
      {"the current branch is never offered",
       with(aged("merged", 900 * day), [](auto& d) { d.is_current = true; d.is_upstream_gone = true; }),
       "origin/main", std::nullopt},
      {"unpushed work beats a merged change", with(aged("merged", day), [](auto& d) { d.unpushed_commits = 2; }),
       "origin/main", std::nullopt},
      {"a stack layer", with(aged("layer", 900 * day), [](auto& d) { d.is_merged_into_trunk = true; }),
       "origin/main", std::nullopt},
      {"exactly as old as the threshold", aged("f", 90 * day), "origin/main", std::nullopt},
      {"a second older", aged("f", 90 * day + 1), "origin/main", PruneReason{Kind::Stale, 90, {}}},
      {"dated in the future", aged("f", -5), "origin/main", std::nullopt},
      {"no readable date", with(fresh, [](auto& d) { d.last_commit = 0; }), "origin/main",
       PruneReason{Kind::Stale, 1'800'000'000 / day, {}}},
      {"nothing against it", fresh, "origin/main", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(reason_of(c.detail, c.trunk), c.expected) << c.name;
}

TEST(PruningRules, StaleThreshold) {
  const struct {
    const char* name;
    std::int64_t age;
    seconds threshold;
    std::chrono::nanoseconds later;
    std::optional<std::uint64_t> days;
  } cases[]{
      {"90 days 23 hours under 30 days", 90 * day + 23 * 3600, seconds(30 * day), {}, 90},
      {"90 days 23 hours under 90 days", 90 * day + 23 * 3600, seconds(90 * day), {}, 90},
      {"90 days 23 hours under 91 days", 90 * day + 23 * 3600, seconds(91 * day), {}, std::nullopt},
      {"the threshold and a nanosecond", 90 * day, seconds(90 * day), std::chrono::nanoseconds(1), 90},
      {"one day, a day and a second old", day + 1, seconds(day), {}, 1},
      {"the largest threshold", 900 * day, seconds(std::int64_t{4'294'967'295} * day), {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto reason = reason_of(aged("f", c.age), "origin/main", c.threshold, now + c.later);
    const std::optional<std::uint64_t> days = reason ? std::optional(reason->number) : std::nullopt;
    EXPECT_EQ(days, c.days) << c.name;
    if (reason) {
      EXPECT_EQ(reason->kind, Kind::Stale) << c.name;
    }
  }
}

TEST(PruningRules, CandidatesKeepTheGivenOrderAndWireForm) {
  BranchDetail gone = aged("z-gone", day);
  gone.is_upstream_gone = true;
  gone.tip = "never sent";
  const auto candidates = github::pruning::prunable_branches(
      {gone, aged("kept", day), aged("closed", day), aged("a-stale", 400 * day)}, "main", {}, {}, {{"closed", 7}},
      seconds(90 * day), now);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].branch, gone);
  EXPECT_EQ(candidates[1].branch.name, "closed");
  EXPECT_EQ(candidates[2].reason, (PruneReason{Kind::Stale, 400, {}}));

  const struct {
    PruneReason reason;
    const char* json;
  } wire[]{
      {{Kind::PullRequestMerged, 12, {}}, R"({"kind":"pullRequestMerged","value":12})"},
      {{Kind::PullRequestClosed, 7, {}}, R"({"kind":"pullRequestClosed","value":7})"},
      {{Kind::UpstreamGone, 0, {}}, R"({"kind":"upstreamGone"})"},
      {{Kind::MergedIntoTrunk, 0, "main"}, R"({"kind":"mergedIntoTrunk","value":"main"})"},
      {{Kind::Stale, 90, {}}, R"({"kind":"stale","value":90})"},
  };
  for (const auto& w : wire) EXPECT_EQ(nlohmann::ordered_json(w.reason).dump(), w.json);
  EXPECT_EQ(nlohmann::ordered_json(candidates[0]).dump(),
            R"({"branch":{"name":"z-gone","isCurrent":false,"upstream":null,"isUpstreamGone":true,"unpushedCommits":0,)"
            R"("isMergedIntoTrunk":false,"lastCommit":{"secs_since_epoch":1799913600,"nanos_since_epoch":0},)"
            R"("hasWorktree":false},"reason":{"kind":"upstreamGone"}})");
}

TEST(UnpushedWork, CommitsReachedInsideTheGraph) {
  // d -> c -> b -> (outside); e -> c; a merge m -> d, e.
  const std::vector<std::string> graph{"m d e", "e c", "d c", "c b", "b outside"};
  EXPECT_EQ(git::branches::commits_reached(graph, {"m", "d", "e", "b", "outside", "missing"}),
            (std::vector<std::uint64_t>{5, 3, 3, 1, 0, 0}));
  EXPECT_EQ(git::branches::commits_reached({}, {"a"}), (std::vector<std::uint64_t>{0}));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The commits a history walked over every branch and remote-tracking ref leaves when what the
// remote-tracking refs and the trunk reach is taken out are those git's own walk from the local
// branches lists with them taken out: through merges, branches forked from others, and remote
// refs ahead of and behind their branches.
TEST(UnpushedWork, CommitsNotHeldAreGitsOwnWalk) {
  fixture::Repo repo;
  std::mt19937 random(5);
  std::string stream;
  std::vector<int> marks;
  const auto ref_of = [&](int n) { return n % 3 == 0 ? std::string("main") : "topic/" + std::to_string(n % 9); };
  for (int n = 1; n <= 300; ++n) {
    stream += "commit refs/heads/" + ref_of(n) + "\nmark :" + std::to_string(n) + "\ncommitter C <c@example.com> " +
              std::to_string(1700000000 + 60 * n) + " +0000\ndata 2\nc\n";
    if (!marks.empty()) stream += "from :" + std::to_string(marks[random() % marks.size()]) + "\n";
    if (marks.size() > 3 && random() % 6 == 0) stream += "merge :" + std::to_string(marks[random() % marks.size()]) + "\n";
    stream += "M 100644 inline f" + std::to_string(n % 5) + ".txt\ndata 2\n" + std::to_string(n % 10) + "\n\n";
    marks.push_back(n);
    // remote-tracking refs left behind now and then, and one of another remote
    if (n % 40 == 0) stream += "reset refs/remotes/origin/" + ref_of(n) + "\nfrom :" + std::to_string(n) + "\n\n";
    if (n == 150) stream += "reset refs/remotes/upstream/old\nfrom :" + std::to_string(n - 7) + "\n\n";
  }
  fixture::write_file(repo.parent() / "stream", stream);
  repo.git("fast-import --quiet < " + fixture::quote((repo.parent() / "stream").string()));

  const std::string walk = repo.git("rev-list --parents --branches --remotes");
  // trunk origin/main: every remote-tracking ref, the trunk, and the local main it names
  std::vector<std::string> held = lines_of(repo.git("for-each-ref '--format=%(objectname)' refs/remotes"));
  held.push_back(fixture::trimmed(repo.git("rev-parse main")));
  auto ours = git::branches::commits_not_held(walk, held);
  auto theirs = lines_of(repo.git("rev-list --parents --branches --not --remotes refs/heads/main --"));
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours, theirs);
  EXPECT_TRUE(git::branches::commits_not_held(walk, lines_of(repo.git("for-each-ref '--format=%(objectname)' refs/heads refs/remotes"))).empty())
      << "every commit walked is a ref's";
}

}  // namespace
