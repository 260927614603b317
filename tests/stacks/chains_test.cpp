// Chains worked out from bases and heads: their order and shapes, forks, rings, requests
// from forks and requests onto their own head; the blocked test, phrases and summaries;
// and the views the listing answers.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "stacks/chains.hpp"
#include "stacks/listing.hpp"

namespace {

using github::chains::assemble_chains;
using github::chains::Chain;
using github::client::CheckState;
using github::client::MergeState;
using github::client::PullRequest;
using github::client::ReviewStatus;
using Shape = std::vector<std::vector<std::uint64_t>>;

// A request that is ready to merge, clean and with passing checks, so a test only sets what should
// hold it back.
PullRequest pr(std::uint64_t number, std::string base, std::string head) {
  PullRequest p;
  p.number = number;
  p.base_ref_name = std::move(base);
  p.head_ref_name = std::move(head);
  p.merge_state = MergeState::Clean;
  p.check_state = CheckState::Passing;
  return p;
}

// Reduces chains to their request numbers, bottom layer first, so a failed comparison prints
// something readable.
Shape shape(const std::vector<Chain>& chains) {
  Shape out;
  for (const auto& chain : chains) {
    out.emplace_back();
    for (const auto& layer : chain.pull_requests) out.back().push_back(layer.number);
  }
  return out;
}

TEST(AssembleChains, Shapes) {
  // Each request is placed on the one whose head is its base, and a chain runs from a root up to a
  // request nothing is based on. Where two requests share a base, each path becomes its own chain:
  // #3 with #6 and #9 on it gives [3, 6] and [3, 9]. A request already on the path is not entered
  // again, so the ring #2 and #3 above #1 ends as [1, 2, 3].
  const struct {
    const char* name;
    std::vector<PullRequest> open;
    // Numbers of the requests whose head lives in a fork. Nothing may be stacked on such a head,
    // though the request itself can still sit on a local layer.
    std::unordered_set<std::uint64_t> from_elsewhere;
    Shape chains;
  } cases[]{
      {"nothing open", {}, {}, {}},
      {"one into the trunk", {pr(4, "main", "a")}, {}, {{4}}},
      {"a run of three", {pr(8, "b", "c"), pr(3, "main", "a"), pr(5, "a", "b")}, {}, {{3, 5, 8}}},
      {"a fork repeats the layers below it", {pr(3, "main", "a"), pr(9, "a", "x"), pr(6, "a", "y")}, {}, {{3, 6}, {3, 9}}},
      {"roots by number", {pr(7, "main", "s"), pr(2, "main", "t")}, {}, {{2}, {7}}},
      {"a ring with no root, and what sits on it", {pr(4, "y", "x"), pr(9, "x", "y"), pr(11, "x", "z")}, {}, {{4}, {9}, {11}}},
      {"a ring hanging off a root", {pr(1, "main", "a"), pr(2, "a", "b"), pr(3, "b", "a")}, {}, {{1, 2, 3}}},
      {"two requests from one head", {pr(3, "main", "a"), pr(4, "main", "a"), pr(6, "a", "b")}, {}, {{3, 6}, {4, 6}}},
      // A head onto itself is no root: it and what is based on its branch come last, one each.
      {"head equals base", {pr(1, "x", "x"), pr(6, "x", "y"), pr(7, "y", "z"), pr(2, "main", "q")}, {}, {{2}, {1}, {6}, {7}}},
      // A fork's "a" is not this repository's "a": #10 does not adopt #12, and #3's chain
      // is not repeated through it.
      {"a fork's head with a colliding name", {pr(3, "main", "a"), pr(10, "main", "a"), pr(12, "a", "b")}, {10},
       {{3, 12}, {10}}},
      // A fork's head named like the layer it is based on is still a layer on top of it.
      {"a fork's request on a local layer", {pr(3, "main", "a"), pr(11, "a", "a")}, {11}, {{3, 11}}},
      {"a fork's request on top of a chain", {pr(3, "main", "a"), pr(11, "a", "feature")}, {11}, {{3, 11}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chains = assemble_chains(c.open, c.from_elsewhere);
    EXPECT_EQ(shape(chains), c.chains);
    // Every request shows somewhere, whatever shape it takes.
    std::unordered_set<std::uint64_t> seen;
    // A set, because a forking chain repeats its lower layers: [3, 6] and [3, 9] hold four entries
    // but three requests. The numbers within a case are distinct, so equal sizes mean that none
    // was dropped.
    for (const auto& chain : chains) {
      for (const auto& layer : chain.pull_requests) seen.insert(layer.number);
    }
    EXPECT_EQ(seen.size(), c.open.size());
  }
}

TEST(AssembleChains, AFanOutOfPathsIsCapped) {
  // Two requests from every head double the paths at each of 150 levels.
  std::vector<PullRequest> open;
  std::string base = "main";
  // Level 0 gives #1 and #2, both from main to l0; level 149 gives #299 and #300. Following every
  // path would mean 2 to the power of 150 chains, so without a cap this test would not end.
  for (std::uint64_t level = 0; level < 150; ++level) {
    const std::string head = "l" + std::to_string(level);
    open.push_back(pr(2 * level + 1, base, head));
    open.push_back(pr(2 * level + 2, base, head));
    base = head;
  }
  const auto chains = assemble_chains(open);
  // Reaching the cap shows that the walk was really cut short. Beyond it, requests the walk never
  // got to may add at most one chain each, so the upper bound is the cap plus 300.
  ASSERT_GE(chains.size(), github::chains::max_walked_chains);
  EXPECT_LE(chains.size(), github::chains::max_walked_chains + open.size());
  // The cap limits the number of chains and not their length: the first one still runs through all
  // 150 levels.
  EXPECT_EQ(chains.front().pull_requests.size(), 150u);
  std::unordered_set<std::uint64_t> seen;
  for (const auto& chain : chains) {
    for (const auto& layer : chain.pull_requests) seen.insert(layer.number);
  }
  EXPECT_EQ(seen.size(), open.size());
}

TEST(Blockers, PhraseTestAndSummary) {
  // Starts from a request that is ready, so whatever blocks it comes from the one change. The
  // callback's parameter is generic to keep the table short.
  const auto with = [](auto change) {
    PullRequest p = pr(1, "main", "a");
    change(p);
    return p;
  };
  // The table also fixes which reason wins: a draft with failing checks reads "draft". For a merge
  // state of Blocked the review decides the phrase, and without a pending or negative review it
  // falls back to the required checks. Changes requested blocks nothing by itself, only together
  // with Blocked.
  const struct {
    const char* name;
    PullRequest request;
    const char* phrase;  // null: not blocked
  } cases[]{
      {"draft with failing checks", with([](auto& p) { p.is_draft = true; p.check_state = CheckState::Failing; }), "draft"},
      {"conflicting", with([](auto& p) { p.merge_state = MergeState::Conflicting; }), "conflicts"},
      {"blocked, approved", with([](auto& p) { p.merge_state = MergeState::Blocked; p.review_status = ReviewStatus::Approved; }),
       "required checks not done"},
      {"blocked, no review", with([](auto& p) { p.merge_state = MergeState::Blocked; }), "required checks not done"},
      {"blocked, review required",
       with([](auto& p) { p.merge_state = MergeState::Blocked; p.review_status = ReviewStatus::ReviewRequired; }), "needs approval"},
      {"blocked, changes requested",
       with([](auto& p) { p.merge_state = MergeState::Blocked; p.review_status = ReviewStatus::ChangesRequested; }),
       "changes requested"},
      {"failing", with([](auto& p) { p.check_state = CheckState::Failing; }), "checks failing"},
      {"pending", with([](auto& p) { p.check_state = CheckState::Pending; }), "checks running"},
      {"behind, passing", with([](auto& p) { p.merge_state = MergeState::Behind; }), nullptr},
      {"unstable, passing", with([](auto& p) { p.merge_state = MergeState::Unstable; }), nullptr},
      {"changes requested alone", with([](auto& p) { p.review_status = ReviewStatus::ChangesRequested; }), nullptr},
      {"no checks", with([](auto& p) { p.check_state = CheckState::None; p.merge_state = MergeState::Unknown; }), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The yes-or-no test and the phrase have to agree, otherwise a layer could be held back
    // without a reason to show.
    EXPECT_EQ(github::chains::blocks(c.request), c.phrase != nullptr);
    const auto phrase = github::chains::blocker_phrase(c.request);
    // A missing phrase and a null expectation both become an empty string, so that the two can be
    // compared.
    EXPECT_EQ(phrase ? std::string(*phrase) : "", c.phrase ? c.phrase : "");
  }

  Chain chain{{pr(1, "main", "a"), pr(2, "a", "b"), pr(3, "b", "c"), pr(4, "c", "d")}};
  EXPECT_EQ(chain.merge_blocked_summary(), std::nullopt);
  // A single blocked layer is named by its head branch, here b for #2. From two on, the summary
  // only gives their number, as with the three below.
  chain.pull_requests[1].check_state = CheckState::Failing;
  EXPECT_EQ(chain.merge_blocked_summary(), "b checks failing");
  chain.pull_requests[2].is_draft = true;
  chain.pull_requests[3].merge_state = MergeState::Conflicting;
  EXPECT_EQ(chain.merge_blocked_summary(), "3 layers not ready");
  EXPECT_EQ(chain.blocked().size(), 3u);
}

TEST(ChainViews, ReadinessPerLayerAndRegistration) {
  // Three chains against one stack of a, b and c: one wholly inside it, one outside it, and one
  // with a inside and x outside.
  Chain middle_running{{pr(1, "main", "a"), pr(2, "a", "b"), pr(3, "b", "c")}};
  middle_running.pull_requests[1].check_state = CheckState::Pending;
  Chain single{{pr(7, "main", "z")}};
  Chain partly_stacked{{pr(8, "main", "a"), pr(9, "a", "x")}};

  const auto views = stacks::chain_views({middle_running, single, partly_stacked}, {"a", "b", "c"});
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].blockers, (std::vector<std::optional<std::string>>{std::nullopt, "checks running", std::nullopt}));
  // #3 is ready but rests on #2, whose checks are still running, so only merging up to #1 is
  // possible.
  EXPECT_EQ(views[0].mergeable_up_to, (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(views[0].can_merge_all);
  EXPECT_EQ(views[0].blocked_summary, "b checks running");
  EXPECT_TRUE(views[0].is_stack);
  EXPECT_TRUE(views[0].is_registered);
  EXPECT_FALSE(views[1].is_stack);
  EXPECT_TRUE(views[1].can_merge_all);
  EXPECT_EQ(views[1].trunk, "main");
  EXPECT_FALSE(views[1].is_registered);
  // One layer in the stack is not enough: a belongs to it but x does not, so the chain as a whole
  // is not registered.
  EXPECT_FALSE(views[2].is_registered);
  // Without a stack nothing reads as registered.
  EXPECT_FALSE(stacks::chain_views({single}, {})[0].is_registered);

  // The ordered JSON type keeps the keys in the order they were written, so the beginning and the
  // end can be compared as text. The middle holds the request's remaining fields and is not
  // checked.
  const std::string json = nlohmann::ordered_json(views[1]).dump();
  const std::string tail = R"("trunk":"main","isStack":false,"canMergeAll":true,"blockers":[null],"mergeableUpTo":[true],)"
                           R"("blockedSummary":null,"isRegistered":false})";
  EXPECT_TRUE(json.starts_with(R"({"pullRequests":[{"number":7,)")) << json;
  EXPECT_TRUE(json.ends_with(tail)) << json;
}

}  // namespace
