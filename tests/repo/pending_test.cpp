#include "repo/commands.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "support/diverged.hpp"
#include "support/fixture.hpp"
#include "base/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using commands::PendingWork;
using commands::RepositoryOwner;
using forge::Forge;

TEST(PendingWork, AnswersInOrderLeavingCleanOnesOut) {
  fixture::Repo clean;
  clean.commit_file("a.txt", "1\n");
  fixture::Repo dirty;
  dirty.commit_file("a.txt", "1\n");
  dirty.write("a.txt", "2\n");
  dirty.write("b.txt", "new");
  dirty.write("folder/one", "x");
  dirty.write("folder/two", "x");  // one entry for the untracked folder
  const fixture::Repo conflicted(fixture::conflicted());  // f.txt and g.txt
  fixture::TempDir dir;
  const std::string missing = (dir.path() / "moved-away").string();
  const std::string file = (dir.path() / "a-file").string();
  fixture::write_file(file, "x");
  const std::string plain = dir.path().string();  // exists, not a repository

  const auto answer = runtime::block_on(commands::pending_work(
      {clean.root().string(), missing, dirty.root().string(), plain, conflicted.root().string(), file, missing}));
  EXPECT_EQ(answer, (std::vector<PendingWork>{
                        {missing, false, 0, false, true},
                        {dirty.root().string(), true, 3, false, false},
                        {conflicted.root().string(), true, 2, true, false},
                        {file, false, 0, false, true},
                        {missing, false, 0, false, true},
                    }));
  EXPECT_EQ(nlohmann::ordered_json(answer[1]).dump(),
            R"({"root":")" + dirty.root().string() +
                R"(","hasChanges":true,"changedFiles":3,"hasConflicts":false,"isMissing":false})");
  EXPECT_TRUE(runtime::block_on(commands::pending_work({})).empty());
}

// Lowers this process's soft limit on open descriptors for as long as it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    rlimit lowered = before_;
    lowered.rlim_cur = std::min(soft, before_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit before_{};
};

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// More roots at once than the process has descriptors must not run it out of them: every
// root is answered, none dropped as though it were clean. The limit is lowered so that
// starting every root together would exhaust it (each child holds at least two), whatever
// the machine's own limit, while the roots read a few at a time stay well inside it.
TEST(PendingWork, MoreRootsThanDescriptorsLoseNothing) {
  fixture::Repo dirty;
  dirty.write("a.txt", "x");
  ASSERT_EQ(runtime::block_on(commands::pending_work({dirty.root().string()})).size(), 1u);  // runtime started
  const std::size_t limit = open_descriptors() + commands::concurrent_roots * 8 + 16;
  const std::vector<std::string> roots(limit, dirty.root().string());
  std::vector<PendingWork> answer;
  std::vector<RepositoryOwner> owners;
  {
    DescriptorLimit lowered(limit);
    answer = runtime::block_on(commands::pending_work(roots));
    owners = runtime::block_on(commands::repository_owners(roots));
  }
  ASSERT_EQ(answer.size(), limit);
  for (const auto& entry : answer) EXPECT_EQ(entry.changed_files, 1u);
  EXPECT_EQ(owners.size(), limit);
}

TEST(RepositoryOwners, FromTheOriginFetchAddress) {
  const struct {
    const char* url;
    std::optional<std::string> owner;
    Forge forge;
  } cases[]{
      {"https://github.com/owner/name.git", "owner", Forge::GitHub},
      {"git@github.com:owner/name.git", "owner", Forge::GitHub},
      {"https://gitlab.example.com/group/sub/name", "group/sub", Forge::GitLab},
      {"https://Example.COM/name.git", "example.com", Forge::Unknown},
      {"https://x-access-token:SECRET@github.com/owner/name", "owner", Forge::GitHub},
      {"https://SECRET@Example.com/name", "example.com", Forge::Unknown},
      // Malformed and scp-like addresses with a login and token: never part of an owner.
      {"https://al/ice:SECRET@github.com/owner/name", "owner", Forge::GitHub},
      {"al/ice:SECRET@example.com", std::nullopt, Forge::Unknown},
      {"alice:SECRET@github.com:owner/name.git", "owner", Forge::GitHub},
      {"/srv/git/name", std::nullopt, Forge::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commands::owner_from_url("r", c.url), (RepositoryOwner{"r", c.owner, c.forge})) << c.url;
  }
}

TEST(RepositoryOwners, ReadsEachRootsOrigin) {
  fixture::Repo with_origin;
  with_origin.git("remote add upstream https://gitlab.com/up/stream.git");
  with_origin.git("remote add origin https://user:SECRET@github.com/acme/tool.git");
  with_origin.git("remote set-url --push origin git@github.com:elsewhere/tool.git");
  fixture::Repo upstream_only;
  upstream_only.git("remote add upstream https://github.com/acme/tool.git");
  fixture::Repo local_clone;
  local_clone.git("remote add origin " + fixture::quote(upstream_only.root().string()));
  fixture::TempDir dir;
  const std::string missing = (dir.path() / "gone").string();

  const auto owners = runtime::block_on(commands::repository_owners(
      {with_origin.root().string(), upstream_only.root().string(), local_clone.root().string(), missing}));
  EXPECT_EQ(owners, (std::vector<RepositoryOwner>{
                        {with_origin.root().string(), "acme", Forge::GitHub},
                        {upstream_only.root().string(), std::nullopt, Forge::Unknown},
                        {local_clone.root().string(), std::nullopt, Forge::Unknown},
                        {missing, std::nullopt, Forge::Unknown},
                    }));
  const std::string json = nlohmann::ordered_json(owners).dump();
  EXPECT_EQ(json.find("SECRET"), std::string::npos);
  EXPECT_NE(json.find(R"("owner":"acme","forge":"gitHub")"), std::string::npos);
}

}  // namespace
