// The stack commands through a fake gh: reading the stack and its view, registering,
// submitting and merging it, and what a merge removes afterwards, checked on a real
// repository and its origin.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/call_body.hpp"
#include "support/fake_forge.hpp"
#include "support/fixture.hpp"

namespace {

using commands::Json;
using commands_test::call_body;
using fake_forge::fails;
using fake_forge::succeeds;
using Args = std::vector<std::string>;

const Args stack_view{"stack", "view", "--json"};
// Unlike the chain listing, this one does not ask for isCrossRepository.
const Args open_list{"pr", "list", "--state", "open", "--limit", "100", "--json",
                     "number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,latestReviews,"
                     "mergeable,mergeStateStatus,reviewDecision"};
const Args merged_list{"pr", "list", "--state", "merged", "--limit", "100", "--json", "number,headRefName"};

// The list of checks is empty, and a layer with such a request still counts as ready to merge in
// the last block of the first test.
Json request(int number, const std::string& base, const std::string& head) {
  return {{"number", number}, {"title", "PR " + std::to_string(number)}, {"headRefName", head}, {"baseRefName", base},
          {"isDraft", false}, {"headRefOid", ""}, {"author", {{"login", "octo"}}},
          {"url", "https://github.com/o/r/pull/" + std::to_string(number)}, {"statusCheckRollup", Json::array()},
          {"latestReviews", Json::array()}, {"mergeable", "MERGEABLE"}, {"mergeStateStatus", "CLEAN"},
          {"reviewDecision", ""}};
}

// The stack's document carries the request number itself, so a layer knows its number even when
// the listing of requests fails.
Json layer(const std::string& name, int number, bool merged = false) {
  return {{"name", name}, {"base", "0123"}, {"isCurrent", false}, {"isMerged", merged}, {"pr", {{"number", number}}}};
}

std::string stack_of(std::vector<Json> layers) {
  return Json{{"trunk", "main"}, {"currentBranch", "b"}, {"branches", layers}}.dump();
}

// The blocks run from no tool at all to a complete answer. Having no stack is an ordinary state
// and answers null; only a document that makes no sense is an error.
TEST(StackStatusCommands, AnswersForEveryKindOfTrouble) {
  fixture::Repo repo;
  const Json args{{"root", repo.root().string()}};
  {
    fake_forge::Tools none;
    EXPECT_EQ(call_body("stack_status", args).value(), Json(nullptr));
    EXPECT_EQ(call_body("stack_view", args).value(), Json(nullptr));
  }
  {
    fake_forge::Tools tools;
    tools.on("gh", stack_view, fails(1, "not on a stack"));
    EXPECT_EQ(call_body("stack_status", args).value(), Json(nullptr));
    EXPECT_EQ(call_body("stack_view", args).value(), Json(nullptr));
    EXPECT_EQ(tools.argument_lists("gh"), (std::vector<Args>{stack_view, stack_view}));  // no listing without a stack
  }
  {
    fake_forge::Tools tools;
    // gh succeeds here, but the document has no branches. That must not pass for "not on a stack",
    // which would answer null.
    tools.on("gh", stack_view, succeeds("[]"));
    EXPECT_EQ(call_body("stack_status", args).error(), "unexpected output from git: stack has no branches");
    EXPECT_EQ(call_body("stack_view", args).error(), "unexpected output from git: stack has no branches");
  }
  {
    // The listing fails: the stack still answers, every layer without its request.
    fake_forge::Tools tools;
    tools.on("gh", stack_view, succeeds(stack_of({layer("a", 1, true), layer("b", 2)})));
    // Losing the listing costs the details only. Layer b then reads as notSubmitted and the stack
    // as not ready, although its number, 2, is still known from the stack's document.
    tools.on("gh", open_list, fails(1, "HTTP 502"));
    const Json status = call_body("stack_status", args).value();
    EXPECT_EQ(status["layers"].size(), 2u);
    EXPECT_TRUE(status["layers"][1]["pullRequest"].is_null());
    const Json view = call_body("stack_view", args).value();
    EXPECT_EQ(view["layers"][1]["blocker"], "notSubmitted");
    EXPECT_EQ(view["layers"][1]["pullRequestNumber"], 2);
    EXPECT_FALSE(view["isReadyToMerge"].get<bool>());
  }
  {
    fake_forge::Tools tools;
    tools.on("gh", stack_view, succeeds(stack_of({layer("a", 1, true), layer("b", 2)})));
    // Only #2 is listed, since a is merged and its request no longer open. That missing request
    // does not keep the stack from being ready.
    tools.on("gh", open_list, succeeds(Json::array({request(2, "a", "b")}).dump()));
    const Json status = call_body("stack_status", args).value();
    EXPECT_EQ(status["trunk"], "main");
    EXPECT_EQ(status["layers"][1]["pullRequest"]["number"], 2);
    EXPECT_EQ(status["layers"][1]["branch"]["baseCommit"], "0123");
    const Json view = call_body("stack_view", args).value();
    EXPECT_TRUE(view["isReadyToMerge"].get<bool>());
    EXPECT_EQ(view["layers"][1]["title"], "PR 2");
    // gh is run in the repository's root, which is where it has to look for the stack.
    EXPECT_EQ(tools.calls("gh")[0].cwd, repo.root().string());
  }
}

TEST(StackCommands, ToolRunsBecomeAnswers) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  const struct {
    const char* name;
    const char* command;
    Json args;
    Args gh;           // empty: gh must not run
    fake_forge::Answer answer;
    // Compared in full. An answer is trimmed, so "  could not push b  " loses its spaces. A
    // failure is described by standard error, then by standard output if that is empty, and if
    // both are empty by the command line and its exit code.
    std::string value;  // the answer, or the error when `fails`
    bool fails;
  } cases[]{
      {"register three", "register_stack", {{"branches", {"a", "b", "c"}}}, {"stack", "init", "a", "b", "c"},
       succeeds("Registered\n"), "Registered", false},
      {"register one", "register_stack", {{"branches", {"a"}}}, {}, {}, "A stack needs at least two layers", true},
      {"register none", "register_stack", {{"branches", Json::array()}}, {}, {}, "A stack needs at least two layers", true},
      {"an option for a name", "register_stack", {{"branches", {"a", "--force"}}}, {}, {},
       "\"--force\" is not a branch name", true},
      {"submit, silent", "submit_stack", Json::object(), {"stack", "submit", "--auto"}, succeeds(""), "", false},
      {"submit refused", "submit_stack", Json::object(), {"stack", "submit", "--auto"},
       fails(1, "  could not push b  "), "could not push b", true},
      // Nothing on standard error still says what failed.
      {"submit failing silently", "submit_stack", Json::object(), {"stack", "submit", "--auto"}, fails(1, ""),
       "gh stack submit --auto exited 1", true},
      {"submit failing on standard output", "submit_stack", Json::object(), {"stack", "submit", "--auto"},
       fails(3, "", "layer b has no commits\n"), "layer b has no commits", true},
      {"merge refused", "merge_stack", Json::object(), {"stack", "merge"}, fails(1, "checks pending"), "checks pending", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const and shared, so the root is added to a copy.
    Json args = c.args;
    args["root"] = root;
    fake_forge::Tools tools;
    // Commands may look at the stack first. Such calls are answered here and filtered out below,
    // so only the call that does the work is compared.
    tools.on("gh", stack_view, fails(1, "no stack"));
    // In cases where gh must not run it is installed all the same. The refusal then has to come
    // from checking the names: fewer than two layers, or a name such as --force that gh would read
    // as an option.
    if (!c.gh.empty()) tools.on("gh", c.gh, c.answer);
    else tools.install("gh");
    const auto answer = call_body(c.command, args);
    if (c.fails) EXPECT_EQ(answer.error(), c.value);
    else EXPECT_EQ(answer.value(), c.value);
    std::vector<Args> ran;
    for (auto& call : tools.argument_lists("gh")) {
      if (call != stack_view) ran.push_back(std::move(call));
    }
    EXPECT_EQ(ran, c.gh.empty() ? std::vector<Args>{} : std::vector<Args>{c.gh});
  }
  fake_forge::Tools none;
  for (const char* command : {"submit_stack", "merge_stack"}) {
    EXPECT_EQ(call_body(command, {{"root", root}}).error(), "gh is not installed");
  }
  // Two proper names, so the checks on the layers pass and the missing tool is what gets reported.
  EXPECT_EQ(call_body("register_stack", {{"root", root}, {"branches", {"a", "b"}}}).error(), "gh is not installed");
}

// A repository whose origin holds main and the layers a, b (checked out), c and e; c has a
// commit origin lacks.
struct MergedStack : ::testing::Test {
  fixture::Repo repo;
  fixture::Repo origin{true};
  fake_forge::Tools tools;
  // The order matters: main needs a commit before it can be pushed, and origin must have main and
  // the layers before c gets its extra commit, which is never pushed.
  void SetUp() override {
    repo.commit_file("a.txt", "1\n");
    repo.git("remote add origin " + fixture::quote(origin.root().string()));
    repo.git("push -q -u origin main");
    // Each branch starts from main and not from the one before it, so for git they are siblings.
    // Only the stack document below makes layers of them.
    for (const char* name : {"a", "b", "c", "e"}) {
      repo.git(std::string("switch -q -c ") + name + " main");
      repo.commit_file(std::string(name) + "-layer.txt", "1\n");
      repo.git(std::string("push -q -u origin ") + name);
    }
    repo.git("switch -q c");
    repo.commit_file("c2.txt", "only here\n");
    // Leaves b checked out, which is what must keep it from being deleted later.
    repo.git("switch -q b");
    // The request numbers are what a merge is confirmed by later: a is #2, b #3, c #4 and e #5.
    // old is already merged and has no branch here.
    tools.on("gh", stack_view,
             succeeds(stack_of({layer("old", 1, true), layer("a", 2), layer("b", 3), layer("c", 4), layer("e", 5)})));
    tools.on("gh", {"stack", "merge"}, succeeds("Merge started for 4 layers\n"));
  }
  // for-each-ref sorts by name, so the expected lists are alphabetical however the branches were
  // made.
  std::string branches(const fixture::Checkout& where) const {
    return fixture::trimmed(where.git("for-each-ref '--format=%(refname:short)' refs/heads"));
  }
};

TEST_F(MergedStack, RequestsStillOpenKeepEveryBranch) {
  // gh accepting the merge does not mean that it is finished. While no request is listed as
  // merged, no branch may go, neither here nor on origin.
  tools.on("gh", merged_list, succeeds("[]"));
  EXPECT_EQ(call_body("merge_stack", {{"root", repo.root().string()}}).value(), "Merge started for 4 layers");
  EXPECT_EQ(branches(repo), "a\nb\nc\ne\nmain");
  EXPECT_EQ(branches(origin), "a\nb\nc\ne\nmain");
}

TEST_F(MergedStack, ConfirmedLayersGoUnlessCheckedOutOrUnpushed) {
  // #4 merged as c, but the local c holds a commit that exists nowhere else.
  tools.on("gh", merged_list,
           succeeds(R"([{"number":2,"headRefName":"a"},{"number":3,"headRefName":"b"},{"number":4,"headRefName":"c"},)"
                    R"({"number":5,"headRefName":"e"},{"number":9,"headRefName":"old"}])"));
  EXPECT_EQ(call_body("merge_stack", {{"root", repo.root().string()}}).value(),
            "Merge started for 4 layers\nRemoved 2 merged branches");
  EXPECT_EQ(branches(repo), "b\nc\nmain");
  // A branch that is kept locally is kept on origin too, although its request has merged.
  EXPECT_EQ(branches(origin), "b\nc\nmain");
}

TEST_F(MergedStack, AMergedRequestOfTheSameNameIsNoConfirmation) {
  // An older request from a branch of the same name merged long ago; this layer's did not.
  tools.on("gh", merged_list, succeeds(R"([{"number":1,"headRefName":"a"}])"));
  EXPECT_EQ(call_body("merge_stack", {{"root", repo.root().string()}}).value(), "Merge started for 4 layers");
  EXPECT_EQ(branches(repo), "a\nb\nc\ne\nmain");
}

TEST(MergedStackTrunk, NeitherTheStacksTrunkNorTheRemoteDefaultIsRemoved) {
  // The stack's document names its trunk and lists it, and the remote's default branch, as
  // merged layers; only the real layer goes.
  fixture::Repo repo;
  fixture::Repo origin{true};
  repo.commit_file("a.txt", "1\n");
  repo.git("remote add origin " + fixture::quote(origin.root().string()));
  repo.git("push -q -u origin main");
  for (const char* name : {"release", "a", "work"}) {
    repo.git(std::string("branch ") + name);
    repo.git(std::string("push -q origin ") + name);
  }
  // Moves to a branch outside the stack, so that none of release, main and a is kept merely for
  // being checked out.
  repo.git("switch -q work");
  fake_forge::Tools tools;
  tools.on("gh", stack_view,
           succeeds(Json{{"trunk", "release"}, {"currentBranch", "a"},
                         {"branches", {layer("release", 6), layer("main", 7), layer("a", 2)}}}.dump()));
  tools.on("gh", {"stack", "merge"}, succeeds("Merged\n"));
  // All three requests are confirmed as merged. What keeps release is being the trunk the document
  // names, and what keeps main is being the remote's default branch.
  tools.on("gh", merged_list,
           succeeds(R"([{"number":6,"headRefName":"release"},{"number":7,"headRefName":"main"},)"
                    R"({"number":2,"headRefName":"a"}])"));
  EXPECT_EQ(call_body("merge_stack", {{"root", repo.root().string()}}).value(), "Merged\nRemoved 1 merged branch");
  const std::string refs = "for-each-ref '--format=%(refname:short)' refs/heads";
  EXPECT_EQ(fixture::trimmed(repo.git(refs)), "main\nrelease\nwork");
  // The same on origin: a is gone from there as well, and both trunks remain.
  EXPECT_EQ(fixture::trimmed(origin.git(refs)), "main\nrelease\nwork");
}

TEST(StackReader, TheBranchListingKeepsStackedBranches) {
  fixture::Repo repo;
  repo.commit_file("a.txt", "1\n");
  repo.git("branch feature");
  repo.git("branch loose");
  fake_forge::Tools tools;
  tools.on("gh", stack_view, succeeds(stack_of({layer("gone", 1, true), layer("feature", 2)})));
  // Answers every other gh call with an empty list, so the listing finds no requests and the stack
  // is the only source of a reason to keep a branch.
  tools.otherwise("gh", succeeds("[]"));
  const Json entries = call_body("branch_listing", {{"root", repo.root().string()}, {"forge", "gitHub"}}).value();
  std::map<std::string, std::string> keep;
  // Stored as JSON text, so having no reason becomes the string "null" and can be compared like
  // the others.
  for (const Json& entry : entries) keep[entry["name"].get<std::string>()] = entry["keepBecause"].dump();
  // feature is an unmerged layer of the stack and is kept for that. loose sits on the same commit
  // but is in no stack, so it gets no reason.
  EXPECT_EQ(keep["feature"], R"({"kind":"partOfStack"})");
  EXPECT_EQ(keep["loose"], "null");
}

}  // namespace
