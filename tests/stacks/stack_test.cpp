// The reader of `gh stack view --json`, the join with the open pull requests and the
// blocker chosen for each layer, over documents shaped like the tool's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "stacks/stack.hpp"
#include "stacks/view.hpp"

namespace {

using github::client::CheckState;
using github::client::MergeState;
using github::client::PullRequest;
using github::client::ReviewStatus;
using github::stack::Blocker;
using github::stack::parse_stack;
using github::stack::Stack;
using github::stack::StackBranch;
using github::stack::StackStatus;

// Fields other than the name keep their defaults. The blocker and view cases rely on those meaning
// neither merged nor in need of a rebase, so that only the request decides.
StackBranch named(std::string name) {
  StackBranch branch;
  branch.name = std::move(name);
  return branch;
}

// An accepted document gives an empty string, which starts with none of the expected messages, so
// wrongly accepting one still fails the case.
std::string error_of(std::string_view output) {
  const auto read = parse_stack(output);
  return read ? "" : read.error().display();
}

TEST(ParseStack, DocumentsTheReaderRejects) {
  // `error` is a prefix in the first three rows, where more text follows "expected a stack: ", and
  // the whole message in the others. Valid JSON without a usable list gets the second message,
  // even when the document is an array.
  const struct {
    const char* name;
    std::string output;
    std::string error;
  } cases[]{
      {"a line break", "\n", "unexpected output from git: expected a stack: "},
      {"white space", "   ", "unexpected output from git: expected a stack: "},
      {"not JSON", "no stack here", "unexpected output from git: expected a stack: "},
      {"an array", "[]", "unexpected output from git: stack has no branches"},
      {"no branches", R"({"trunk":"main"})", "unexpected output from git: stack has no branches"},
      {"null branches", R"({"branches":null})", "unexpected output from git: stack has no branches"},
      {"branches not a list", R"({"branches":{"name":"a"}})", "unexpected output from git: stack has no branches"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = error_of(c.output);
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    // This message carries no detail, so it must match to the end; extra text after it would pass
    // the prefix check above.
    if (c.error.ends_with("stack has no branches")) {
      EXPECT_EQ(error, c.error);
    }
  }
  // No bytes at all is no stack, not an error.
  EXPECT_EQ(parse_stack("").value(), std::nullopt);
}

TEST(ParseStack, LayersAndTheirNumbers) {
  const auto stack = parse_stack(R"({
    "trunk": "main", "currentBranch": "b", "somethingNew": [1, 2],
    "branches": [
      {"name": "a", "base": "abc123", "isCurrent": false, "isMerged": true, "isQueued": true, "pr": {"number": 7}, "prNumber": 9},
      {"name": 42, "pr": 1},
      "just text",
      {"name": "b", "isCurrent": true, "needsRebase": true, "isMerged": "true", "pr": "12", "number": 12},
      {"name": "c", "pr": 0},
      {"name": "d", "pr": -3},
      {"name": "e", "pullRequestNumber": {"number": 5}, "number": 6},
      {"name": "", "base": 5, "pr": 2.5}
    ]})");
  // Two levels to check before the double dereference below: the outer one says the read
  // succeeded, the inner one that there was a stack at all.
  ASSERT_TRUE(stack.has_value());
  ASSERT_TRUE(stack->has_value());
  const Stack& s = **stack;
  EXPECT_EQ(s.trunk, "main");
  EXPECT_EQ(s.current_branch, "b");
  // Eight entries give six layers: the one whose name is 42 and the bare string are dropped, while
  // an empty name is kept. The values run name, base, current, merged, queued, needs rebase,
  // number. Values of the wrong type fall back instead of failing the read: "isMerged": "true"
  // reads as false and "base": 5 as empty. For the number, "pr" wins over "prNumber" (7, not 9)
  // and "pullRequestNumber" over "number" (5, not 6); 0 is kept, while -3 and 2.5 give none.
  const std::vector<StackBranch> expected{
      {"a", "abc123", false, true, true, false, 7},
      {"b", "", true, false, false, true, 12},
      {"c", "", false, false, false, false, 0},
      {"d", "", false, false, false, false, std::nullopt},
      {"e", "", false, false, false, false, 5},
      {"", "", false, false, false, false, std::nullopt},
  };
  EXPECT_EQ(s.branches, expected);

  // An empty list is a valid stack without layers, unlike the missing or null list rejected above.
  // The absent trunk and current branch read as empty strings.
  const auto empty = parse_stack(R"({"branches": []})");
  EXPECT_EQ(empty.value(), (Stack{{}, "", ""}));
}

// The head name is what ties a request to a layer. The clean merge state matters: with it and no
// other change, a layer has no blocker, so each test alters only what it is about.
PullRequest request(std::uint64_t number, std::string head) {
  PullRequest pr;
  pr.number = number;
  pr.head_ref_name = std::move(head);
  pr.base_ref_name = "main";
  pr.title = "PR " + std::to_string(number);
  pr.url = "https://github.com/o/r/pull/" + std::to_string(number);
  pr.merge_state = MergeState::Clean;
  return pr;
}

TEST(StackStatus, JoinsEachLayerWithItsLowestOpenRequest) {
  Stack stack{{{"a", "", false, true, false, false, 3}, {"b", "", true, false, false, false, std::nullopt},
               {"gone", "", false, false, false, false, 9}},
              "main",
              "b"};
  // Request 41 comes before 17, so taking the first match for "b" would fail. Request 3 has the
  // very number layer "a" records, yet its head is "A": the join goes by head name and not by
  // number.
  const auto status = StackStatus::joining(stack, {request(41, "b"), request(17, "b"), request(3, "A")});
  ASSERT_EQ(status.layers.size(), 3u);
  EXPECT_EQ(status.trunk, "main");
  EXPECT_EQ(status.current_branch, "b");
  EXPECT_EQ(status.layers[0].pull_request, std::nullopt);  // names compare case-sensitively
  EXPECT_EQ(status.layers[1].pull_request->number, 17u);
  EXPECT_EQ(status.layers[2].pull_request, std::nullopt);
  // The number recorded in the stack survives when no open request matches the layer.
  EXPECT_EQ(status.layers[2].branch.pull_request_number, 9u);
  const auto unmerged = status.unmerged_layers();
  // Only the merged "a" is left out, and the others keep their stack order. The size is asserted
  // first because the next line indexes the list.
  ASSERT_EQ(unmerged.size(), 2u);
  EXPECT_EQ(unmerged[0]->branch.name, "b");

  // ordered_json keeps keys in the order they were written, so this comparison pins the field
  // order too. A missing request is written as null, not left out.
  const auto json = nlohmann::ordered_json(status.layers[2]).dump();
  EXPECT_EQ(json, R"({"branch":{"name":"gone","baseCommit":"","isCurrent":false,"isMerged":false,"isQueued":false,)"
                  R"("needsRebase":false,"pullRequestNumber":9},"pullRequest":null})");
}

TEST(StackView, TheMostSevereBlockerOfEachLayer) {
  // Applies one change to a fresh clean request, so a row states just what differs from an
  // unblocked one. The parameter is `auto` because each lambda passed in has its own type.
  const auto pr = [](auto change) {
    PullRequest p = request(5, "x");
    change(p);
    return std::optional<PullRequest>(p);
  };
  // Rows that combine conditions fix the precedence. Merged hides a needed rebase, a needed rebase
  // comes before a missing request, and draft comes before failing checks. In a blocked merge
  // state the review status picks the blocker: approved with failing checks gives
  // ProtectionUnsatisfied, not ChecksFailing. The last row shows that the Draft merge state does
  // not count while is_draft is unset.
  const struct {
    const char* name;
    StackBranch branch;
    std::optional<PullRequest> request;
    std::optional<Blocker> blocker;
    const char* phrase;
  } cases[]{
      {"merged beats everything", {"x", "", false, true, false, true, 5}, std::nullopt, std::nullopt, nullptr},
      {"rebase without a request", {"x", "", false, false, false, true, 5}, std::nullopt, Blocker::NeedsRebase, "needs rebase"},
      {"no request", named("x"), std::nullopt, Blocker::NotSubmitted, "not submitted"},
      {"draft with failing checks", named("x"), pr([](auto& p) { p.is_draft = true; p.check_state = CheckState::Failing; }),
       Blocker::Draft, "draft"},
      {"conflicts", named("x"), pr([](auto& p) { p.merge_state = MergeState::Conflicting; }), Blocker::Conflicts, "conflicts"},
      {"blocked, approved, failing", named("x"),
       pr([](auto& p) { p.merge_state = MergeState::Blocked; p.review_status = ReviewStatus::Approved; p.check_state = CheckState::Failing; }),
       Blocker::ProtectionUnsatisfied, "required checks not done"},
      {"blocked, review required", named("x"),
       pr([](auto& p) { p.merge_state = MergeState::Blocked; p.review_status = ReviewStatus::ReviewRequired; }),
       Blocker::NeedsApproval, "needs approval"},
      {"blocked, changes requested", named("x"),
       pr([](auto& p) { p.merge_state = MergeState::Blocked; p.review_status = ReviewStatus::ChangesRequested; }),
       Blocker::ChangesRequested, "changes requested"},
      {"unstable and pending", named("x"),
       pr([](auto& p) { p.merge_state = MergeState::Unstable; p.check_state = CheckState::Pending; }),
       Blocker::ChecksPending, "checks running"},
      {"failing", named("x"), pr([](auto& p) { p.check_state = CheckState::Failing; }), Blocker::ChecksFailing, "checks failing"},
      {"clean without checks", named("x"), pr([](auto&) {}), std::nullopt, nullptr},
      {"draft merge state alone", named("x"), pr([](auto& p) { p.merge_state = MergeState::Draft; }), std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(github::stack::blocker_of({c.branch, c.request}), c.blocker);
    // Rows without a blocker hold a null phrase, so neither it nor the empty optional may be read.
    if (c.blocker) {
      EXPECT_EQ(github::stack::phrase(*c.blocker), c.phrase);
    }
  }
}

TEST(StackView, ReadinessOverTheUnmergedLayers) {
  PullRequest green = request(2, "b");
  PullRequest failing = request(3, "c");
  failing.check_state = CheckState::Failing;
  // "a" is merged, so readiness depends on "b" and "c" alone. The three views below keep this
  // stack and vary only the requests passed to the join.
  Stack stack{{{"a", "", false, true, false, false, 1}, named("b"), named("c")}, "main", "c"};

  // With no request for "c", that layer is NotSubmitted, and one blocked layer is enough to make
  // the whole view not ready.
  auto view = github::stack::view_of(StackStatus::joining(stack, {green}));
  ASSERT_TRUE(view);
  ASSERT_EQ(view->layers.size(), 3u);
  EXPECT_EQ(view->layers[0].blocker, std::nullopt);
  EXPECT_EQ(view->layers[0].pull_request_number, 1u);  // the tool's number, the request having merged
  EXPECT_EQ(view->layers[0].title, std::nullopt);
  EXPECT_EQ(view->layers[2].blocker, Blocker::NotSubmitted);
  EXPECT_FALSE(view->is_ready_to_merge);

  // "c" now has a clean request, so no unmerged layer is blocked. The merged "a" still has no open
  // request, and that does not hold readiness back.
  view = github::stack::view_of(StackStatus::joining(stack, {green, request(3, "c")}));
  EXPECT_TRUE(view->is_ready_to_merge);
  // named("b") sets no number, so the 2 here comes from the joined request. Both blocker fields
  // are written as null when nothing blocks.
  EXPECT_EQ(nlohmann::ordered_json(view->layers[1]).dump(),
            R"({"branch":"b","isCurrent":false,"isMerged":false,"needsRebase":false,"pullRequestNumber":2,)"
            R"("title":"PR 2","url":"https://github.com/o/r/pull/2","isDraft":false,"checkState":"none",)"
            R"("blocker":null,"blockerSummary":null})");

  // The same request for "c" with failing checks brings the blocker back. Its summary is the
  // wording phrase() gives, while the JSON form of the enumeration is a camel-case name.
  view = github::stack::view_of(StackStatus::joining(stack, {green, failing}));
  EXPECT_EQ(view->layers[2].blocker_summary, "checks failing");
  EXPECT_EQ(nlohmann::ordered_json(*view->layers[2].blocker).dump(), R"("checksFailing")");

  // Every layer merged: nothing to show. No layers at all: an empty, ready view.
  Stack merged{{{"a", "", false, true, false, false, 1}}, "main", "a"};
  EXPECT_EQ(github::stack::view_of(StackStatus::joining(merged, {})), std::nullopt);
  const auto none = github::stack::view_of(StackStatus::joining(Stack{}, {}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->layers.empty());
  EXPECT_TRUE(none->is_ready_to_merge);
}

}  // namespace
