/*
 * Runs the commands that create, publish, rename, switch and delete branches against a real
 * repository and its origin, then reads refs, configuration and files back with git to see what
 * changed. Most tests go through call_body, while those for landed branches and for a remote
 * branch already gone call the operations directly. Many checks concern what must survive:
 * uncommitted edits, the remote's default branch, the trunk, and local branches after a failed
 * remote step.
 */
#include "branches/commands.hpp"
#include "branches/operations.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "base/runtime.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"
#include "with_origin.hpp"

namespace {

using commands::Json;
using commands_test::call_body;

struct Operations : WithOrigin {
  // An unset key reads as an empty string here, since git config --get prints nothing for it. A
  // set one comes back with its trailing newline, hence "origin\n" in the tests.
  std::string config(const std::string& key) const { return repo.git("config --get " + key, true); }
  bool on_origin(const std::string& branch) const {
    // Asks the origin repository itself, not the tracking refs here. The pattern also matches
    // whole path parts, so "feat" would be found if feat/x existed.
    return !origin.git("for-each-ref refs/heads/" + branch).empty();
  }
};

TEST_F(Operations, CreateFromTheRemoteTrunkThenPublishThenRename) {
  // Puts local main one commit ahead of origin/main, so the content of a.txt tells which of the
  // two the new branch started from.
  repo.commit_file("a.txt", "local only\n");
  ASSERT_TRUE(call_body("create_branch", args({{"name", "feat/x"}, {"startPoint", "origin/main"}})).has_value());
  EXPECT_EQ(repo.git("symbolic-ref --short HEAD"), "feat/x\n");
  EXPECT_EQ(repo.read("a.txt"), "1\n");
  // Starting from a remote-tracking ref must not make origin/main the upstream; publishing sets
  // the upstream later.
  EXPECT_EQ(config("branch.feat/x.remote"), "");

  // With the remote given as null, the command picks one itself, here origin.
  ASSERT_TRUE(call_body("publish_branch", args({{"branch", "feat/x"}, {"remote", nullptr}})).has_value());
  EXPECT_EQ(config("branch.feat/x.remote"), "origin\n");
  EXPECT_EQ(config("branch.feat/x.merge"), "refs/heads/feat/x\n");
  EXPECT_TRUE(on_origin("feat/x"));

  ASSERT_TRUE(call_body("rename_branch", args({{"from", "feat/x"}, {"to", "feat/y"}})).has_value());
  // The rename is local. The settings move to feat/y but still point at feat/x, which keeps its
  // name on origin.
  EXPECT_EQ(config("branch.feat/y.merge"), "refs/heads/feat/x\n");
  EXPECT_EQ(config("branch.feat/x.remote"), "");
  EXPECT_TRUE(on_origin("feat/x"));
}

TEST_F(Operations, CreateWithoutNetworkOrFromNothing) {
  repo.git("remote set-url origin /nonexistent/place");
  // The start point is a local branch, so an unreachable origin must not stop the creation.
  EXPECT_TRUE(call_body("create_branch", args({{"name", "offline"}, {"startPoint", "main"}})).has_value());
  const auto missing = call_body("create_branch", args({{"name", "nowhere"}, {"startPoint", "no/such/ref"}}));
  ASSERT_FALSE(missing.has_value());
  // The error has to show the git command that failed, so that the user can see what was tried.
  EXPECT_NE(missing.error().find("git switch --create nowhere"), std::string::npos) << missing.error();
}

TEST_F(Operations, PublishingANameThatLooksLikeAForcedRefspec) {
  // "+x" is a legal branch name; pushed as a bare refspec it would force the push.
  repo.git("branch +x");
  ASSERT_TRUE(call_body("publish_branch", args({{"branch", "+x"}, {"remote", "origin"}})).has_value());
  // Read as a forced refspec, "+x" would have pushed a branch "x"; finding "+x" shows that the
  // plus stayed part of the name.
  EXPECT_TRUE(on_origin("+x"));
  EXPECT_EQ(config("branch.+x.merge"), "refs/heads/+x\n");
}

TEST_F(Operations, SwitchToABranchNamedLikeAFolderKeepsTheFolder) {
  repo.commit_file("docs/readme.txt", "original\n");
  // Branching after the commit gives both branches the same readme, so git can carry the unstaged
  // edit across the switch.
  repo.git("branch docs");
  repo.write("docs/readme.txt", "edited, not staged\n");
  ASSERT_TRUE(call_body("switch_branch", args({{"name", "docs"}})).has_value());
  EXPECT_EQ(repo.git("symbolic-ref --short HEAD"), "docs\n");
  EXPECT_EQ(repo.read("docs/readme.txt"), "edited, not staged\n");

  // The branch gone, the folder's changes must survive a switch to its name.
  repo.git("switch -q main");
  repo.git("branch -D docs");
  // With no such branch, a command that also accepts paths could take "docs" as the folder and
  // restore it, losing the edit. Refusal is the required outcome.
  const auto refused = call_body("switch_branch", args({{"name", "docs"}}));
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ(repo.read("docs/readme.txt"), "edited, not staged\n");
}

TEST_F(Operations, SwitchToARemoteOnlyBranchMakesItLocal) {
  repo.git("push -q origin main:theirs");
  // The switch needs the remote-tracking ref origin/theirs to exist, as there is no local branch
  // of that name.
  repo.git("fetch -q origin");
  ASSERT_TRUE(call_body("switch_branch", args({{"name", "theirs"}})).has_value());
  EXPECT_EQ(config("branch.theirs.remote"), "origin\n");
}

TEST_F(Operations, DeleteEverywhere) {
  repo.git("push -q origin main:done");
  repo.git("fetch -q origin");
  // The branch points at main's commit, so the deletion without force is not refused as unmerged.
  repo.git("branch done origin/done");
  ASSERT_TRUE(call_body("delete_branch_everywhere",
                        args({{"branch", "done"}, {"locally", true}, {"onRemote", true}, {"force", false}}))
                  .has_value());
  EXPECT_FALSE(on_origin("done"));
  // The local branch and the tracking ref must both be gone, not just the branch on origin.
  EXPECT_EQ(repo.git("for-each-ref refs/heads/done refs/remotes/origin/done"), "");

  // Nothing asked: nothing done. A remote failure leaves the local branch alone.
  repo.git("branch kept");
  EXPECT_EQ(call_body("delete_branch_everywhere",
                      args({{"branch", "kept"}, {"locally", false}, {"onRemote", false}, {"force", false}})),
            commands::Answer(Json(nullptr)));
  // The remote deletion now fails while everything else could succeed, which shows that it runs
  // before the local one.
  repo.git("remote set-url origin /nonexistent/place");
  const auto failed = call_body("delete_branch_everywhere",
                                args({{"branch", "kept"}, {"locally", true}, {"onRemote", true}, {"force", true}}));
  ASSERT_FALSE(failed.has_value());
  // The branch is sent as a full ref after --end-of-options, so its name can be read neither as an
  // option nor as a tag.
  EXPECT_NE(failed.error().find("git push --delete --end-of-options origin refs/heads/kept"), std::string::npos)
      << failed.error();
  // Force does not change the order: with the remote step failed, the local branch stays.
  EXPECT_NE(repo.git("for-each-ref refs/heads/kept"), "");
}

TEST_F(Operations, TheRemotesDefaultBranchIsNeverDeletedThere) {
  // Some servers refuse it, a local bare one does not: the refusal comes first, and nothing
  // else asked in the same call runs either.
  repo.git("switch -q -c elsewhere");
  struct Case {
    const char* name;
    const char* origin_head;  // what the remote's HEAD names
    const char* url;          // where origin points (unreachable: the last fetch's record decides)
    const char* branch;
    bool refused;
  } cases[]{
      {"the default branch", "main", nullptr, "main", true},
      {"another branch", "main", nullptr, "release", false},
      {"a default changed on the server", "release", nullptr, "main", false},
      {"offline, as the last fetch recorded it", "main", "/nonexistent/place", "main", true},
  };
  for (const auto& c : cases) {
    // Each row starts from the same state. An earlier row may have deleted main or release, on
    // origin and here, so both are put back on both sides.
    repo.git("push -q origin elsewhere:main elsewhere:release");
    repo.git("branch -f main elsewhere");
    repo.git("branch -f release elsewhere");
    origin.git(std::string("symbolic-ref HEAD refs/heads/") + c.origin_head);
    // Keeps the local record in step with the remote's HEAD. The offline row has nothing but this
    // record to go by.
    repo.git(std::string("remote set-head origin ") + c.origin_head);
    // Must come after the push above, which needs a reachable origin.
    if (c.url) repo.git(std::string("remote set-url origin ") + c.url);
    const auto answer = call_body("delete_branch_everywhere",
                                  args({{"branch", c.branch}, {"locally", true}, {"onRemote", true}, {"force", true}}));
    // Restored before any check can leave this pass, because the next row pushes to origin again.
    if (c.url) repo.git("remote set-url origin " + fixture::quote(origin.root().string()));
    if (!c.refused) {
      EXPECT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
      EXPECT_FALSE(on_origin(c.branch)) << c.name;
      continue;
    }
    ASSERT_FALSE(answer.has_value()) << c.name;
    EXPECT_NE(answer.error().find(std::string(c.branch) + " is the default branch of origin"), std::string::npos)
        << answer.error();
    EXPECT_TRUE(on_origin(c.branch)) << c.name;
    EXPECT_NE(repo.git(std::string("for-each-ref refs/heads/") + c.branch), "") << c.name << ": kept locally too";
  }
  // Locally it stays the user's choice, as git allows.
  EXPECT_TRUE(call_body("delete_branch_everywhere",
                        args({{"branch", "main"}, {"locally", true}, {"onRemote", false}, {"force", true}}))
                  .has_value());
  EXPECT_EQ(repo.git("for-each-ref refs/heads/main"), "");
}

TEST_F(Operations, DeleteRemoteBranchSomeoneAlreadyDeleted) {
  // A remote that says "remote ref does not exist" for a missing branch: the local bare
  // remote only warns, so it runs as a refusing hook.
  fixture::write_file(origin.root() / "hooks" / "pre-receive", "#!/bin/sh\necho 'remote ref does not exist' >&2\nexit 1\n");
  origin.git("config receive.denyDeletes false");
  fixture::sh(origin.root(), "chmod +x hooks/pre-receive");
  // A tracking ref for a branch that origin does not have, as left behind when someone else
  // deleted it.
  repo.git("update-ref refs/remotes/origin/stale HEAD");
  const git::Repository handle(repo.root());
  // The failed push counts as success because the branch is gone anyway, and the leftover tracking
  // ref is removed as well.
  EXPECT_TRUE(runtime::block_on(git::branches::delete_remote_branch(handle, "origin", "stale")).has_value());
  EXPECT_EQ(repo.git("for-each-ref refs/remotes/origin/stale"), "");
  // A second call finds no tracking ref to clean up and must still succeed.
  EXPECT_TRUE(runtime::block_on(git::branches::delete_remote_branch(handle, "origin", "stale")).has_value());
}

TEST_F(Operations, DeleteBranchesReportsEachOutcome) {
  repo.git("branch merged");
  repo.git("switch -q -c unmerged");
  repo.commit_file("u.txt", "1\n");
  // Points at the same unmerged commit as "unmerged", so the force list alone explains why one is
  // deleted and the other is not.
  repo.git("branch forced");
  repo.git("switch -q main");
  // One outcome is expected per requested name, in the order asked. "other" is in the force list
  // but not requested, so it yields none.
  const auto answer = call_body(
      "delete_branches", args({{"branches", {"unmerged", "merged", "forced", "merged"}}, {"force", {"forced", "other"}}}));
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->size(), 4u);
  EXPECT_EQ((*answer)[0]["branch"], "unmerged");
  EXPECT_EQ((*answer)[0]["deleted"], false);
  EXPECT_NE((*answer)[0]["refusal"].get<std::string>().find("not fully merged"), std::string::npos);
  EXPECT_EQ((*answer)[1].dump(), R"({"branch":"merged","deleted":true,"refusal":null})");
  EXPECT_EQ((*answer)[2]["deleted"], true);
  // "merged" was asked for twice; the second time it no longer exists, which is reported as a
  // refusal and not skipped.
  EXPECT_EQ((*answer)[3]["deleted"], false);
  // No branches asked for gives an empty array, not null.
  EXPECT_EQ(call_body("delete_branches", args({{"branches", Json::array()}, {"force", Json::array()}})),
            commands::Answer(Json::array()));
}

TEST_F(Operations, NamesThatLookLikeOptionsAreRefused) {
  const struct {
    const char* command;
    Json arguments;
  } cases[]{
      {"create_branch", {{"name", "-x"}, {"startPoint", "main"}}},
      {"create_branch", {{"name", "x"}, {"startPoint", "--orphan"}}},
      {"rename_branch", {{"from", "main"}, {"to", "-f"}}},
      {"publish_branch", {{"branch", "main"}, {"remote", "--mirror"}}},
      {"switch_branch", {{"name", "-f"}}},
      {"delete_branch_everywhere", {{"branch", "-D"}, {"locally", true}, {"onRemote", false}, {"force", false}}},
  };
  // A snapshot of each ref with its object, compared after the loop to show that the refused calls
  // created, moved or deleted none.
  const std::string before = repo.git("for-each-ref");
  for (const auto& c : cases) {
    const auto answer = call_body(c.command, args(c.arguments));
    ASSERT_FALSE(answer.has_value()) << c.command;
    EXPECT_NE(answer.error().find("which git would read as an option"), std::string::npos) << answer.error();
  }
  EXPECT_EQ(repo.git("for-each-ref"), before);
}

TEST_F(Operations, RemoveLandedBranches) {
  repo.git("push -q origin main:pushed");
  repo.git("branch pushed");
  // Never pushed, so the remote has nothing to delete, yet the local branch must still be removed.
  repo.git("branch local-only");
  const git::Repository handle(repo.root());
  // main is requested too, but it is checked out here and must be missing from the result.
  const auto removed = runtime::block_on(
      git::branches::remove_landed_branches(handle, "origin", {"main", "pushed", "local-only", "never-existed"}, {}));
  // A name the remote does not have counts as deleted there, as the local bare remote allows.
  EXPECT_EQ(removed, (std::vector<std::string>{"pushed", "local-only", "never-existed"}));
  EXPECT_FALSE(on_origin("pushed"));
  EXPECT_EQ(repo.git("for-each-ref refs/heads/pushed refs/heads/local-only"), "");
  EXPECT_EQ(repo.git("symbolic-ref --short HEAD"), "main\n");
}

TEST_F(Operations, LandedBranchesNeverTakeTheTrunkOrTheRemoteDefault) {
  // A stack or a merged pull request can name the trunk as a layer or a head.
  for (const char* name : {"release", "stable", "landed"}) {
    repo.git(std::string("branch ") + name);
    repo.git(std::string("push -q origin ") + name);
  }
  repo.git("remote set-head origin main");
  // Takes main out of use, so that being checked out cannot be what protects it below.
  repo.git("switch -q -c work");
  const git::Repository handle(repo.root());
  // trunks is what the caller passes in; kept lists the names that must survive on both sides. In
  // the last row "origin/stable" has to protect the branch "stable".
  struct Case {
    const char* name;
    std::vector<std::string> trunks;
    std::vector<std::string> kept;
  } cases[]{
      {"the remote's default branch, no trunk given", {}, {"main"}},
      {"a trunk given by name", {"release"}, {"main", "release"}},
      {"a trunk given as a remote-tracking name", {"origin/stable"}, {"main", "stable"}},
  };
  for (const auto& c : cases) {
    // The previous row removed landed, so it is made anew. update-ref works whether or not the
    // branch exists.
    repo.git("update-ref refs/heads/landed main");
    repo.git("push -q origin landed");
    const auto removed = runtime::block_on(git::branches::remove_landed_branches(
        handle, "origin", {"main", "release", "stable", "landed"}, c.trunks));
    // Shows that the call did remove something, so the survivors below were spared and not merely
    // left by a call that did nothing.
    EXPECT_EQ(std::count(removed.begin(), removed.end(), "landed"), 1) << c.name;
    EXPECT_FALSE(on_origin("landed")) << c.name;
    for (const auto& name : c.kept) {
      EXPECT_EQ(std::count(removed.begin(), removed.end(), name), 0) << c.name << ": " << name;
      EXPECT_TRUE(on_origin(name)) << c.name << ": " << name;
      EXPECT_NE(repo.git("for-each-ref refs/heads/" + name), "") << c.name << ": " << name;
    }
    // Restore what an earlier row was right to remove.
    for (const char* name : {"release", "stable"}) {
      // The first row may remove both, the others one of them. Both point at main's commit, so
      // putting them back needs no forced push.
      repo.git(std::string("update-ref refs/heads/") + name + " main");
      repo.git(std::string("push -q origin ") + name);
    }
  }
}

}  // namespace
