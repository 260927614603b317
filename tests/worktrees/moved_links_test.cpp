// What must still hold once a layout change has moved checkouts around: git still knows each
// checkout where it now is, relative addresses in the configuration still lead where they did,
// and the ignored files a removal would delete can be named first. git is the oracle.
#include <gtest/gtest.h>

#include <sstream>

#include "base/runtime.hpp"
#include "git/repository.hpp"
#include "layout_fixture.hpp"
#include "support/fixture.hpp"
#include "worktrees/checks.hpp"
#include "worktrees/conversion.hpp"
#include "worktrees/journal.hpp"
#include "worktrees/relinks.hpp"

namespace {

namespace fs = std::filesystem;
using fixture::quote;
using layout_fixture::make_shop;

std::string git_text(const fs::path& dir, const std::string& args) {
  return fixture::trimmed(fixture::sh(dir, "git " + args));
}

// The folders git lists as checkouts, and those it lists as prunable.
std::string listed_checkouts(const fs::path& dir) {
  std::string out;
  std::istringstream lines(fixture::sh(dir, "git worktree list --porcelain"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("worktree ")) out += line.substr(9) + "\n";
    if (line.starts_with("prunable")) out += "  prunable\n";
  }
  return out;
}

git::layout::LayoutConversion convert(const fs::path& root) {
  auto converted = runtime::block_on(git::layout::convert_worktree_layout(git::Repository(root), "main"));
  EXPECT_TRUE(converted) << converted.error().display();
  return converted ? *converted : git::layout::LayoutConversion{};
}

void flatten(const fs::path& checkout) {
  auto flat = runtime::block_on(git::layout::flatten_worktree_layout(git::Repository(checkout), "main"));
  ASSERT_TRUE(flat) << flat.error().display();
}

TEST(NestedCheckout, MovesIntoTheLayoutKnownToGitAndComesBackOut) {
  fixture::TempDir dir;
  const fs::path root = make_shop(dir.path());
  fixture::sh(root, "git worktree add -q -b side inner");
  fixture::write_file(root / "inner/notes.txt", "edited inside\n");
  fixture::sh(root, "git -C inner add notes.txt");
  fixture::write_file(root / "inner/draft.txt", "untracked inside\n");
  const std::string inner_status = fixture::sh(root / "inner", "git status --porcelain");

  const auto conversion = convert(root);
  ASSERT_EQ(conversion.strays.size(), 1u);
  const fs::path side = root / "worktrees/side-shop";
  EXPECT_EQ(conversion.strays[0].to, side.string());
  EXPECT_EQ(listed_checkouts(root),
            root.string() + "\n" + (root / "worktrees/shop").string() + "\n" + side.string() + "\n");
  EXPECT_EQ(fixture::sh(side, "git status --porcelain"), inner_status);
  EXPECT_EQ(fixture::read_file(side / "draft.txt"), "untracked inside\n");
  EXPECT_FALSE(fs::exists(root / "worktrees/shop/inner")) << "not carried along as plain files";

  // Flattening removes the others, and one inside the checkout that comes up goes before
  // the files do, so nothing of it lands in the clone as a stranger git does not know.
  fixture::sh(side, "git add -A && git commit -q -m side");
  fixture::sh(root / "worktrees/shop", "git worktree add -q -b deep nested");
  flatten(root / "worktrees/shop");
  EXPECT_EQ(listed_checkouts(root), root.string() + "\n");
  EXPECT_FALSE(fs::exists(root / "nested"));
  EXPECT_EQ(git_text(root, "log -1 --format=%s side"), "side");
  EXPECT_EQ(git_text(root, "rev-parse --verify -q deep"), git_text(root, "rev-parse main"));
  EXPECT_EQ(fixture::git_exit(root, {"fsck", "--no-progress"}).code, 0);
}

// A remote `../remote.git` beside the clone, one inside the checkout that moves with it, an
// absolute one and a host: afterwards each leads where it did, and flattening writes back
// exactly what was there.
TEST(RelativeAddresses, LeadWhereTheyDidThereAndBack) {
  fixture::TempDir dir;
  const fs::path root = make_shop(dir.path());
  fixture::sh(dir.path(), "git init -q --bare remote.git && git init -q --bare pushed.git");
  fixture::sh(root, "git init -q --bare vendor/inside.git && echo vendor/ >> .git/info/exclude");
  fixture::sh(root, "git remote add origin ../remote.git && git push -q origin main");
  fixture::sh(root, "git config remote.origin.pushurl ../pushed.git && git push -q origin main");
  fixture::sh(root, "git remote add inside vendor/inside.git && git push -q inside main");
  fixture::sh(root, "git remote add absolute " + quote((dir.path() / "remote.git").string()));
  fixture::sh(root, "git remote add host example.org:shop.git");
  fixture::sh(root, "git config core.hooksPath ../hooks");
  fs::create_directories(dir.path() / "hooks");
  const std::string head = git_text(root, "rev-parse main");
  const std::string before = fixture::sh(root, "git config --local --get-regexp '^(remote|core\\.hooks)'");

  // Every local remote answers with the commit it holds, seen from `checkout`.
  const auto reachable = [&](const fs::path& checkout, const std::string& when) {
    for (const std::string remote : {"origin", "inside", "absolute"}) {
      EXPECT_EQ(git_text(checkout, "ls-remote " + remote + " refs/heads/main").substr(0, head.size()), head)
          << remote << " " << when;
    }
    fixture::sh(checkout, "git commit -q --allow-empty -m more-" + when);
    fixture::sh(checkout, "git push -q origin HEAD:refs/heads/" + when);
    EXPECT_EQ(git_text(dir.path() / "pushed.git", "rev-parse " + when), git_text(checkout, "rev-parse HEAD"))
        << "pushes still go to the push address " << when;
    EXPECT_EQ(fs::canonical(checkout / git_text(checkout, "config core.hooksPath")), fs::canonical(dir.path()) / "hooks")
        << when;
  };

  const fs::path checkout = convert(root).main.to;
  reachable(checkout, "converted");
  EXPECT_EQ(git_text(checkout, "remote get-url origin"), "../../../remote.git");
  EXPECT_EQ(git_text(checkout, "remote get-url inside"), "vendor/inside.git") << "it moved with the checkout";
  EXPECT_EQ(git_text(checkout, "remote get-url host"), "example.org:shop.git");

  flatten(checkout);
  reachable(root, "flattened");
  EXPECT_EQ(fixture::sh(root, "git config --local --get-regexp '^(remote|core\\.hooks)'"), before);
}

TEST(RelativeAddresses, WhichValuesArePathsGitResolvesHere) {
  const struct {
    const char* value;
    bool relative;
  } cases[]{{"../remote.git", true},     {"remote.git", true},          {"./a:b", true},
            {"/srv/remote.git", false},  {"~/remote.git", false},       {"host:remote.git", false},
            {"ssh://host/r.git", false}, {"file:///srv/r.git", false},  {"", false}};
  for (const auto& c : cases) EXPECT_EQ(git::layout::is_relative_local_path(c.value), c.relative) << c.value;

  const auto relinks = git::layout::relinks_for({{"remote.a.url", "../r.git"},
                                                 {"remote.a.url", "../r.git"},
                                                 {"remote.b.url", "sub/r.git"},
                                                 {"remote.c.url", ".git/r.git"},
                                                 {"remote.d.url", "."}},
                                                "/w/shop", "/w/shop/worktrees/shop");
  const std::vector<git::layout::Relink> expected{{"remote.a.url", "../r.git", "../../../r.git"},
                                                  {"remote.c.url", ".git/r.git", "../../.git/r.git"},
                                                  {"remote.d.url", ".", "../.."}};
  EXPECT_EQ(relinks, expected);
}

// The relinks travel in the change's journal; one written before they did still reads.
TEST(RelativeAddresses, KeptInTheJournal) {
  git::layout::Flattening plan{"/w/shop/worktrees/shop", "/w/shop", "main", {{"/w/shop/worktrees/x", "x"}}, {}};
  git::layout::ChangeJournal journal{plan, {"/tmp/p.patch", ""}, true, {{"remote.o.url", "../../../r", "../r"}}};
  EXPECT_EQ(git::layout::decode_journal(git::layout::encode_journal(journal)), journal);
  journal.relinks.clear();
  std::string without = git::layout::encode_journal(journal);
  ASSERT_TRUE(without.ends_with("1\n0"));
  without.resize(without.size() - 3);
  EXPECT_EQ(git::layout::decode_journal(without), journal);
  EXPECT_EQ(git::layout::decode_journal(without + "1\n5"), std::nullopt);
}

TEST(IgnoredFiles, CountsEveryFileRemovalDeletes) {
  fixture::TempDir dir;
  const fs::path root = make_shop(dir.path());
  fixture::sh(root, "git worktree add -q -b side ../side");
  const fs::path side = dir.path() / "side";
  const git::Repository repo(side);
  EXPECT_EQ(runtime::block_on(git::layout::ignored_files(repo)), (git::layout::IgnoredFiles{0, {}}));
  for (const std::string name : {".env", "build/a.o", "build/b.o", "build/deep/c.o", "build/deep/d.o", "build/e.o"}) {
    fixture::write_file(side / name, "x");
  }
  fixture::write_file(side / "draft.txt", "untracked, not ignored");
  const auto ignored = runtime::block_on(git::layout::ignored_files(repo));
  ASSERT_TRUE(ignored);
  EXPECT_EQ(ignored->count, 6u);
  EXPECT_EQ(ignored->first, (std::vector<std::string>{".env", "build/a.o", "build/b.o", "build/deep/c.o",
                                                      "build/deep/d.o"}));

  // What is named is what goes: git removes a worktree holding only ignored files unforced.
  fs::remove(side / "draft.txt");
  EXPECT_EQ(fixture::git_exit(root, {"worktree", "remove", side.string()}).code, 0);
  EXPECT_FALSE(fs::exists(side / ".env"));
}

}  // namespace
