// The push and what it had to do: first pushes, refusals, taking in remote work, clashes
// that leave the branch as it was, and failures that must stay failures. Every case runs
// against a local bare remote and a second clone that moves it on.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "repo/commands.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"
#include "support/remote.hpp"
#include "repo/transfer.hpp"

namespace {

using fixture::quote;
using fixture::sh;
using git::history::PushOutcome;
namespace fs = std::filesystem;

using fixture::trimmed;

using Remote = fixture::Remote;

// Runs one push to its end on the calling thread, so a test can look at the typed outcome or the
// GitError itself. The flag picks between two separate entry points rather than a mode of one.
git::Result<PushOutcome> push(const fs::path& root, bool force_with_lease = false) {
  git::Repository repo(root);
  if (force_with_lease) return runtime::block_on(git::history::push_force_with_lease(repo));
  return runtime::block_on(git::history::push_taking_in_remote_work(repo));
}

// Pushes, then pushes again with a lease.
using Outcomes = std::pair<git::Result<PushOutcome>, git::Result<PushOutcome>>;
// The second push starts only after the first has ended, so it sees the upstream the first one
// set. The task keeps using repo after each co_await, so the Repository behind the reference must
// outlive the task.
runtime::Task<Outcomes> push_then_push_with_lease(const git::Repository& repo) {
  auto plain = co_await git::history::push_taking_in_remote_work(repo);
  auto lease = co_await git::history::push_force_with_lease(repo);
  co_return Outcomes{std::move(plain), std::move(lease)};
}

// Goes through the registered command body, so the test sees the JSON or the error text that a
// caller of the command gets, not the typed PushOutcome.
commands::Answer push_command(const fs::path& root, bool force_with_lease) {
  auto body = commands_test::body("push");
  // A missing body becomes an ordinary error answer. Tests that expect a refusal therefore also
  // check the error's text, since the bare fact of an error would not tell the two apart.
  if (!body.async) return std::unexpected("push has no body");
  commands::Call call{commands::Json{{"root", root.string()}, {"forceWithLease", force_with_lease}}, "main", nullptr};
  return runtime::block_on(body.async(std::move(call)));
}

// A kind without a payload has no "value" key at all, while a count of 0 and an empty list are
// still written out. Presence of the key therefore depends on the kind, not on the value.
TEST(PushOutcome, WireFormIsKindAndValue) {
  EXPECT_EQ(commands::Json(PushOutcome::pushed()).dump(), R"({"kind":"pushed"})");
  EXPECT_EQ(commands::Json(PushOutcome::took_in_remote_work_first(0)).dump(),
            R"({"kind":"tookInRemoteWorkFirst","value":0})");
  EXPECT_EQ(commands::Json(PushOutcome::needs_resolving({})).dump(), R"({"kind":"needsResolving","value":[]})");
}

// One local commit on top of an unmoved remote. Comparing the bare repository's main with the
// local head shows that the commit arrived, beyond what the answer claims.
TEST(Push, LevelBranchIsPushed) {
  Remote remote;
  Remote::commit(remote.work, "new.txt", "new\n");
  auto answer = push_command(remote.work, false);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"kind":"pushed"})");
  EXPECT_EQ(trimmed(sh(remote.bare, "git rev-parse main")), remote.head(remote.work));
}

// All remotes of a case point at the same bare repository, so the push itself would succeed
// whichever one was picked. Only the upstream's name shows the choice.
TEST(Push, FirstPushSetsTheUpstreamOnOriginOrTheFirstRemote) {
  struct Case {
    const char* name;
    std::string remotes;  // added in this order
    std::string expected;
  };
  // "Listed" means the order of git remote, which sorts names: in the second case zeta is added
  // first, yet beta is expected.
  const Case cases[] = {
      {"origin listed after others", "zeta aaa origin", "origin/feature"},
      {"no origin: the first listed", "zeta beta", "beta/feature"},
      {"a name that reads like an option", "-n", "-n/feature"},
  };
  // Each case has a remote of its own; their pushes run together.
  std::deque<Remote> remotes;
  // The tasks hold references to these repositories while later ones are still being added. A
  // deque keeps references to its elements valid when it grows at the end; a vector would move
  // them.
  std::deque<git::Repository> works;
  std::vector<runtime::Task<Outcomes>> pushes;
  for (const auto& c : cases) {
    const Remote& remote = remotes.emplace_back();
    // Drops the origin that the clone came with, so the case's own list is all there is to choose
    // from.
    sh(remote.work, "git remote remove origin");
    sh(remote.work, "git checkout -q -b feature");
    std::istringstream names(c.remotes);
    // The "--" ends option parsing; without it the name -n would be read as a flag.
    for (std::string name; names >> name;) sh(remote.work, "git remote add -- " + name + " " + quote(remote.bare.string()));
    Remote::commit(remote.work, "feature.txt", "f\n");
    pushes.push_back(push_then_push_with_lease(works.emplace_back(remote.work)));
  }
  // The checks below pair pushed[i] with cases[i] and remotes[i], so the three must keep the same
  // order.
  const auto pushed = runtime::block_on(runtime::all(std::move(pushes)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Remote& remote = remotes[i];
    // By the time of the lease push the remote already has the commit. Having nothing to send must
    // still read as pushed.
    for (const auto& outcome : {pushed[i].first, pushed[i].second}) {
      ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().display();
      EXPECT_EQ(*outcome, PushOutcome::pushed()) << c.name;
    }
    EXPECT_EQ(trimmed(sh(remote.work, "git rev-parse --abbrev-ref @{upstream}")), c.expected) << c.name;
    EXPECT_EQ(trimmed(sh(remote.bare, "git rev-parse feature")), remote.head(remote.work)) << c.name;
  }
}

// Both entry points must refuse with the same words, so each state is tried with and without the
// lease.
TEST(Push, RefusesADetachedHeadAndARepositoryWithoutRemotes) {
  Remote remote;
  sh(remote.work, "git checkout -q --detach");
  for (bool lease : {false, true}) {
    auto detached = push(remote.work, lease);
    ASSERT_FALSE(detached);
    EXPECT_EQ(detached.error().display(), "unexpected output from git: cannot push a detached HEAD");
  }
  // Back on main first, so that the missing remote is the one reason left to refuse.
  sh(remote.work, "git checkout -q main && git remote remove origin");
  for (bool lease : {false, true}) {
    auto lonely = push(remote.work, lease);
    ASSERT_FALSE(lonely);
    EXPECT_EQ(lonely.error().display(), "unexpected output from git: no remote is configured");
  }
}

TEST(Push, TakesInRemoteWorkThatDoesNotClash) {
  Remote remote;
  Remote::commit(remote.other, "theirs-1.txt", "1\n");
  Remote::commit(remote.other, "theirs-2.txt", "2\n");
  // The work clone has not fetched this, so its push is refused as behind and has to take the two
  // commits in.
  sh(remote.other, "git push -q");
  Remote::commit(remote.work, "mine.txt", "mine\n");

  auto answer = push_command(remote.work, false);
  ASSERT_TRUE(answer) << answer.error();
  // The value counts the remote commits taken in, here theirs-1 and theirs-2, not the local ones
  // pushed.
  EXPECT_EQ(answer->dump(), R"({"kind":"tookInRemoteWorkFirst","value":2})");
  // Newest first: the local commit sits on top of both remote ones and there is no merge commit,
  // so it was rebased.
  EXPECT_EQ(remote.remote_log(), "change mine.txt\nchange theirs-2.txt\nchange theirs-1.txt\nseed\n");
  EXPECT_EQ(trimmed(sh(remote.bare, "git rev-parse main")), remote.head(remote.work));
}

TEST(Push, ClashReportsThePathsAndLeavesTheBranchAsItWas) {
  Remote remote;
  Remote::commit(remote.other, "x.txt", "a\nTHEIRS\nc\n");
  Remote::commit(remote.other, "\xc3\xa4.txt", "theirs\n");
  sh(remote.other, "git push -q");
  // One commit touching both, so the rebase meets both clashes at its first stop.
  fixture::write_file(remote.work / "\xc3\xa4.txt", "mine\n");
  Remote::commit(remote.work, "x.txt", "a\nMINE\nc\n");
  // Uncommitted work rides along in the autostash and must come back too.
  fixture::write_file(remote.work / "notes.txt", "draft\n");
  sh(remote.work, "git add notes.txt");
  // A rebase gives replayed commits new ids, so an equal head later means the original commit is
  // back, not a copy of it.
  const std::string before = remote.head(remote.work);

  auto answer = push_command(remote.work, false);
  ASSERT_TRUE(answer) << answer.error();
  // The second path is expected as raw UTF-8 bytes. By default git prints such a name quoted with
  // octal escapes, which would be no usable path.
  EXPECT_EQ(answer->dump(), "{\"kind\":\"needsResolving\",\"value\":[\"x.txt\",\"\xc3\xa4.txt\"]}");
  EXPECT_EQ(remote.head(remote.work), before);
  EXPECT_FALSE(git::Repository(remote.work).is_rebasing());
  EXPECT_EQ(fixture::read_file(remote.work / "x.txt"), "a\nMINE\nc\n");
  // The whole status is compared: the draft is staged as a new file again, and no unmerged entry
  // or other leftover remains.
  EXPECT_EQ(sh(remote.work, "git status --porcelain"), "A  notes.txt\n");
  EXPECT_EQ(remote.remote_log(), "change \xc3\xa4.txt\nchange x.txt\nseed\n");
}

// The work clone still takes the remote's main to be at the seed commit. The lease no longer
// matches, so git refuses, and the refusal must come back as the error instead of leading to a
// pull.
TEST(Push, ForceWithLeaseNeverRebases) {
  Remote remote;
  Remote::commit(remote.other, "theirs.txt", "1\n");
  sh(remote.other, "git push -q");
  Remote::commit(remote.work, "mine.txt", "mine\n");
  const std::string before = remote.head(remote.work);

  auto answer = push_command(remote.work, true);
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("[rejected]"), std::string::npos) << answer.error();
  EXPECT_NE(answer.error().find("git push --force-with-lease"), std::string::npos) << answer.error();
  EXPECT_EQ(remote.head(remote.work), before);
  EXPECT_EQ(remote.remote_log(), "change theirs.txt\nseed\n");
}

// The push is refused as behind, which leads to the pull, and the pull then fails without any
// clash. The outcome must be the pull's error, neither the first refusal nor needsResolving.
TEST(Push, PullFailingForAnotherReasonIsThatError) {
  Remote remote;
  Remote::commit(remote.other, "theirs.txt", "1\n");
  sh(remote.other, "git push -q");
  Remote::commit(remote.work, "mine.txt", "mine\n");
  const std::string before = remote.head(remote.work);
  // Git runs this hook before a rebase starts and gives up if it exits non-zero. Its stderr line
  // is the mark looked for in the error below.
  fixture::write_file(remote.work / ".git/hooks/pre-rebase", "#!/bin/sh\necho 'no rebasing here' >&2\nexit 1\n");
  // Git skips a hook file that is not executable, and the pull would then succeed.
  fs::permissions(remote.work / ".git/hooks/pre-rebase", fs::perms::owner_all);

  auto outcome = push(remote.work);
  ASSERT_FALSE(outcome) << "answered an outcome instead of the pull's error";
  EXPECT_NE(outcome.error().display().find("no rebasing here"), std::string::npos) << outcome.error().display();
  // The command line in the error shows which step failed: the pull, not the push before it.
  EXPECT_NE(outcome.error().display().find("git pull --rebase --autostash"), std::string::npos);
  EXPECT_EQ(remote.head(remote.work), before);
}

// The local feature has no upstream yet, and the remote's feature holds a commit this clone has
// not seen. The push is refused as behind, and the pull that follows has no branch to pull from.
TEST(Push, FirstPushOntoABranchTheRemoteAlreadyHasIsThePullsError) {
  Remote remote;
  sh(remote.other, "git checkout -q -b feature && echo theirs > theirs.txt && git add . && git commit -q -m theirs && "
                   "git push -q -u origin feature");
  sh(remote.work, "git checkout -q -b feature && echo mine > mine.txt && git add . && git commit -q -m mine");
  auto outcome = push(remote.work);
  ASSERT_FALSE(outcome) << "a pull that never rebased must not read as a clash";
  EXPECT_NE(outcome.error().display().find("no tracking information"), std::string::npos)
      << outcome.error().display();
}

TEST(Push, NeverAbortsARebaseItDidNotStart) {
  Remote remote;
  // A rebase of the user's own, stopped on a conflict, before the push is tried.
  sh(remote.work, "git checkout -q -b side && printf 'a\\nSIDE\\nc\\n' > x.txt && git commit -q -am side && "
                  "git checkout -q main && printf 'a\\nMAIN\\nc\\n' > x.txt && git commit -q -am main");
  // Both branches changed the middle line of x.txt, so git stops with a failing exit code, which
  // the last argument allows.
  sh(remote.work, "git rebase -q side", true);
  // Without a rebase really in progress, the final check could not show that the push left one
  // alone.
  ASSERT_TRUE(git::Repository(remote.work).is_rebasing());
  Remote::commit(remote.other, "theirs.txt", "1\n");
  sh(remote.other, "git push -q");

  auto outcome = push(remote.work);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(git::Repository(remote.work).is_rebasing()) << "the user's rebase was aborted";
}

// A hook's refusal is not a matter of being behind, so pulling could not help, and the first error
// must be returned as it is.
TEST(Push, RefusalForAnotherReasonRunsNoPull) {
  Remote remote;
  // The hook sits in the bare repository, and git passes its stderr back to the pushing side, so
  // the phrase can be found in the push's error.
  fixture::write_file(remote.bare / "hooks/pre-receive", "#!/bin/sh\necho 'closed for the day' >&2\nexit 1\n");
  fs::permissions(remote.bare / "hooks/pre-receive", fs::perms::owner_all);
  Remote::commit(remote.work, "mine.txt", "mine\n");
  auto outcome = push(remote.work);
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().display().find("closed for the day"), std::string::npos) << outcome.error().display();
  // The newest reflog entry is still the commit; a pull that moved HEAD would have put its own
  // entry above it.
  EXPECT_EQ(sh(remote.work, "git reflog -1 --format=%gs"), "commit: change mine.txt\n");
}

}  // namespace
