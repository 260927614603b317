// Sync state and fetch: the ahead/behind parser, the upstream lookup in every situation the
// toolbar distinguishes, and the fetch poll, against real clones of a local bare remote.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "repo/commands.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"
#include "support/remote.hpp"
#include "repo/transfer.hpp"

namespace {

using fixture::quote;
using fixture::sh;
namespace fs = std::filesystem;

// The text gives behind first, but the pair returned gives ahead first: "3 2" becomes first = 2,
// second = 3. Words that are not numbers are passed over, and a leading plus is accepted.
TEST(ParseAheadBehind, ReadsTheTwoNumbersBehindFirst) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t ahead;
    std::size_t behind;
  };
  const Case cases[] = {
      {"tab", "3\t2", 2, 3},
      {"blank", "3 2", 2, 3},
      {"leading word skipped", "x 3 2", 2, 3},
      {"plus sign", "+0 +7", 7, 0},
      {"level", "0\t0", 0, 0},
  };
  for (const auto& c : cases) {
    auto parsed = git::history::parse_ahead_behind(c.text);
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->first, c.ahead) << c.name;
    EXPECT_EQ(parsed->second, c.behind) << c.name;
  }
}

// Exactly two numbers are needed. The last text has two words, but the first is too large for 64
// bits and must lead to the error rather than a wrapped count. The text is quoted in the error
// unchanged, even when empty.
TEST(ParseAheadBehind, AnyOtherCountOfNumbersFailsWithTheText) {
  for (std::string text : {"", "3", "1 2 3", "99999999999999999999999 1"}) {
    auto parsed = git::history::parse_ahead_behind(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().display(), "unexpected output from git: rev-list --count returned '" + text + "'");
  }
}

// Two things must come together, in any letter case: the rejected mark and a wording that means
// behind. "stale info" is what git says when a lease fails, and does not count. Nor does an error
// that carries the right words but did not come from a failed git run.
TEST(IsRejectedAsBehind, AcceptsOnlyGitsBehindRefusals) {
  auto failed = [](std::string stderr_text) {
    return git::GitError(git::GitError::Failed{{"push"}, std::move(stderr_text), "", 1});
  };
  EXPECT_TRUE(git::history::is_rejected_as_behind(failed(" ! [rejected] main -> main (non-fast-forward)")));
  EXPECT_TRUE(git::history::is_rejected_as_behind(failed(" ! [rejected] main -> main (Fetch First)")));
  EXPECT_TRUE(git::history::is_rejected_as_behind(failed("[REJECTED] the tip is BEHIND its remote")));
  EXPECT_FALSE(git::history::is_rejected_as_behind(failed(" ! [rejected] main -> main (stale info)")));
  EXPECT_FALSE(git::history::is_rejected_as_behind(failed("behind, but not refused")));
  EXPECT_FALSE(git::history::is_rejected_as_behind(git::GitError::message("non-fast-forward")));
}

using fixture::Remote;

// Another clone pushes `count` commits to main.
void push_elsewhere(const Remote& remote, int count) {
  // Brings this clone level with the remote first, so that its own push cannot be refused as
  // behind.
  fixture::run_git(remote.other, {"pull", "-q", "--ff-only"});
  for (int i = 0; i < count; ++i) {
    // Adds a line to what is there, so that every commit has a real change; git refuses to commit
    // without one.
    Remote::commit(remote.other, "elsewhere.txt",
                   fixture::read_file(remote.other / "elsewhere.txt") + std::to_string(i) + "\n");
  }
  fixture::run_git(remote.other, {"push", "-q"});
}

// These commits stay unpushed, and they touch another file than push_elsewhere does, so the two
// sides diverge without clashing.
void commit_here(const Remote& remote, int count) {
  for (int i = 0; i < count; ++i) {
    Remote::commit(remote.work, "here.txt", fixture::read_file(remote.work / "here.txt") + std::to_string(i) + "\n");
  }
}

// A failure is recorded and an empty state returned, so the comparison in the calling test still
// runs.
commands::SyncState state_of(const fs::path& root) {
  git::Repository repo(root);
  auto state = runtime::block_on(commands::sync_state(repo));
  EXPECT_TRUE(state) << (state ? "" : state.error().display());
  return state ? *state : commands::SyncState{};
}

// The steps build on each other, so their order matters: the two local commits of "ahead" are
// still there in "diverged", where three remote ones join them.
TEST(SyncState, TellsEachSituationApart) {
  Remote remote;
  EXPECT_EQ(state_of(remote.work), (commands::SyncState{"origin/main", 0, 0})) << "level";

  commit_here(remote, 2);
  EXPECT_EQ(state_of(remote.work), (commands::SyncState{"origin/main", 2, 0})) << "ahead";

  push_elsewhere(remote, 3);
  // origin/main in this clone moves only with a fetch; until then the three new commits are
  // unknown here.
  sh(remote.work, "git fetch -q");
  EXPECT_EQ(state_of(remote.work), (commands::SyncState{"origin/main", 2, 3})) << "diverged";

  // Drops both local commits and stops one short of the remote's tip, which gives 0 ahead and 1
  // behind.
  sh(remote.work, "git reset -q --hard origin/main~1");
  EXPECT_EQ(state_of(remote.work), (commands::SyncState{"origin/main", 0, 1})) << "behind";

  sh(remote.work, "git checkout -q --detach");
  EXPECT_EQ(state_of(remote.work), (commands::SyncState{std::nullopt, 0, 0})) << "detached";
}

// When no remote-tracking ref exists, the name is put together from the branch's configuration:
// the remote, a slash, and the merge value without refs/heads/ if it has that prefix. Both
// settings are needed. With no ref to compare against, the counts stay 0.
TEST(SyncState, FallsBackToTheTrackingConfiguration) {
  Remote remote;
  struct Case {
    const char* name;
    std::string setup;
    std::optional<std::string> upstream;
  };
  const Case cases[] = {
      {"never pushed", "git checkout -q -b feature", std::nullopt},
      {"configured, never fetched",
       "git checkout -q -b feature && git config branch.feature.remote origin && "
       "git config branch.feature.merge refs/heads/feature",
       "origin/feature"},
      {"merge value without refs/heads/",
       "git checkout -q -b feature && git config branch.feature.remote origin && "
       "git config branch.feature.merge topic",
       "origin/topic"},
      {"only the remote", "git checkout -q -b feature && git config branch.feature.remote origin", std::nullopt},
  };
  for (const auto& c : cases) {
    // Starts each case without a feature branch. Deleting the branch also removes its
    // branch.feature settings, so one case's configuration cannot leak into the next. In the first
    // round there is nothing to delete, and "true" swallows that failure.
    sh(remote.work, "git checkout -q main && (git branch -D feature >/dev/null 2>&1; true) && " + c.setup);
    EXPECT_EQ(state_of(remote.work), (commands::SyncState{c.upstream, 0, 0})) << c.name;
  }
}

TEST(SyncState, AnswersJsonThroughTheCommand) {
  Remote remote;
  commit_here(remote, 1);
  auto body = commands_test::body("sync_state");
  ASSERT_TRUE(body.async);
  commands::Call call{commands::Json{{"root", remote.work.string()}}, "main", nullptr};
  auto answer = runtime::block_on(body.async(std::move(call)));
  ASSERT_TRUE(answer);
  // A count of 0 is written out rather than left out.
  EXPECT_EQ(answer->dump(), R"({"upstream":"origin/main","ahead":1,"behind":0})");
}

// The result has two layers: whether the fetch worked, and, inside, whether a remote-tracking ref
// moved. ASSERT_TRUE(quiet) looks at the first, *quiet at the second.
TEST(FetchQuietly, SaysWhetherAnyRemoteRefMoved) {
  Remote remote;
  git::Repository repo(remote.work);
  auto quiet = runtime::block_on(git::history::fetch_reporting_changes(repo));
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(*quiet);

  push_elsewhere(remote, 1);
  auto moved = runtime::block_on(git::history::fetch_reporting_changes(repo));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(*moved);

  // Only a pruned branch still counts; tags alone lie outside the remote-tracking refs.
  sh(remote.other, "git push -q origin main:gone");
  // Lets this clone learn of origin/gone; otherwise the next fetch would have nothing to prune.
  ASSERT_TRUE(runtime::block_on(git::history::fetch_reporting_changes(repo)));
  // Pushing an empty source, ":gone", deletes the branch on the remote.
  sh(remote.other, "git push -q origin :gone && git tag v1 && git push -q origin v1");
  auto pruned = runtime::block_on(git::history::fetch_reporting_changes(repo));
  ASSERT_TRUE(pruned);
  EXPECT_TRUE(*pruned);
  sh(remote.other, "git tag v2 && git push -q origin v2");
  auto tags_only = runtime::block_on(git::history::fetch_reporting_changes(repo));
  ASSERT_TRUE(tags_only);
  EXPECT_FALSE(*tags_only);

  sh(remote.work, "git remote set-url origin " + quote((remote.dir.path() / "missing.git").string()));
  // An unreachable remote must be an error. This checks the outer result, not a false inside it.
  EXPECT_FALSE(runtime::block_on(git::history::fetch_reporting_changes(repo)));
}

// A server that accepts connections (the kernel completes them) and never says a word.
class SilentServer {
 public:
  // The port is left at 0, so the kernel picks a free one at bind, and getsockname reads it back
  // afterwards; that order is required. SOCK_CLOEXEC keeps the git processes started later from
  // inheriting the socket.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no silent server");
    }
    // The address holds the port in network byte order, and the URL needs the plain number.
    port = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port = 0;

 private:
  int fd_ = -1;
};

// The processes this test process started that still live.
std::vector<std::string> children() {
  // Reads each process's stat line, which has the form "42 (git) S 7 ...": id, name, state,
  // parent. A child that has ended but was not yet waited for still has such an entry and is
  // listed too.
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Skips entries of /proc that are not processes, and processes that ended during the scan.
    if (!std::getline(stat, line)) continue;
    // The name may itself contain blanks and brackets, so the last closing bracket marks its end.
    // Two characters further on, the state and the parent's id follow.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) out.push_back(line.substr(0, close + 1));
  }
  return out;
}

// Brings runs with different result types to one type, so that they fit into a single vector. An
// empty string means success; otherwise it is the error's text.
template <class T>
runtime::Task<std::string> failure_of(runtime::Task<git::Result<T>> run) {
  auto result = co_await std::move(run);
  co_return result ? std::string() : result.error().display();
}

// The user's Fetch, a pull and the window's quiet fetch may all start while the others run;
// each brings the same new tip, and git fails the one that loses the race to move the ref.
TEST(Fetch, RunsBesideOtherFetchesOfTheFolderWithoutFailing) {
  Remote remote;
  const git::Repository repo(remote.work);
  // Which run loses the race depends on timing, so one round could pass by luck. Each round pushes
  // a new commit, because without a ref to move there is no race.
  for (int round = 0; round < 12; ++round) {
    push_elsewhere(remote, 1);
    std::vector<runtime::Task<std::string>> runs;
    runs.push_back(failure_of(git::history::fetch(repo)));
    runs.push_back(failure_of(git::history::fetch(repo)));
    runs.push_back(failure_of(git::history::fetch_reporting_changes(repo)));
    runs.push_back(failure_of(git::history::pull(repo)));
    for (const auto& failed : runtime::block_on(runtime::all(std::move(runs)))) EXPECT_EQ(failed, "") << "round " << round;
  }
  // The pull among the runs also had to move the branch itself, so after the last round both
  // clones stand on the same commit.
  EXPECT_EQ(sh(remote.work, "git rev-parse HEAD"), sh(remote.other, "git rev-parse HEAD"));
}

TEST(FetchQuietly, EndsAtItsTimeLimitAndNeverRunsTwiceAtOnce) {
  fixture::Repo repo;
  SilentServer server;
  repo.git("remote add origin git://127.0.0.1:" + std::to_string(server.port) + "/r.git");
  // The limits are shared by the whole test process, so the old ones are kept here and put back
  // below, before the first ASSERT, which could leave the test early.
  const auto limits = git::runner::network_limits();
  git::runner::NetworkLimits short_limits = limits;
  short_limits.background = std::chrono::seconds(1);
  git::runner::set_network_limits(short_limits);
  const git::Repository handle(repo.root());

  const auto started = std::chrono::steady_clock::now();
  // The second starts while the first waits on the silent server: it answers at once.
  auto [first, second] = runtime::block_on([](const git::Repository& r) -> runtime::Task<std::pair<git::Result<bool>, git::Result<bool>>> {
    // Both fetches must be under way together: one after the other, the second would run into the
    // time limit itself instead of meeting the first.
    std::vector<runtime::Task<git::Result<bool>>> both;
    both.push_back(git::history::fetch_reporting_changes(r));
    // The repository comes in as a parameter, not a capture. Captures live in the lambda object, a
    // temporary that is gone after this statement, while the coroutine still runs on after its
    // sleep.
    both.push_back([](const git::Repository& inner) -> runtime::Task<git::Result<bool>> {
      // 300 ms falls well inside the first fetch's limit of 1 s, so the first is still waiting.
      co_await runtime::sleep_for(std::chrono::milliseconds(300));
      co_return co_await git::history::fetch_reporting_changes(inner);
    }(r));
    auto results = co_await runtime::all(std::move(both));
    co_return std::pair{std::move(results[0]), std::move(results[1])};
  }(handle));
  const auto took = std::chrono::steady_clock::now() - started;
  git::runner::set_network_limits(limits);

  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().display(), "git fetch --prune timed out after 1 s");
  ASSERT_TRUE(second) << second.error().display();
  // The skipped fetch reports that nothing moved rather than an error, so a poll that overlaps
  // another is no failure.
  EXPECT_FALSE(*second);
  // Far above the 1 s limit to allow for a slow machine, but low enough to show that the silent
  // server did not hold the fetch.
  EXPECT_LT(took, std::chrono::seconds(5));
  // The child and anything it started are gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(children(), std::vector<std::string>{});
}

// The two cases need different texts, since git itself is of little help here: a missing folder
// must be named as missing, and one that exists as not being a repository.
TEST(SyncState, AMissingFolderOrPlainFolderIsNoRepository) {
  fixture::TempDir dir;
  const std::string missing = (dir.path() / "gone").string();
  for (const auto& [root, text] : {std::pair{missing, missing + " does not exist"},
                                   std::pair{dir.path().string(), dir.path().string() + " is not a git repository"}}) {
    auto answer = commands_test::call_body("sync_state", {{"root", root}});
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_EQ(answer.error(), text);
  }
}

// This pull only fast-forwards, unlike the rebasing one that a refused push leads to. With one new
// commit on each side there is no fast-forward, so it must fail and name its command.
TEST(Pull, FastForwardsOrFailsWithGitsText) {
  Remote remote;
  git::Repository repo(remote.work);
  push_elsewhere(remote, 1);
  ASSERT_TRUE(runtime::block_on(git::history::pull(repo)));
  EXPECT_EQ(state_of(remote.work), (commands::SyncState{"origin/main", 0, 0}));

  push_elsewhere(remote, 1);
  commit_here(remote, 1);
  auto refused = runtime::block_on(git::history::pull(repo));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("git pull --ff-only"), std::string::npos) << refused.error().display();
}

}  // namespace
