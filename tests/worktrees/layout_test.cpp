#include "worktrees/layout.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/runtime.hpp"
#include "git/repository.hpp"
#include "layout_fixture.hpp"
#include "support/fixture.hpp"
#include "support/hostile_files.hpp"
#include "worktrees/addresses.hpp"
#include "worktrees/checks.hpp"
#include "worktrees/conversion.hpp"
#include "worktrees/journal.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using fixture::quote;
using git::layout::PlannedMove;
using layout_fixture::make_shop;

git::layout::WorktreeLayout plan_of(const fs::path& root, const std::string& trunk = "main") {
  auto layout = runtime::block_on(git::layout::worktree_layout(git::Repository(root), trunk));
  EXPECT_TRUE(layout) << layout.error().display();
  return layout ? *layout : git::layout::WorktreeLayout{};
}

std::string refusal_of(const git::layout::WorktreeLayout& layout) {
  if (layout.conversion) return layout.conversion->refusal.value_or("");
  if (layout.flattening) return layout.flattening->refusal.value_or("");
  return "";
}

TEST(WorktreeFolderName, FollowsTheRule) {
  const struct {
    const char *branch, *repository, *trunk, *expected;
  } cases[]{
      {"main", "shop", "main", "shop"},
      {"feature/login", "shop", "main", "feature-login-shop"},
      {"a/b/c", "shop", "main", "a-b-c-shop"},
      {"Main", "shop", "main", "Main-shop"},
      {"main", "shop", "", "main-shop"},
      {"feature/x", "", "main", "feature-x-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(git::layout::worktree_folder_name(c.branch, c.repository, c.trunk), c.expected) << c.branch;
  }
}

TEST(LayoutPlanParts, StraysCollisionsAndPaths) {
  EXPECT_TRUE(git::layout::is_within("/w/shop/worktrees/a", "/w/shop/worktrees"));
  EXPECT_TRUE(git::layout::is_within("/w/shop/worktrees", "/w/shop/worktrees/"));
  EXPECT_FALSE(git::layout::is_within("/w/shop/worktrees-old/a", "/w/shop/worktrees"));

  const PlannedMove a{"/w/shop", "/w/shop/worktrees/feat-a-shop", "feat-a-shop", "feat/a"};
  const PlannedMove b{"/w/x", "/w/shop/worktrees/feat-a-shop", "feat-a-shop", "feat-a"};
  const PlannedMove c{"/w/y", "/w/shop/worktrees/Feat-A-shop", "Feat-A-shop", "Feat/A"};
  EXPECT_EQ(git::layout::colliding_targets({a, b}, false),
            "feat/a and feat-a would both move to /w/shop/worktrees/feat-a-shop — switch one of them to another "
            "branch first.");
  EXPECT_FALSE(git::layout::colliding_targets({a, c}, false));
  EXPECT_TRUE(git::layout::colliding_targets({a, c}, true));

  EXPECT_EQ(git::layout::parse_ignored("!! build/\0?? new\0R  to\0!! from\0!! .env\0"s),
            (std::vector<std::string>{"build/", ".env"}));
  const auto shape = git::layout::parse_tracked_shape(
      "100644 aa 0\tworktrees/x\0"
      "160000 bb 0\tlib\0"s);
  EXPECT_TRUE(shape.has_submodules);
  EXPECT_TRUE(shape.tracks_worktrees_folder);
  EXPECT_FALSE(git::layout::parse_tracked_shape("100644 aa 0\tworktrees-old\0"s).tracks_worktrees_folder);
  EXPECT_FALSE(git::layout::parse_tracked_shape("100644 aa 0\tsrc/worktrees\0"s).tracks_worktrees_folder);
}

TEST(LayoutPlan, PlainCloneWithStrays) {
  fixture::TempDir dir;
  const fs::path root = make_shop(dir.path());
  fixture::Checkout shop(root);
  shop.git("checkout -q -b feature/login");
  shop.git("branch side");
  shop.git("branch inside");
  shop.git("branch gone");
  shop.git("branch held");
  const std::string detached_head = fixture::trimmed(shop.git("rev-parse HEAD~1"));
  shop.git("worktree add -q --detach " + quote((dir.path() / "elsewhere").string()) + " HEAD~1");
  shop.git("worktree add -q " + quote((dir.path() / "beside").string()) + " side");
  shop.git("worktree add -q worktrees/inside-shop inside");
  shop.git("worktree add -q " + quote((dir.path() / "lost").string()) + " gone");
  fs::remove_all(dir.path() / "lost");

  const auto layout = plan_of(root);
  EXPECT_FALSE(layout.is_enforced);
  EXPECT_EQ(layout.home, (root / "worktrees").string());
  EXPECT_EQ(layout.repository, "shop");
  EXPECT_FALSE(layout.flattening);
  ASSERT_TRUE(layout.conversion);
  const auto& plan = *layout.conversion;
  EXPECT_EQ(plan.main, (PlannedMove{root.string(), (root / "worktrees/feature-login-shop").string(),
                                    "feature-login-shop", "feature/login"}));
  const std::string hash = detached_head.substr(0, 7);
  ASSERT_EQ(plan.strays.size(), 2u) << "one inside the home and one prunable are no strays";
  const bool elsewhere_first = plan.strays[0].from == (dir.path() / "elsewhere").string();
  EXPECT_EQ(
      plan.strays[elsewhere_first ? 0 : 1],
      (PlannedMove{(dir.path() / "elsewhere").string(), (root / "worktrees" / ("detached-" + hash + "-shop")).string(),
                   "detached-" + hash + "-shop", "detached-" + hash}));
  EXPECT_EQ(plan.strays[elsewhere_first ? 1 : 0].name, "side-shop");
  EXPECT_FALSE(plan.refusal) << *plan.refusal;

  nlohmann::ordered_json json = layout;
  const nlohmann::ordered_json main_json{
      {"from", plan.main.from}, {"to", plan.main.to}, {"name", plan.main.name}, {"branch", plan.main.branch}};
  EXPECT_EQ(json["conversion"]["main"].dump(), main_json.dump());
  EXPECT_TRUE(json["flattening"].is_null());

  shop.git("checkout -q main");
  EXPECT_EQ(plan_of(root).conversion->main.to, (root / "worktrees/shop").string());
  shop.git("checkout -q --detach");
  const auto detached = plan_of(root).conversion;
  const std::string own = fixture::trimmed(shop.git("rev-parse HEAD")).substr(0, 7);
  EXPECT_EQ(detached->main.branch, own);
  EXPECT_EQ(detached->main.name, own + "-shop");
  EXPECT_TRUE(detached->strays.empty());
  EXPECT_EQ(detached->refusal, "Check out a branch first — the checkout is named after it.");
}

// Each row builds a clone in the state named and expects the conversion plan's refusal.
// Anything but the journal Velmor writes at its name is no interrupted change: the plan is
// answered at once, and nothing of that size is read.
TEST(LayoutPlan, AnythingButAJournalAtItsNameIsNone) {
  for (const auto& hostile : fixture::kHostileFiles) {
    SCOPED_TRACE(hostile.name);
    fixture::TempDir dir;
    const fs::path root = make_shop(dir.path());
    hostile.plant(root / ".git/velmor-layout-change");
    fixture::reset_memory_peak();
    const std::size_t before = fixture::memory_kib("VmRSS");
    EXPECT_EQ(git::layout::read_journal(root / ".git"), std::nullopt);
    const auto layout = plan_of(root);
    EXPECT_TRUE(layout.conversion);
    EXPECT_LT(fixture::memory_kib("VmHWM"), before + 64 * 1024);
  }
}

TEST(LayoutPlan, ConversionRefusals) {
  const struct {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& parent)> arrange;
    std::string expected;  // {root} and {parent} are replaced
  } cases[]{
      {"a stopped merge wins over the lock and an existing target",
       [](const fs::path& root, const fs::path&) {
         fixture::Checkout shop(root);
         shop.git("checkout -q -b other");
         shop.commit_file("notes.txt", "other\n");
         shop.git("checkout -q main");
         shop.commit_file("notes.txt", "mine\n");
         shop.git("merge -q other", true);
         fixture::write_file(root / ".git/index.lock", "");
         fs::create_directories(root / "worktrees/shop");
       },
       "Finish the merge first — it cannot be carried across."},
      {"the index lock wins over an existing target",
       [](const fs::path& root, const fs::path&) {
         fixture::write_file(root / ".git/index.lock", "");
         fs::create_directories(root / "worktrees/shop");
       },
       "Something else is writing to this repository. Try again in a moment."},
      {"an existing target",
       [](const fs::path& root, const fs::path&) { fs::create_directories(root / "worktrees/shop"); },
       "{root}/worktrees/shop already exists."},
      {"two checkouts landing in one folder",
       [](const fs::path& root, const fs::path& parent) {
         fixture::Checkout shop(root);
         shop.git("checkout -q -b feat/a");
         shop.git("branch feat-a");
         shop.git("worktree add -q " + quote((parent / "other").string()) + " feat-a");
       },
       "feat/a and feat-a would both move to {root}/worktrees/feat-a-shop — switch one of them to another branch "
       "first."},
      {"a locked stray",
       [](const fs::path& root, const fs::path& parent) {
         fixture::Checkout shop(root);
         shop.git("branch side");
         shop.git("worktree add -q " + quote((parent / "other").string()) + " side");
         shop.git("worktree lock --reason 'on a usb disk' " + quote((parent / "other").string()));
       },
       "{parent}/other is locked (on a usb disk) — git will not move or remove a locked worktree. Unlock it "
       "first with git worktree unlock."},
      {"history kept outside the checkout",
       [](const fs::path& root, const fs::path& parent) {
         fs::rename(root / ".git", parent / "history.git");
         fixture::write_file(root / ".git", "gitdir: " + (parent / "history.git").string() + "\n");
         fixture::sh(root, "git config core.worktree " + quote(root.string()));
       },
       "This checkout keeps its history outside its folder, at {parent}/history.git — the layout needs it in a .git "
       "folder inside the checkout."},
      {"a tracked worktrees folder",
       [](const fs::path& root, const fs::path&) { fixture::Checkout(root).commit_file("worktrees/readme", "mine\n"); },
       "This repository tracks a top-level worktrees folder, and the layout keeps its checkouts in a folder of that "
       "name — it cannot be laid out without renaming it."},
      {"a submodule",
       [](const fs::path& root, const fs::path& parent) {
         make_shop(parent, "library");
         fixture::sh(root, "git -c protocol.file.allow=always submodule add -q " +
                               quote((parent / "library").string()) + " lib");
         fixture::sh(root, "git commit -q -m lib");
       },
       "{root} has submodules, whose links to their history would break if it moved — the layout cannot carry it "
       "across."},
  };
  for (const auto& c : cases) {
    fixture::TempDir dir;
    const fs::path root = make_shop(dir.path());
    c.arrange(root, dir.path());
    std::string expected = c.expected;
    for (const auto& [token, value] :
         {std::pair{std::string("{root}"), root.string()}, std::pair{std::string("{parent}"), dir.path().string()}}) {
      for (std::size_t at = expected.find(token); at != std::string::npos; at = expected.find(token)) {
        expected.replace(at, token.size(), value);
      }
    }
    EXPECT_EQ(refusal_of(plan_of(root)), expected) << c.name;
    // Refused before anything moves: every byte under the folder is as it was.
    const auto before = layout_fixture::listing(dir.path());
    auto converted = runtime::block_on(git::layout::convert_worktree_layout(git::Repository(root), "main"));
    ASSERT_FALSE(converted) << c.name;
    EXPECT_EQ(converted.error().display(), "unexpected output from git: " + expected) << c.name;
    EXPECT_EQ(layout_fixture::differences(before, layout_fixture::listing(dir.path())), "") << c.name;
  }
}

// A laid-out repository made by hand: bare .git in the container, checkouts under worktrees/.
fs::path laid_out(const fs::path& parent) {
  const fs::path root = make_shop(parent);
  fixture::Checkout shop(root);
  shop.git("branch fix/x");
  shop.git("worktree add -q worktrees/shop main --force");
  shop.git("worktree add -q worktrees/fix-x-shop fix/x");
  for (const auto& entry : {".gitignore", "readme.md", "src", "notes.txt"}) fs::remove_all(root / entry);
  shop.git("config core.bare true");
  return root;
}

TEST(LayoutPlan, FlatteningKeepsTheWindowsCheckout) {
  fixture::TempDir dir;
  const fs::path root = laid_out(dir.path());
  const fs::path fix = root / "worktrees/fix-x-shop";
  const fs::path trunk = root / "worktrees/shop";

  auto layout = plan_of(fix);
  EXPECT_TRUE(layout.is_enforced);
  EXPECT_FALSE(layout.conversion);
  ASSERT_TRUE(layout.flattening);
  EXPECT_EQ(layout.flattening->from, fix.string());
  EXPECT_EQ(layout.flattening->to, root.string());
  EXPECT_EQ(layout.flattening->branch, "fix/x");
  ASSERT_EQ(layout.flattening->others.size(), 1u);
  EXPECT_EQ(layout.flattening->others[0].path, trunk.string());
  EXPECT_EQ(layout.flattening->others[0].name, "main");
  EXPECT_FALSE(layout.flattening->refusal) << *layout.flattening->refusal;
  // From the container, which is no checkout, the first one git lists stays.
  const auto listed = runtime::block_on(git::worktrees::worktrees(git::Repository(root)));
  ASSERT_TRUE(listed && listed->size() == 3 && (*listed)[0].is_bare);
  EXPECT_EQ(plan_of(root).flattening->from, (*listed)[1].path);

  const struct {
    const char* name;
    std::function<void()> arrange, undo;
    std::string expected;
  } cases[]{
      {"a retired checkout with only an untracked file", [&] { fixture::write_file(trunk / "draft.txt", "x"); },
       [&] { fs::remove(trunk / "draft.txt"); },
       "Commit or stash the work in main first — flattening removes the other worktrees, and its uncommitted changes "
       "would go with it."},
      {"a file in the container", [&] { fixture::write_file(root / "notes.txt", "x"); },
       [&] { fs::remove(root / "notes.txt"); },
       root.string() + "/notes.txt is in the way — the checkout's files would land on it."},
      {"ignored files in a retired checkout",
       [&] {
         fixture::write_file(trunk / ".env", "SECRET=1\n");
         fixture::write_file(trunk / "build/out.o", "o");
       },
       [&] {
         fs::remove(trunk / ".env");
         fs::remove_all(trunk / "build");
       },
       "main holds 2 ignored files (.env, build/) — flattening removes the other worktrees, and git deletes ignored "
       "files with them. Move them out first."},
      {"a locked retired checkout", [&] { fixture::sh(root, "git worktree lock " + quote(trunk.string())); },
       [&] { fixture::sh(root, "git worktree unlock " + quote(trunk.string())); },
       trunk.string() + " is locked — git will not move or remove a locked worktree. Unlock it first with git "
                        "worktree unlock."},
      {"a worktrees entry in the kept checkout", [&] { fs::create_directories(fix / "worktrees"); },
       [&] { fs::remove(fix / "worktrees"); },
       fix.string() + "/worktrees is in the way — the checkouts' folder of that name is still in the container "
                      "while the files come up. Rename it first."},
      // Removing these would leave the commits dangling, with the checkout's reflog gone.
      {"a detached retired checkout with a commit of its own",
       [&] { fixture::sh(trunk, "git checkout -q --detach && git commit -q --allow-empty -m lone"); },
       [&] { fixture::sh(trunk, "git checkout -q main"); },
       "Make a branch for the commits in detached-{head} first — flattening removes that worktree, and no "
       "branch, tag or remote branch holds them."},
      {"a retired checkout in a stopped rebase",
       [&] { fixture::sh(trunk, "GIT_SEQUENCE_EDITOR='sed -i 1s/^pick/edit/' git rebase -q -i HEAD~1"); },
       [&] { fixture::sh(trunk, "git rebase --abort"); },
       "Finish or abort the rebase in detached-{head} first — flattening removes that worktree, and the rebase "
       "would be lost with it."},
      {"a detached kept checkout", [&] { fixture::sh(fix, "git checkout -q --detach"); },
       [&] { fixture::sh(fix, "git checkout -q fix/x"); }, "Check out a branch first — the repository is left on it."},
  };
  for (const auto& c : cases) {
    c.arrange();
    // "{head}" stands for the retired checkout's commit, known only once it is made.
    std::string expected = c.expected;
    if (const auto at = expected.find("{head}"); at != std::string::npos) {
      expected.replace(at, 6, fixture::trimmed(fixture::sh(trunk, "git rev-parse HEAD")).substr(0, 7));
    }
    EXPECT_EQ(refusal_of(plan_of(fix)), expected) << c.name;
    const auto before = layout_fixture::listing(dir.path());
    auto flat = runtime::block_on(git::layout::flatten_worktree_layout(git::Repository(fix), "main"));
    ASSERT_FALSE(flat) << c.name;
    EXPECT_EQ(flat.error().display(), "unexpected output from git: " + expected) << c.name;
    EXPECT_EQ(layout_fixture::differences(before, layout_fixture::listing(dir.path())), "") << c.name;
    c.undo();
  }
  EXPECT_FALSE(plan_of(fix).flattening->refusal);
  // Detached on a commit a branch holds: nothing would be lost.
  fixture::sh(trunk, "git checkout -q --detach main");
  EXPECT_FALSE(plan_of(fix).flattening->refusal);
  fixture::sh(trunk, "git checkout -q main");

  fs::remove_all(fix);
  fs::remove_all(trunk);
  EXPECT_EQ(plan_of(root).flattening->refusal, "There is no checkout to flatten onto.");
}

TEST(LayoutPlan, ErrorsAndMovedCheckouts) {
  fixture::TempDir dir;
  auto refused = runtime::block_on(git::layout::worktree_layout(git::Repository(dir.path()), "main"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("not a git repository"), std::string::npos) << refused.error().display();

  const fs::path root = make_shop(dir.path());
  const auto moved = [](const fs::path& path) { return runtime::block_on(git::layout::moved_checkout(path.string())); };
  EXPECT_FALSE(moved(root)) << "an existing folder did not move";
  EXPECT_FALSE(moved(dir.path() / "vanished")) << "no worktrees ancestor";
  EXPECT_EQ(moved(root / "worktrees/fix-x-shop"), fs::canonical(root).string());
  EXPECT_EQ(moved(root / "worktrees/fix-x-shop/deeper"), fs::canonical(root).string());
  EXPECT_FALSE(moved(dir.path() / "other/worktrees/x")) << "its parent is no folder";
  fs::create_directories(dir.path() / "plain/worktrees");
  EXPECT_FALSE(moved(dir.path() / "plain/worktrees/x")) << "its parent is no repository";
}

TEST(WorktreeAddresses, ParseAndDefaults) {
  const auto urls = git::worktrees::parse_worktree_urls(
      "velmor./w/a.localurl https://a.localhost\n"
      "velmor./w/b.localurl.localurl  x\r\n"
      "velmor..localurl https://nothing\n"
      "velmor./w/c.localurl \n"
      "other./w/d.localurl https://d\n"
      "velmor./w/a.localurl https://later\n");
  EXPECT_EQ(urls, (git::worktrees::UrlMap{{"/w/a", "https://later"}, {"/w/b.localurl", " x"}}));

  const struct {
    const char* path;
    std::optional<std::string> url;
  } cases[]{
      {"/work/shop/worktrees/checkout-flow", "https://checkout-flow.localhost"},
      {"/a/b/feature/", "https://feature.localhost"},
      {"/a/b/.", "https://b.localhost"},
      {"/", std::nullopt},
      {"/a/..", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(git::worktrees::default_url(c.path), c.url) << c.path;
}

TEST(WorktreeAddresses, CreateRemoveAndStore) {
  fixture::TempDir dir;
  const fs::path root = make_shop(dir.path());
  const git::Repository repo(root);
  const auto urls = [&] {
    auto read = runtime::block_on(git::worktrees::worktree_urls(repo));
    EXPECT_TRUE(read);
    return read ? *read : git::worktrees::UrlMap{};
  };
  EXPECT_TRUE(urls().empty());

  ASSERT_TRUE(runtime::block_on(git::worktrees::set_worktree_url(repo, "/w/x", "  https://x.localhost \n")));
  EXPECT_EQ(urls(), (git::worktrees::UrlMap{{"/w/x", "https://x.localhost"}}));
  ASSERT_TRUE(runtime::block_on(git::worktrees::set_worktree_url(repo, "/w/x", " ")));
  ASSERT_TRUE(runtime::block_on(git::worktrees::set_worktree_url(repo, "/w/none", "")));
  ASSERT_TRUE(runtime::block_on(git::worktrees::set_worktree_url(repo, "/w/dash", "--global")));
  EXPECT_EQ(urls(), (git::worktrees::UrlMap{{"/w/dash", "--global"}})) << "a value, never an option";

  const std::string feature = (dir.path() / "wt/feature/").string();
  auto made = runtime::block_on(git::worktrees::create_worktree(repo, feature, "feature", true));
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(urls().at(feature), "https://feature.localhost") << "keyed by the path as given";

  auto twice =
      runtime::block_on(git::worktrees::create_worktree(repo, (dir.path() / "again").string(), "feature", false));
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().display().find("feature"), std::string::npos) << twice.error().display();
  EXPECT_FALSE(urls().contains((dir.path() / "again").string()));
  EXPECT_FALSE(runtime::block_on(git::worktrees::create_worktree(repo, (dir.path() / "opt").string(), "-b", false)));

  fixture::write_file(dir.path() / "wt/feature/new.txt", "work");
  auto kept = runtime::block_on(git::worktrees::remove_worktree(repo, feature, false));
  ASSERT_FALSE(kept);
  EXPECT_TRUE(fs::exists(dir.path() / "wt/feature/new.txt"));
  ASSERT_TRUE(runtime::block_on(git::worktrees::remove_worktree(repo, feature, true)));
  EXPECT_FALSE(fs::exists(dir.path() / "wt/feature"));
  EXPECT_TRUE(urls().contains(feature)) << "removal leaves the address";
  EXPECT_NE(fixture::Checkout(root).git("branch --list feature"), "") << "and the branch";
}

}  // namespace
