// Listing and merging chains through a fake gh: the views the pane receives, every refusal
// of a chain merge, the whole-stack merge and when it is safe, and merges that stop
// part-way answered as outcomes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/call_body.hpp"
#include "support/fake_forge.hpp"
#include "support/fixture.hpp"
#include "support/programs.hpp"

namespace {

using commands::Json;
using commands_test::call_body;
using fake_forge::Answer;
using fake_forge::fails;
using fake_forge::succeeds;
using Args = std::vector<std::string>;

// The whole argument list is compared with what gh received in ViewsOfTheOpenChanges, so the order
// of the fields counts too. isCrossRepository is the field that later tells the fork's #11 apart
// from a local branch of the same name.
const Args open_list{"pr", "list", "--state", "open", "--limit", "100", "--json",
                     "number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,latestReviews,"
                     "mergeable,mergeStateStatus,reviewDecision,isCrossRepository"};
const Args stack_view{"stack", "view", "--json"};
const Args stack_merge{"stack", "merge"};
const Args settings{"repo", "view", "--json", "mergeCommitAllowed,squashMergeAllowed,rebaseMergeAllowed"};
const Args merged_list{"pr", "list", "--state", "merged", "--limit", "100", "--json", "number,headRefName"};

// A request that nothing holds back: no draft, one successful check, mergeable and CLEAN. Each
// case then spoils only what it is about through changes.
Json request(int number, const std::string& base, const std::string& head, Json changes = Json::object()) {
  Json pr{{"number", number}, {"title", "PR " + std::to_string(number)}, {"headRefName", head}, {"baseRefName", base},
          {"isDraft", false}, {"headRefOid", ""}, {"author", {{"login", "octo"}}},
          {"url", "https://github.com/o/r/pull/" + std::to_string(number)},
          {"statusCheckRollup", Json::array({{{"status", "COMPLETED"}, {"conclusion", "SUCCESS"}}})},
          {"latestReviews", Json::array()}, {"mergeable", "MERGEABLE"}, {"mergeStateStatus", "CLEAN"},
          {"reviewDecision", ""}, {"isCrossRepository", false}};
  // three() passes a null Json for every number it has no change for, and update throws on
  // anything but an object, so null has to be skipped. The update is shallow: a changed key
  // replaces the whole value, it is not merged into it.
  if (changes.is_object()) pr.update(changes);
  return pr;
}

// Replaces the whole statusCheckRollup array, so the successful check of the plain request is gone
// and not just joined by a failed one.
const Json failing{{"statusCheckRollup", Json::array({{{"status", "COMPLETED"}, {"conclusion", "FAILURE"}}})}};
const Json draft{{"isDraft", true}};

// The chain [#3 a, #5 b, #8 c] on main, with per-number changes.
std::string three(std::map<int, Json> changes = {}) {
  // Looking up a number that has no change inserts a null into the map. That is harmless because
  // changes is this function's own copy, and request() skips the null.
  return Json::array({request(3, "main", "a", changes[3]), request(5, "a", "b", changes[5]),
                      request(8, "b", "c", changes[8])})
      .dump();
}

// Every stack starts with an already merged branch, old, which must not count when the stack is
// compared with the layers to merge. stack_of({"a", "b"}) lists three branches, yet merging up to
// #5 still treats a and b as the whole stack.
std::string stack_of(std::vector<std::string> unmerged) {
  Json branches = Json::array({{{"name", "old"}, {"isMerged", true}}});
  for (const auto& name : unmerged) branches.push_back({{"name", name}});
  return Json{{"trunk", "main"}, {"branches", branches}}.dump();
}

const char* const both_methods = R"({"mergeCommitAllowed":true,"squashMergeAllowed":true,"rebaseMergeAllowed":true})";

// The merges the command asked for, in order.
std::vector<Args> merges(const fake_forge::Tools& tools) {
  std::vector<Args> out;
  // Reading calls such as the listing, the stack view and the settings are left out, so a case
  // names only the calls that change something. The size test has to come before the two lookups,
  // since a shorter list has no second word.
  for (auto& args : tools.argument_lists("gh")) {
    if ((args.size() >= 2 && args[0] == "pr" && args[1] == "merge") || args == stack_merge) out.push_back(std::move(args));
  }
  return out;
}

// The arguments expected for one layer merged alone. A run of several layers uses --merge for
// each, which keeps the commits the next layer is built on; the case that merges only #3 passes
// --squash instead.
Args pr_merge(int number, const char* flag = "--merge") {
  return {"pr", "merge", std::to_string(number), flag, "--delete-branch"};
}

// One argument list and the answers gh gives to it in turn. With {fails, succeeds} for stack_merge
// the first whole-stack merge is refused and the second goes through.
struct Rule {
  Args args;
  std::vector<Answer> answers;
};

// Each case asks for the chain to be merged from its bottom up to one request and checks the
// answer together with the merges gh was asked for. If the stack's unmerged layers are exactly the
// requested ones, one stack merge is tried first. A stack reaching above the requested layer is
// refused before anything merges. For layers below a stack, #3 merges alone, #5 is refused as part
// of the stack, and the stack merge then takes #5 and #8 together.
TEST(MergeChain, RefusalsOutcomesAndTheWholeStackMerge) {
  fixture::Repo repo;
  const struct {
    const char* name;
    // Null leaves the forge key out of the arguments altogether, which must be refused just like
    // the value "unknown".
    Json forge;
    // A request number, not a position: 5 asks for #3 and #5, and 8 for all three. 42 is in no
    // listing.
    std::uint32_t up_to;
    std::vector<Rule> rules;  // before the defaults: the three-layer chain, no stack, every method allowed
    std::string error;        // empty: an outcome
    // Says how far the merge got. When #5 refuses on the way to #8, merged is [3], stoppedAt is 5
    // and the message counts "1 of 3", with the GraphQL prefix and the trailing (mergePullRequest)
    // removed from gh's text. When the bottom layer refuses, nothing was merged and the message is
    // the refusal alone, without a count.
    Json outcome;
    // Refused attempts are listed as well, because gh was asked for them. When #5 refuses, the
    // list is #3 and #5; #8 is missing because nothing is tried above the layer that stopped the
    // run.
    std::vector<Args> merges;
  } cases[]{
      {"no forge", nullptr, 5, {}, "Merging from here is GitHub only for now. Merge the change on the web instead.", {}, {}},
      {"unknown forge", "unknown", 5, {}, "Merging from here is GitHub only for now. Merge the change on the web instead.", {}, {}},
      {"GitLab", "gitLab", 5, {}, "Merging from here is GitHub only for now. Merge the merge request on glab instead.", {}, {}},
      {"not open", "gitHub", 42, {}, "#42 is not open any more", {}, {}},
      {"listing fails", "gitHub", 5, {{open_list, {fails(1, "HTTP 401")}}}, "#5 is not open any more", {}, {}},
      {"a failing layer above does not stop it", "gitHub", 5, {{open_list, {succeeds(three({{8, failing}}))}}}, "",
       {{"merged", {3, 5}}, {"stoppedAt", nullptr}, {"message", "Merged 2 changes"}}, {pr_merge(3), pr_merge(5)}},
      {"a draft below", "gitHub", 8, {{open_list, {succeeds(three({{5, draft}}))}}}, "b draft", {}, {}},
      {"the summary counts every blocked layer", "gitHub", 5, {{open_list, {succeeds(three({{5, draft}, {8, failing}}))}}},
       "2 layers not ready", {}, {}},
      {"rebase only", "gitHub", 5,
       {{settings, {succeeds(R"({"mergeCommitAllowed":false,"squashMergeAllowed":false,"rebaseMergeAllowed":true})")}}},
       "This repository allows no merge method that preserves the commits the stack was checked against.", {}, {}},
      {"settings unreadable", "gitHub", 5, {{settings, {fails(1, "HTTP 500")}}},
       "This repository allows no merge method that preserves the commits the stack was checked against.", {}, {}},
      {"one layer squashes", "gitHub", 3, {}, "", {{"merged", {3}}, {"stoppedAt", nullptr}, {"message", "Merged 1 change"}},
       {pr_merge(3, "--squash")}},
      {"the second refuses", "gitHub", 8, {{pr_merge(5), {fails(1, "GraphQL: Base branch was modified (mergePullRequest)")}}},
       "", {{"merged", {3}}, {"stoppedAt", 5}, {"message", "Merged 1 of 3, then stopped: Base branch was modified"}},
       {pr_merge(3), pr_merge(5)}},
      {"the bottom refuses", "gitHub", 8, {{pr_merge(3), {fails(1, "Pull request is not mergeable")}}}, "",
       {{"merged", Json::array()}, {"stoppedAt", 3}, {"message", "Pull request is not mergeable"}}, {pr_merge(3)}},
      {"a registered stack of exactly these layers merges at once", "gitHub", 5,
       {{stack_view, {succeeds(stack_of({"a", "b"}))}}, {stack_merge, {succeeds("Queued 2 pull requests\n")}}}, "",
       {{"merged", {3, 5}}, {"stoppedAt", nullptr}, {"message", "Merged the stack\nQueued 2 pull requests"}}, {stack_merge}},
      {"a refused whole-stack merge goes one at a time", "gitHub", 5,
       {{stack_view, {succeeds(stack_of({"a", "b"}))}}, {stack_merge, {fails(1, "not ready")}}}, "",
       {{"merged", {3, 5}}, {"stoppedAt", nullptr}, {"message", "Merged 2 changes"}}, {stack_merge, pr_merge(3), pr_merge(5)}},
      // GitHub merges no layer of a registered stack alone and gh stack merge would take c
      // along: merging up to b would stop half-way, so nothing merges.
      {"the middle of a registered three-layer stack", "gitHub", 5, {{stack_view, {succeeds(stack_of({"a", "b", "c"}))}}},
       "b is part of a stack, which merges as a whole: merge up to its top layer, c, to merge the stack", {}, {}},
      {"the top of a stack above a layer of its own", "gitHub", 8, {{stack_view, {succeeds(stack_of({"b", "c", "d"}))}}},
       "c is part of a stack, which merges as a whole: merge up to its top layer, d, to merge the stack", {}, {}},
      {"layers below a whole stack", "gitHub", 8,
       {{stack_view, {succeeds(stack_of({"b", "c"}))}}, {pr_merge(5), {fails(1, "Pull request is part of a stack")}},
        {stack_merge, {succeeds("")}}},
       "", {{"merged", {3, 5, 8}}, {"stoppedAt", nullptr}, {"message", "Merged the stack"}},
       {pr_merge(3), pr_merge(5), stack_merge}},
      {"a stack elsewhere is left alone", "gitHub", 5, {{stack_view, {succeeds(stack_of({"x", "y"}))}}}, "",
       {{"merged", {3, 5}}, {"stoppedAt", nullptr}, {"message", "Merged 2 changes"}}, {pr_merge(3), pr_merge(5)}},
      {"refused as part of a stack, then merged as one", "gitHub", 5,
       {{stack_view, {succeeds(stack_of({"a", "b"}))}},
        {stack_merge, {fails(1, "still checking"), succeeds("")}},
        {pr_merge(3), {fails(1, "Pull request is part of a stack; use the asynchronous merge")}}},
       "", {{"merged", {3, 5}}, {"stoppedAt", nullptr}, {"message", "Merged the stack"}},
       {stack_merge, pr_merge(3), stack_merge}},
      {"refused as part of a stack, and the stack merge refuses too", "gitHub", 5,
       {{stack_view, {succeeds(stack_of({"a", "b"}))}},
        {stack_merge, {fails(1, "still checking")}},
        {pr_merge(3), {fails(1, "Pull request is part of a stack")}}},
       "", {{"merged", Json::array()}, {"stoppedAt", 3}, {"message", "Pull request is part of a stack"}},
       {stack_merge, pr_merge(3), stack_merge}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New tools for each case, so the calls checked below belong to this case alone. The
    // repository is shared by all cases.
    fake_forge::Tools tools;
    // The case's own answers must be registered before the defaults, because the earlier one wins.
    // Registered later, the refusal of #5 would be hidden by the general "pr merge" answer, and a
    // changed listing by the plain one.
    for (const auto& rule : c.rules) tools.on_each("gh", rule.args, rule.answers);
    tools.on("gh", open_list, succeeds(three()));
    tools.on("gh", stack_view, fails(1, "not on a stack"));
    tools.on("gh", settings, succeeds(both_methods));
    // No request is listed as merged, and no message expected in these cases has a line about
    // removed branches.
    tools.on("gh", merged_list, succeeds("[]"));
    // The last argument lets these two words answer longer calls too, such as "pr merge 3 --merge
    // --delete-branch". A case therefore names only the merges that should fail.
    tools.on("gh", {"pr", "merge"}, succeeds("merged"), true);
    // glab is present although no case may run it. Were it missing, an empty call list would prove
    // nothing.
    tools.install("glab");
    Json args{{"root", repo.root().string()}, {"upTo", c.up_to}};
    if (!c.forge.is_null()) args["forge"] = c.forge;
    const auto answer = call_body("merge_chain", args);
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error(), c.error);
    } else {
      EXPECT_EQ(answer.value(), c.outcome);
    }
    // Checked for errors too: every case that expects an error expects no merge at all, so a
    // refusal has to come before the first layer is merged and not half-way up.
    EXPECT_EQ(merges(tools), c.merges);
    // For any other forge the refusal comes before gh is run even to read something. The is_string
    // test covers the null forge of the first case.
    if (!c.forge.is_string() || c.forge != "gitHub") {
      EXPECT_TRUE(tools.calls("gh").empty());
    }
    EXPECT_TRUE(tools.calls("glab").empty());
  }
  // Without gh there is no listing to find the number in, and the answer is the same as when the
  // listing fails.
  fake_forge::Tools none;
  EXPECT_EQ(call_body("merge_chain", {{"root", repo.root().string()}, {"upTo", 42}, {"forge", "gitHub"}}).error(),
            "#42 is not open any more");
}

// A stack merge that cannot even start, after the bottom layer merged alone: the merge
// happened, so the answer says how far it got instead of failing.
TEST(MergeChain, AStackMergeThatCannotStartAfterAMergeIsAnOutcome) {
  // The run to provoke: the whole-stack merge is refused, #3 merges alone, #5 is refused as part
  // of the stack, and the second attempt at the whole stack then finds gh unrunnable.
  fixture::Repo repo;
  fake_forge::Tools tools;
  // The third look at the stack (after the one before anything merges and the one before the
  // first whole-stack merge) leaves gh unrunnable, as a tool removed mid-way would.
  const auto gh = tools.path("gh");
  // A wrapper put in gh's place. It counts the "stack view" calls in a file beside itself, and at
  // the third it takes away its own execute permission. The running shell is not affected, so that
  // third view is still answered and only the next start of gh fails. The final exec hands over to
  // the fake tool under gh's own path as its program name.
  fixture::write_file(gh, "#!/bin/bash\n"
                          "if [ \"$1 $2\" = \"stack view\" ]; then\n"
                          "  n=$(( $(cat \"$0.views\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$0.views\"\n"
                          "  [ $n -ge 3 ] && chmod -x \"$0\"\n"
                          "fi\n"
                          "exec -a \"$0\" " + std::string(programs::fake_forge_tool()) + " \"$@\"\n");
  ::chmod(gh.c_str(), 0755);
  // Registered before the general "pr merge" answer below, so #5 is refused while #3 succeeds.
  tools.on("gh", pr_merge(5), fails(1, "Pull request is part of a stack"));
  tools.on("gh", open_list, succeeds(three()));
  tools.on("gh", stack_view, succeeds(stack_of({"a", "b"})));
  tools.on("gh", stack_merge, fails(1, "checks pending"));
  tools.on("gh", settings, succeeds(both_methods));
  tools.on("gh", {"pr", "merge"}, succeeds("merged"), true);
  // Read as a value, not as an error: #3 is merged by now, and an error would hide that from the
  // caller.
  const Json outcome =
      call_body("merge_chain", {{"root", repo.root().string()}, {"upTo", 5}, {"forge", "gitHub"}}).value();
  EXPECT_EQ(outcome["merged"], Json::array({3}));
  EXPECT_EQ(outcome["stoppedAt"], 5);
  // Two layers were asked for, #3 and #5, hence "1 of 2". Only the start of the message is
  // compared; what follows "in " is left open.
  EXPECT_TRUE(outcome["message"].get<std::string>().starts_with("Merged 1 of 2, then stopped: could not run git in "))
      << outcome;
}

// A pull request from the remote's default branch into a release branch: it merges, but
// nothing asks for its head to be deleted.
TEST(MergeChain, TheRemoteDefaultBranchAsAHeadIsNotDeleted) {
  fixture::Repo repo;
  repo.commit_file("a.txt", "1\n");
  // Writes the remote-tracking ref directly, so the repository knows origin's main without a real
  // remote. It needs the commit above, or HEAD would name nothing.
  repo.git("update-ref refs/remotes/origin/main HEAD");
  fake_forge::Tools tools;
  // The head is main itself and the base is release, the reverse of the usual direction. Asking
  // for the head to be deleted would remove the default branch.
  tools.on("gh", open_list, succeeds(Json::array({request(3, "release", "main")}).dump()));
  tools.on("gh", stack_view, fails(1, "not on a stack"));
  tools.on("gh", settings, succeeds(both_methods));
  tools.on("gh", {"pr", "merge"}, succeeds("merged"), true);
  const Json outcome =
      call_body("merge_chain", {{"root", repo.root().string()}, {"upTo", 3}, {"forge", "gitHub"}}).value();
  EXPECT_EQ(outcome["merged"], Json::array({3}));
  // The whole list is compared, so a --delete-branch at the end would fail here. The same merge of
  // an ordinary branch is pr_merge(3, "--squash"), which has it.
  EXPECT_EQ(merges(tools), (std::vector<Args>{{"pr", "merge", "3", "--squash"}}));
}

// Listing is more lenient than merging: without a known forge, or without the tool, the pane gets
// an empty list and no error.
TEST(ChangeChains, ViewsOfTheOpenChanges) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  {
    fake_forge::Tools tools;
    // gh is there but has no answers set. The empty call list below then shows that it was not
    // tried, rather than that it was missing.
    tools.install("gh");
    EXPECT_EQ(call_body("change_chains", {{"root", root}}).value(), Json::array());
    EXPECT_EQ(call_body("change_chains", {{"root", root}, {"forge", "unknown"}}).value(), Json::array());
    EXPECT_TRUE(tools.calls("gh").empty());
  }
  {
    fake_forge::Tools none;
    EXPECT_EQ(call_body("change_chains", {{"root", root}, {"forge", "gitHub"}}).value(), Json::array());
  }
  {
    // Two chains and a fork's request whose head is called "a" too.
    fake_forge::Tools tools;
    // #5 in the middle of the chain has a check still running, while #3 and #8 are ready.
    Json open = Json::parse(three({{5, {{"statusCheckRollup", Json::array({{{"status", "IN_PROGRESS"}}})}}}}));
    // Added after the chain but with a lower number, so it also tests the order: the chain
    // starting at #2 must come before the one starting at #3.
    open.push_back(request(2, "main", "z"));
    // Its head is named like the branch #5 is based on. If the fork were ignored, #5 and #8 would
    // show up a second time on top of #11.
    open.push_back(request(11, "main", "a", {{"isCrossRepository", true}}));
    tools.on("gh", open_list, succeeds(open.dump()));
    tools.on("gh", stack_view, succeeds(stack_of({"a", "b", "c"})));
    const Json views = call_body("change_chains", {{"root", root}, {"forge", "gitHub"}}).value();
    // The chains are [2], [3, 5, 8] and [11], ordered by the number of their bottom request. The
    // size is asserted because the lines below index into the list.
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0]["pullRequests"].size(), 1u);
    EXPECT_EQ(views[0]["pullRequests"][0]["number"], 2);
    EXPECT_FALSE(views[0]["isRegistered"].get<bool>());
    const Json& chain = views[1];
    EXPECT_EQ(chain["pullRequests"].size(), 3u);
    EXPECT_EQ(chain["trunk"], "main");
    EXPECT_TRUE(chain["isStack"].get<bool>());
    EXPECT_EQ(chain["blockers"], Json::parse(R"([null,"checks running",null])"));
    // A layer can be merged up to only if neither it nor any layer below it is blocked. #8 has no
    // blocker of its own but sits on #5, so it is false as well.
    EXPECT_EQ(chain["mergeableUpTo"], Json::parse("[true,false,false]"));
    EXPECT_EQ(chain["blockedSummary"], "b checks running");
    EXPECT_TRUE(chain["isRegistered"].get<bool>());
    EXPECT_EQ(views[2]["pullRequests"][0]["number"], 11);
    // One listing and one look at the stack serve all three chains; gh is not asked again for each
    // chain.
    EXPECT_EQ(tools.argument_lists("gh"), (std::vector<Args>{open_list, stack_view}));
  }
  {
    // On GitLab a fork is recognised by its projects: !7 comes from project 9 and targets project
    // 1, while !4 and !6 stay within project 1.
    fake_forge::Tools tools;
    // !7 comes from a fork whose branch is called "a" too.
    const Json mrs = Json::array(
        {{{"iid", 4}, {"source_branch", "a"}, {"target_branch", "main"}, {"source_project_id", 1}, {"target_project_id", 1}},
         {{"iid", 6}, {"source_branch", "b"}, {"target_branch", "a"}, {"source_project_id", 1}, {"target_project_id", 1}},
         {{"iid", 7}, {"source_branch", "a"}, {"target_branch", "main"}, {"source_project_id", 9}, {"target_project_id", 1}}});
    tools.on("glab", {"mr", "list", "--output", "json", "--per-page", "100"}, succeeds(mrs.dump()));
    const Json views = call_body("change_chains", {{"root", root}, {"forge", "gitLab"}}).value();
    // The chains are [4, 6] and [7]. Had the fork's "a" been taken for the local one, !6 would
    // also sit on top of !7.
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0]["pullRequests"].size(), 2u);
    EXPECT_EQ(views[0]["pullRequests"][1]["number"], 6);
    EXPECT_FALSE(views[0]["isRegistered"].get<bool>());
    EXPECT_EQ(views[1]["pullRequests"].size(), 1u);
    EXPECT_EQ(views[1]["pullRequests"][0]["number"], 7);
  }
}

}  // namespace
