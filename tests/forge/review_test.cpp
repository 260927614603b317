// Reading a pull request for review from local bare repositories that carry refs/pull/N/head
// (reached through url.<folder>.insteadOf, so nothing leaves the machine), the review cache,
// and the one request a review goes out in.
#include "forge/github/review.hpp"

#include <gtest/gtest.h>

#include "commands/host.hpp"
#include "forge/github/cache.hpp"
#include "support/call_body.hpp"
#include "support/fake_forge.hpp"
#include "support/fixture.hpp"
#include "support/test_host.hpp"

namespace {

namespace fs = std::filesystem;
using commands::Json;
using fake_forge::fails;
using fake_forge::succeeds;
using fixture::run_git;

// A GitHub repository stood in for by a bare one: main with a commit after the branch point,
// and pull request 7 (two commits on top of the branch point) under refs/pull/7/head.
struct PullRequestHost {
  explicit PullRequestHost(std::string owner_name) : name(std::move(owner_name)) {
    run_git(dir.path(), {"init", "-q", "--bare", bare.string()});
    run_git(dir.path(), {"clone", "-q", bare.string(), author.string()});
    fixture::Checkout work(author);
    fork_point = work.commit_file("a.txt", "one\ntwo\nthree\n", "start");
    work.git("push -q origin main");
    work.git("switch -q -c feature");
    work.commit_file("a.txt", "one\n2\nthree\n", "change a");
    pr_head = work.commit_file("b.txt", "new\n", "add b");
    work.git("push -q origin feature:refs/pull/7/head");
    work.git("switch -q main");
    main_tip = work.commit_file("c.txt", "later on main\n", "main moves on");
    work.git("push -q origin main");
  }

  // The address this repository has on GitHub.
  std::string address() const { return "https://github.com/" + name; }

  // A clone whose `remote` points at the GitHub address, reached through the bare one.
  void add_as(const fixture::Checkout& repo, const std::string& remote) const {
    repo.git("remote add " + remote + " " + address() + ".git");
    repo.git("config url." + fixture::quote(bare_stem().string()) + ".insteadOf " + address());
  }

  // The bare repository's path without ".git", which insteadOf completes.
  fs::path bare_stem() const { return dir.path() / "widgets"; }

  std::string name;
  fixture::TempDir dir;
  fs::path bare = dir.path() / "widgets.git";
  fs::path author = dir.path() / "author";
  std::string fork_point, pr_head, main_tip;
};

Json read_args(const fixture::Repo& repo, std::uint32_t number, const std::string& base) {
  return {{"root", repo.root().string()}, {"number", number}, {"baseRefName", base}};
}

TEST(ReadPullRequest, DiffsTheFetchedHeadAgainstTheMergeBase) {
  PullRequestHost github("octo/widgets");
  fixture::Repo repo;
  github.add_as(repo, "origin");
  fake_forge::Tools no_gh;

  const auto answer = commands_test::call_body("read_pull_request", read_args(repo, 7, "main"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["head"], "refs/velmor/pr/7");
  // The branch point, not main's tip: main's later commit is not this pull request's work.
  EXPECT_EQ((*answer)["mergeBase"], github.fork_point);
  ASSERT_EQ((*answer)["files"].size(), 2u);
  EXPECT_EQ((*answer)["files"][0]["path"], "a.txt");
  EXPECT_EQ((*answer)["files"][1]["path"], "b.txt");
  EXPECT_EQ(fixture::trimmed(repo.git("rev-parse refs/velmor/pr/7")), github.pr_head);

  // The author rewrites the branch on top of main's tip: a new head and a new merge base.
  fixture::Checkout work(github.author);
  work.git("switch -q -c rewritten main");
  const std::string rewritten = work.commit_file("d.txt", "d\n", "start again");
  work.git("push -q -f origin rewritten:refs/pull/7/head");
  const auto again = commands_test::call_body("read_pull_request", read_args(repo, 7, "main"));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["mergeBase"], github.main_tip);
  EXPECT_EQ(fixture::trimmed(repo.git("rev-parse refs/velmor/pr/7")), rewritten);
  ASSERT_EQ((*again)["files"].size(), 1u);
  EXPECT_EQ((*again)["files"][0]["path"], "d.txt");
}

TEST(ReadPullRequest, BasesItCannotFindOrWillNotTake) {
  PullRequestHost github("octo/widgets");
  fixture::Repo repo;
  github.add_as(repo, "origin");
  fake_forge::Tools no_gh;
  const auto error = [&](std::uint32_t number, const std::string& base) {
    const auto answer = commands_test::call_body("read_pull_request", read_args(repo, number, base));
    EXPECT_FALSE(answer) << base;
    return answer ? std::string() : answer.error();
  };
  EXPECT_EQ(error(7, "nowhere"),
            "unexpected output from git: no common ancestor with nowhere \xE2\x80\x94 fetch the base branch first");
  // A pull request with history of its own shares nothing with main.
  fixture::Checkout work(github.author);
  work.git("switch -q --orphan unrelated");
  work.commit_file("z.txt", "z\n", "alone");
  work.git("push -q origin unrelated:refs/pull/8/head");
  EXPECT_EQ(error(8, "main"),
            "unexpected output from git: no common ancestor with main \xE2\x80\x94 fetch the base branch first");
  const std::string missing = error(9, "main");
  EXPECT_NE(missing.find("git fetch --force origin pull/9/head:refs/velmor/pr/9"), std::string::npos) << missing;

  // Names git would read as options or expand: refused before anything is fetched.
  repo.git("update-ref -d refs/velmor/pr/7");
  for (const std::string base : {"--upload-pack=touch x", "-b", "", "a..b", "@{-1}", "main~1", "has space"}) {
    const auto answer = commands_test::call_body("read_pull_request", read_args(repo, 7, base));
    ASSERT_FALSE(answer) << base;
    EXPECT_EQ(answer.error(), "\"" + base + "\" is not a branch name");
  }
  EXPECT_EQ(fixture::git_exit(repo.root(), {"rev-parse", "-q", "--verify", "refs/velmor/pr/7"}).code, 1);
}

TEST(ReadPullRequest, ABaseThatIsOnlyALocalBranch) {
  PullRequestHost github("octo/widgets");
  fixture::Repo repo;
  github.add_as(repo, "origin");
  repo.git("fetch -q origin main");
  repo.git("branch local-base " + github.fork_point);
  fake_forge::Tools no_gh;
  const auto answer = commands_test::call_body("read_pull_request", read_args(repo, 7, "local-base"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["mergeBase"], github.fork_point);
}

TEST(ReadPullRequest, AForkCloneFetchesFromTheRemoteThePullRequestLivesOn) {
  PullRequestHost upstream("octo/widgets");
  fixture::TempDir forks;
  const fs::path fork_bare = forks.path() / "widgets.git";
  run_git(forks.path(), {"clone", "-q", "--bare", upstream.bare.string(), fork_bare.string()});
  run_git(fork_bare, {"update-ref", "-d", "refs/pull/7/head"});
  // The fork's main is behind: only upstream's main gives the right base tip.
  fixture::Repo repo;
  repo.git("remote add origin https://github.com/me/widgets.git");
  repo.git("config url." + fixture::quote((forks.path() / "widgets").string()) + ".insteadOf https://github.com/me/widgets");
  upstream.add_as(repo, "upstream");

  fake_forge::Tools tools;
  tools.on("gh", {"pr", "view", "7", "--json", "url", "--jq", ".url"}, succeeds("https://github.com/octo/widgets/pull/7\n"));
  const auto answer = commands_test::call_body("read_pull_request", read_args(repo, 7, "main"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["mergeBase"], upstream.fork_point);
  EXPECT_EQ(fixture::trimmed(repo.git("rev-parse refs/remotes/upstream/main")), upstream.main_tip);
  ASSERT_EQ(tools.calls("gh").size(), 1u);
  EXPECT_EQ(tools.calls("gh")[0].cwd, repo.root().string());

  // When gh cannot say, origin is asked, and the fork has no such pull request.
  fake_forge::Tools refusing;
  refusing.otherwise("gh", fails(1, "no pull requests found"));
  const auto from_origin = commands_test::call_body("read_pull_request", read_args(repo, 8, "main"));
  ASSERT_FALSE(from_origin);
  EXPECT_NE(from_origin.error().find("git fetch --force origin pull/8/head"), std::string::npos) << from_origin.error();
}

TEST(ReviewPayload, TrimsAndShapesWhatGoesToGitHub) {
  using github::review::PendingComment;
  using github::review::ReviewDecision;
  using github::review::review_payload;
  using github::threads::DiffSide;
  EXPECT_EQ(review_payload(ReviewDecision::Approve, " \n\t\u3000", {}).dump(), R"({"event":"APPROVE"})");
  EXPECT_EQ(review_payload(ReviewDecision::RequestChanges, "  Please fix.\n", {}).dump(),
            R"({"body":"Please fix.","event":"REQUEST_CHANGES"})");
  const std::vector<PendingComment> comments{
      {"src/a.cpp", 15, DiffSide::Right, 12, " range "},
      {"src/a.cpp", 15, DiffSide::Left, 15, "same line"},
      {"b.txt", 15, DiffSide::Right, 20, "starts after"},
      {"c.txt", 3, DiffSide::Left, std::nullopt, "  \n"},
  };
  EXPECT_EQ(review_payload(ReviewDecision::Comment, "", comments).dump(),
            R"({"comments":[)"
            R"({"body":"range","line":15,"path":"src/a.cpp","side":"RIGHT","start_line":12,"start_side":"RIGHT"},)"
            R"({"body":"same line","line":15,"path":"src/a.cpp","side":"LEFT"},)"
            R"({"body":"starts after","line":15,"path":"b.txt","side":"RIGHT"},)"
            R"({"body":"","line":3,"path":"c.txt","side":"LEFT"}],"event":"COMMENT"})");
}

const std::vector<std::string> review_call{"api", "--method", "POST", "repos/{owner}/{repo}/pulls/7/reviews", "--input", "*"};

TEST(SubmitReview, OneRequestCarriesTheVerdictTextAndEveryComment) {
  fixture::Repo repo;
  fake_forge::Tools tools;
  tools.on_each("gh", review_call,
                {succeeds("{}"), fails(1, "gh: Unprocessable Entity (HTTP 422)\nfailed to create review: "
                                          "GraphQL: Can not approve your own pull request (addPullRequestReview)")});
  const Json args{{"root", repo.root().string()},
                  {"number", 7},
                  {"decision", "approve"},
                  {"body", " Looks good "},
                  {"comments", Json::array({{{"path", "a.txt"}, {"line", 2}, {"side", "right"}, {"body", "why 2?"}},
                                            {{"path", "a.txt"}, {"line", 2}, {"side", "left"}, {"startLine", nullptr},
                                             {"body", "was two"}}})}};
  EXPECT_EQ(commands_test::call_body("submit_review", args).value(), Json(nullptr));
  EXPECT_EQ(commands_test::call_body("submit_review", args).error(),
            "Unprocessable Entity (HTTP 422)\nCan not approve your own pull request");

  const auto calls = tools.calls("gh");
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    ASSERT_EQ(call.inputs.size(), 1u);
    const auto& [file, content] = *call.inputs.begin();
    EXPECT_EQ(call.args.back(), file);
    EXPECT_EQ(content, R"({"body":"Looks good","comments":[{"body":"why 2?","line":2,"path":"a.txt","side":"RIGHT"},)"
                       R"({"body":"was two","line":2,"path":"a.txt","side":"LEFT"}],"event":"APPROVE"})");
    EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_EQ(call.cwd, repo.root().string());
  }

  // A comment without its line never reaches gh.
  Json broken = args;
  broken["comments"][0].erase("line");
  EXPECT_EQ(commands_test::call_body("submit_review", broken).error(),
            "invalid args `comments` for command `submit_review`: missing field `line`");
  EXPECT_EQ(tools.calls("gh").size(), 2u);
  fake_forge::Tools none;
  EXPECT_EQ(commands_test::call_body("submit_review", args).error(), "gh is not installed");
}

// A host that names the application's cache folder, as the desktop and serve hosts do.
class CacheHost final : public commands::Host {
 public:
  explicit CacheHost(fs::path cache) : cache_(std::move(cache)) {}
  void emit(std::string_view, const Json&, std::optional<std::string_view>) override {}
  std::expected<fs::path, std::string> folder(commands::Folder which) const override {
    if (which != commands::Folder::cache) return std::unexpected("no such folder");
    return cache_;
  }

 private:
  fs::path cache_;
};

TEST(ReviewCache, PreparesOnceFetchesEveryTimeAndReadsLikeAClone) {
  PullRequestHost github("cached-owner/widgets.js");
  // The cache is a repository of its own: the redirect has to be in the user's configuration.
  run_git(github.dir.path(), {"config", "--global", "url." + github.bare_stem().string() + ".insteadOf", github.address()});
  fixture::TempDir cache;
  CacheHost host(cache.path());
  fake_forge::Tools no_gh;

  const auto first = testhost::call(commands_test::registry(), host, "review_cache",
                                    {{"repository", github.name}, {"number", 7}, {"baseRefName", "main"}});
  ASSERT_TRUE(first.ok) << first.value;
  const fs::path folder = cache.path() / "reviews" / "cached-owner__widgets.js";
  EXPECT_EQ(first.value, folder.string());
  EXPECT_EQ(fixture::trimmed(run_git(folder, {"rev-parse", "--is-bare-repository"})), "true");
  EXPECT_EQ(fixture::trimmed(run_git(folder, {"config", "remote.origin.url"})),
            "https://github.com/cached-owner/widgets.js.git");
  EXPECT_EQ(fixture::trimmed(run_git(folder, {"rev-parse", "refs/velmor/pr/7"})), github.pr_head);
  EXPECT_EQ(fixture::trimmed(run_git(folder, {"rev-parse", "refs/remotes/origin/main"})), github.main_tip);

  // Another pull request of the same repository: only a fetch, and both refs stay.
  fixture::Checkout work(github.author);
  work.git("switch -q -c second " + github.fork_point);
  const std::string second = work.commit_file("e.txt", "e\n", "second");
  work.git("push -q origin second:refs/pull/9/head");
  run_git(folder, {"config", "velmor.test.marker", "kept"});
  const auto again = testhost::call(commands_test::registry(), host, "review_cache",
                                    {{"repository", github.name}, {"number", 9}, {"baseRefName", "main"}});
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_EQ(fixture::trimmed(run_git(folder, {"config", "velmor.test.marker"})), "kept");
  EXPECT_EQ(fixture::trimmed(run_git(folder, {"rev-parse", "refs/velmor/pr/9"})), second);
  EXPECT_EQ(fixture::trimmed(run_git(folder, {"rev-parse", "refs/velmor/pr/7"})), github.pr_head);

  // The cache's path is the root the review reads from.
  const auto source = commands_test::call_body("read_pull_request",
                                               {{"root", folder.string()}, {"number", 9}, {"baseRefName", "main"}});
  ASSERT_TRUE(source) << source.error();
  EXPECT_EQ((*source)["mergeBase"], github.fork_point);
  EXPECT_EQ((*source)["files"][0]["path"], "e.txt");

  // A base the repository lacks fails the fetch; the cache stays prepared.
  const auto missing = testhost::call(commands_test::registry(), host, "review_cache",
                                      {{"repository", github.name}, {"number", 7}, {"baseRefName", "gone"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(fs::exists(folder / "HEAD"));
}

TEST(ReviewCache, RefusesNamesThatWouldLeaveTheCache) {
  fixture::TempDir cache;
  CacheHost host(cache.path());
  for (const std::string repository : {"..", "a/..", "a/.", "/etc", "", "a/b/c", "owner", "../x", "a/b/../..",
                                       "o\\w/n", "own er/n"}) {
    const auto answer = testhost::call(commands_test::registry(), host, "review_cache",
                                       {{"repository", repository}, {"number", 1}, {"baseRefName", "main"}});
    EXPECT_FALSE(answer.ok) << repository;
    EXPECT_EQ(answer.value, "\"" + repository + "\" is not a GitHub owner/name");
  }
  EXPECT_FALSE(fs::exists(cache.path() / "reviews"));
  const auto option = testhost::call(commands_test::registry(), host, "review_cache",
                                     {{"repository", "octo/w"}, {"number", 1}, {"baseRefName", "--upload-pack=x"}});
  EXPECT_FALSE(option.ok);
  EXPECT_EQ(option.value, "\"--upload-pack=x\" is not a branch name");
  EXPECT_EQ(github::cache::cache_path("/c", "owner/name"), fs::path("/c/reviews/owner__name"));
}

// The name is checked by a plain scan: a matcher that recursed once per character overflowed
// the stack at about 50 KB and took the whole program down.
TEST(ReviewCache, AMebibyteOfNameIsAnErrorNotACrash) {
  fixture::TempDir cache;
  CacheHost host(cache.path());
  const std::string mebibyte(1 << 20, 'a');
  for (const std::string& repository : {mebibyte, "o/" + mebibyte, mebibyte + "/n", "o/" + mebibyte + "/",
                                        std::string(1 << 19, 'a') + "/" + std::string(1 << 19, '.')}) {
    const auto answer = testhost::call(commands_test::registry(), host, "review_cache",
                                       {{"repository", repository}, {"number", 1}, {"baseRefName", "main"}});
    EXPECT_FALSE(answer.ok) << repository.size();
  }
  EXPECT_TRUE(github::cache::is_repository_name("o-1/n.a_m-e"));
  EXPECT_FALSE(github::cache::is_repository_name("o_1/name"));
}

}  // namespace
