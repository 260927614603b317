// The reflog: its line reader and selector and subject helpers, and the lost flag judged
// from every ref in real repositories.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "history/reflog.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"

namespace {

using commands::Json;
using commands_test::call_body;

TEST(Reflog, SelectorDatesAndSubjects) {
  // The date runs from the first opening brace to the last closing one, which is why "a{b}c{d}"
  // gives "b}c{d". A bare position such as 3 is no date, and a selector without its closing brace
  // gives an empty string.
  const std::pair<std::string, std::string> dates[] = {
      {"HEAD@{2024-05-01T10:00:00+02:00}", "2024-05-01T10:00:00+02:00"},
      {"HEAD@{3}", ""},
      {"HEAD@{}", ""},
      {"HEAD@{", ""},
      {"HEAD@{x", ""},
      {"HEAD", ""},
      {"a{b}c{d}", "b}c{d"},
  };
  for (const auto& [selector, date] : dates) EXPECT_EQ(git::reflog::date_in_selector(selector), date) << selector;

  using Split = std::pair<std::string, std::string>;
  // The split is at the first colon followed by a blank; without one, the whole text is the
  // action. In "a: b:  c  " the later colon stays in the detail, which loses its outer blanks but
  // keeps the inner ones.
  EXPECT_EQ(git::reflog::split_reflog_subject("reset: moving to HEAD~1"), Split("reset", "moving to HEAD~1"));
  EXPECT_EQ(git::reflog::split_reflog_subject("commit (amend): Fix parser"), Split("commit (amend)", "Fix parser"));
  EXPECT_EQ(git::reflog::split_reflog_subject("checkout:moving"), Split("checkout:moving", ""));
  EXPECT_EQ(git::reflog::split_reflog_subject("a: b:  c  "), Split("a", "b:  c"));
}

TEST(Reflog, ShortLinesUseUpTheirPositions) {
  const std::string us = "\x1f";
  const std::string nul(1, '\0');
  // A line that is no entry is dropped but still counts, so the third line gets position 2 and
  // matches its selector HEAD@{2}. The NUL ends the reflog message, and all after it is the
  // commit's subject, even another separator character. Numbered selectors hold no date, so that
  // field stays empty.
  const auto entries = git::reflog::parse_reflog({
      "h0" + us + "s0" + us + "HEAD@{0}" + us + "commit: One" + nul + "One",
      "not an entry",
      "h2" + us + "s2" + us + "HEAD@{2}" + us + "reset: moving to x" + nul + "Two" + us + "and more",
  });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (git::reflog::ReflogEntry{0, "h0", "s0", "commit", "One", "One", "", false}));
  EXPECT_EQ(entries[1], (git::reflog::ReflogEntry{2, "h2", "s2", "reset", "moving to x", "Two" + us + "and more", "", false}));
}

// A failure is recorded and a null Json returned, so the result is never read when there is none.
// GoogleTest's ASSERT macros cannot be used here, because they return without a value.
Json reflog(const fixture::Repo& repo, unsigned limit) {
  auto answer = call_body("reflog", {{"root", repo.root().string()}, {"limit", limit}});
  EXPECT_TRUE(answer) << (answer ? "" : answer.error());
  return answer ? *answer : Json();
}

TEST(Reflog, ACommitLeftBehindByAResetIsLost) {
  fixture::Repo repo;
  const std::string first = repo.commit_file("a.txt", "1\n", "First");
  const std::string second = repo.commit_file("a.txt", "2\n", "Second");
  // The reset writes an entry of its own, so two commits give three entries, newest first. No
  // branch or tag holds the second commit any longer.
  repo.git("reset -q --hard HEAD~1");

  const Json entries = reflog(repo, 10);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["position"], 0);
  EXPECT_EQ(entries[0]["hash"], first);
  EXPECT_EQ(entries[0]["action"], "reset");
  EXPECT_EQ(entries[0]["detail"], "moving to HEAD~1");
  // The subject is that of the commit HEAD came to, while action and detail come from the reflog
  // message.
  EXPECT_EQ(entries[0]["subject"], "First");
  EXPECT_EQ(entries[0]["isLost"], false);
  EXPECT_EQ(entries[1]["hash"], second);
  EXPECT_EQ(entries[1]["action"], "commit");
  EXPECT_EQ(entries[1]["detail"], "Second");
  EXPECT_EQ(entries[1]["isLost"], true);
  EXPECT_EQ(entries[2]["action"], "commit (initial)");
  EXPECT_EQ(entries[2]["isLost"], false);
  const std::string date = entries[0]["date"];
  // Ten characters of date, the T, eight of time and six of offset make 25.
  EXPECT_EQ(date.size(), 25u) << date;  // 2024-05-01T10:00:00+02:00
  EXPECT_EQ(date[10], 'T') << date;
  std::vector<std::string> keys;
  for (const auto& [key, value] : entries[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"position", "hash", "shortHash", "action", "detail", "subject", "date",
                                            "isLost"}));

  EXPECT_EQ(reflog(repo, 0), Json::array());
  EXPECT_EQ(reflog(repo, 1).size(), 1u);
}

// Only what no ref reaches is lost: a commit HEAD left behind but a remote branch, another
// branch, a tag or the stash still holds is not, which git itself answers the same way.
TEST(Reflog, LostMeansNoRefReachesTheCommit) {
  fixture::Repo remote(true);
  fixture::Repo repo;
  repo.commit_file("a.txt", "1\n", "First");
  repo.git("remote add origin " + remote.root().string());
  repo.commit_file("a.txt", "2\n", "Pushed");
  repo.git("push -q -u origin main");
  // Amending replaces the pushed commit on main, so from here only the remote-tracking branch
  // origin/main reaches "Pushed".
  repo.git("commit -q --amend -m Amended");
  repo.git("switch -q -c elsewhere");
  repo.commit_file("b.txt", "b\n", "Elsewhere");
  repo.git("switch -q main");
  repo.commit_file("c.txt", "c\n", "Tagged");
  repo.git("tag v1");
  repo.git("reset -q --hard HEAD~1");
  repo.commit_file("d.txt", "d\n", "Stashed on");
  repo.write("d.txt", "changed\n");
  // A stash is itself a commit whose parent is the HEAD it was made on, so refs/stash keeps
  // "Stashed on" reachable after the reset below.
  repo.git("stash -q");
  repo.git("reset -q --hard HEAD~1");
  // Nothing is made to point at this commit before the reset, which makes it the one lost subject.
  repo.commit_file("e.txt", "e\n", "Dropped");
  repo.git("reset -q --hard HEAD~1");

  const std::map<std::string, bool> lost_by_subject = {
      {"First", false}, {"Pushed", false}, {"Amended", false}, {"Elsewhere", false},
      {"Tagged", false}, {"Stashed on", false}, {"Dropped", true},
  };
  std::set<std::string> seen;
  for (const auto& entry : reflog(repo, 50)) {
    const std::string hash = entry["hash"];
    const std::string subject = entry["subject"];
    // Git answers this by exit code alone; the shell's && turns success into a "yes" that can be
    // read.
    const bool in_head = repo.git("merge-base --is-ancestor " + hash + " HEAD && echo yes", true).find("yes") == 0;
    // Covers branches, remote-tracking branches, tags and the stash, but not HEAD itself, which is
    // why HEAD is asked about separately.
    const bool in_a_ref = !repo.git("for-each-ref --contains " + hash).empty();
    EXPECT_EQ(entry["isLost"], !in_head && !in_a_ref) << subject;
    // Comes before the lookup because at() throws on an unknown subject, which would end the test
    // without naming it.
    ASSERT_TRUE(lost_by_subject.contains(subject)) << subject;
    EXPECT_EQ(entry["isLost"], lost_by_subject.at(subject)) << subject;
    seen.insert(subject);
  }
  // Without this the loop would also pass on an empty or shortened list.
  EXPECT_EQ(seen.size(), lost_by_subject.size());
}

TEST(Reflog, SignatureLinesDoNotShiftPositions) {
  fixture::Repo repo;
  repo.sign_with_ssh();
  repo.commit_file("a.txt", "1\n", "First");
  repo.git("commit -q -S --allow-empty -m Signed");
  // With this setting git log prints signature lines among its output. Since a line that is no
  // entry uses up a position, one that got through would push "First" from position 1 to a later
  // one.
  repo.git("config log.showSignature true");

  const Json entries = reflog(repo, 10);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["position"], 0);
  EXPECT_EQ(entries[0]["subject"], "Signed");
  EXPECT_EQ(entries[1]["position"], 1);
}

TEST(Reflog, OutsideARepositoryIsAnEmptyList) {
  // A plain folder that exists but holds no repository: the command must succeed with nothing to
  // show, not report an error.
  fixture::TempDir dir;
  auto answer = call_body("reflog", {{"root", dir.path().string()}, {"limit", 5}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, Json::array());
}

}  // namespace
