#include "worktrees/conversion.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "base/runtime.hpp"
#include "git/repository.hpp"
#include "layout_fixture.hpp"
#include "support/fixture.hpp"
#include "support/programs.hpp"
#include "worktrees/addresses.hpp"
#include "worktrees/carry.hpp"
#include "worktrees/list.hpp"

namespace {

namespace fs = std::filesystem;
using fixture::quote;
using layout_fixture::listing;
using layout_fixture::make_shop;

using Listing = std::map<std::string, std::string>;

// The checkout's own files: everything but its .git.
Listing files_of(const fs::path& checkout, const std::set<std::string>& leave = {".git"}) {
  Listing out;
  for (auto& [key, value] : listing(checkout)) {
    const std::string top = key.substr(0, key.find('/'));
    if (!leave.contains(top)) out.emplace(key, value);
  }
  return out;
}

// What a checkout holds: its files and its index entries.
struct Checkout {
  Listing files;
  std::string index;
  bool operator==(const Checkout&) const = default;
};
Checkout checkout_at(const fs::path& path) { return {files_of(path), fixture::sh(path, "git ls-files --stage")}; }

// What the repository holds beyond its checkouts.
std::string history_of(const fs::path& dir) {
  return fixture::sh(dir, "git for-each-ref --format='%(refname) %(objectname)'") +
         fixture::sh(dir, "git stash list --format=%H") + fixture::sh(dir, "git config user.custom") +
         fixture::read_file(
             fixture::trimmed(fixture::sh(dir, "git rev-parse --path-format=absolute --git-common-dir")) +
             "/hooks/pre-commit");
}

std::string url_of(const fs::path& dir, const std::string& path) {
  auto urls = runtime::block_on(git::worktrees::worktree_urls(git::Repository(dir)));
  if (!urls || !urls->contains(path)) return "";
  return urls->at(path);
}

// Work of every kind in the main checkout of a clone, and in a linked worktree beside it.
struct Busy {
  fs::path root;
  fs::path stray;
};
Busy busy_clone(const fs::path& parent) {
  const fs::path root = make_shop(parent);
  fixture::Checkout shop(root);
  fs::create_symlink("notes.txt", root / "latest");
  shop.git("add latest");
  shop.git("commit -q -m link");
  shop.write("notes.txt", "stashed\n");
  shop.git("stash -q");
  fixture::write_file(root / ".git/hooks/pre-commit", "#!/bin/sh\nexit 0\n");
  shop.git("config user.custom kept");

  shop.write("notes.txt", "staged\n");
  shop.git("add notes.txt");
  shop.write("notes.txt", "unstaged on top\n");
  shop.write("logo.bin", std::string("\x89PNG\0\x01\x02\xff", 8));
  shop.git("add logo.bin");
  shop.git("rm -q --cached readme.md");
  fs::remove(root / "src/lib/util.c");
  shop.git("update-index --chmod=+x src/app.c");
  shop.write("drafts/idea one ü.txt", "untracked\n");
  shop.write(".env", "SECRET=1\n");
  shop.write("build/out.o", "object");
  shop.write(".DS_Store", "finder");

  // A remote beside the clone, by a relative address that must still lead there.
  fixture::sh(parent, "git init -q --bare remote.git");
  shop.git("remote add origin ../remote.git");
  shop.git("push -q origin main");

  shop.git("branch feature/x");
  const fs::path stray = parent / "elsewhere";
  shop.git("worktree add -q " + quote(stray.string()) + " feature/x");
  fixture::Checkout side(stray);
  side.write("src/app.c", "int main(void) { return 1; }\n");
  side.git("add src/app.c");
  side.write("scratch.txt", "untracked\n");
  side.write(".env", "SIDE=1\n");

  const git::Repository repo(root);
  EXPECT_TRUE(runtime::block_on(git::worktrees::set_worktree_url(repo, root.string(), "https://shop.localhost")));
  EXPECT_TRUE(runtime::block_on(git::worktrees::set_worktree_url(repo, stray.string(), "https://side.localhost")));
  return {root, stray};
}

TEST(Conversion, CarriesEveryKindOfWorkThereAndBack) {
  fixture::TempDir dir;
  const Busy clone = busy_clone(dir.path());
  const Checkout main_before = checkout_at(clone.root);
  const Checkout stray_before = checkout_at(clone.stray);
  const std::string history = history_of(clone.root);

  auto converted = runtime::block_on(git::layout::convert_worktree_layout(git::Repository(clone.root), "main"));
  ASSERT_TRUE(converted) << converted.error().display();
  const fs::path main_to = converted->main.to;
  ASSERT_EQ(converted->strays.size(), 1u);
  const fs::path stray_to = converted->strays[0].to;
  EXPECT_EQ(main_to, clone.root / "worktrees/shop");
  EXPECT_EQ(stray_to, clone.root / "worktrees/feature-x-shop");

  EXPECT_EQ(checkout_at(main_to), main_before);
  EXPECT_EQ(checkout_at(stray_to), stray_before);
  EXPECT_FALSE(fs::exists(clone.stray));
  for (const auto& [key, value] : files_of(clone.root)) {
    EXPECT_TRUE(key.starts_with("worktrees")) << key << ": the container holds .git and worktrees only";
  }
  EXPECT_EQ(fixture::trimmed(fixture::sh(clone.root, "git rev-parse --is-bare-repository")), "true");
  EXPECT_EQ(history_of(main_to), history);
  EXPECT_EQ(url_of(main_to, main_to.string()), "https://shop.localhost");
  EXPECT_EQ(url_of(main_to, stray_to.string()), "https://side.localhost");
  EXPECT_EQ(url_of(main_to, clone.root.string()), "");
  EXPECT_EQ(url_of(main_to, clone.stray.string()), "");
  auto again = runtime::block_on(git::layout::convert_worktree_layout(git::Repository(main_to), "main"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "unexpected output from git: the repository is already laid out for worktrees");

  // Flattening removes the other checkout, so it is refused while that one holds anything
  // git would delete, and each refusal leaves every byte as it was.
  const auto refused_flat = [&](const std::string& sentence) {
    const Listing before = listing(dir.path());
    auto flat = runtime::block_on(git::layout::flatten_worktree_layout(git::Repository(main_to), "main"));
    ASSERT_FALSE(flat);
    EXPECT_EQ(flat.error().display(), "unexpected output from git: " + sentence);
    EXPECT_EQ(layout_fixture::differences(before, listing(dir.path())), "");
  };
  refused_flat(
      "Commit or stash the work in feature/x first — flattening removes the other worktrees, and its "
      "uncommitted changes would go with it.");
  fixture::sh(stray_to, "git add -A");
  fixture::sh(stray_to, "git commit -q -m side");
  refused_flat(
      "feature/x holds 1 ignored file (.env) — flattening removes the other worktrees, and git deletes "
      "ignored files with them. Move them out first.");
  fs::remove(stray_to / ".env");
  fixture::write_file(clone.root / ".DS_Store", "the container's own");  // the checkout's replaces it

  auto flat = runtime::block_on(git::layout::flatten_worktree_layout(git::Repository(main_to), "main"));
  ASSERT_TRUE(flat) << flat.error().display();
  EXPECT_EQ(flat->from, main_to.string());
  EXPECT_EQ(flat->to, clone.root.string());
  EXPECT_EQ(checkout_at(clone.root), main_before) << "the same files and the same index as before conversion";
  EXPECT_FALSE(fs::exists(clone.root / "worktrees"));
  EXPECT_EQ(fixture::trimmed(fixture::sh(clone.root, "git rev-parse --is-bare-repository")), "false");
  EXPECT_EQ(fixture::trimmed(fixture::sh(clone.root, "git symbolic-ref HEAD")), "refs/heads/main");
  EXPECT_EQ(fixture::trimmed(fixture::sh(clone.root, "git worktree list --porcelain")).find("feature-x"),
            std::string::npos);
  EXPECT_EQ(fixture::trimmed(fixture::sh(clone.root, "git log -1 --format=%s feature/x")), "side")
      << "the branch stays";
  EXPECT_EQ(url_of(clone.root, clone.root.string()), "https://shop.localhost");
  EXPECT_EQ(url_of(clone.root, stray_to.string()), "");
  EXPECT_EQ(url_of(clone.root, main_to.string()), "");

  // A window left on either vanished checkout finds the clone again.
  const std::string clone_text = fs::canonical(clone.root).string();
  EXPECT_EQ(runtime::block_on(git::layout::moved_checkout(main_to.string())), clone_text);
  EXPECT_EQ(runtime::block_on(git::layout::moved_checkout(stray_to.string())), clone_text);

  auto nothing = runtime::block_on(git::layout::flatten_worktree_layout(git::Repository(clone.root), "main"));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().display(),
            "unexpected output from git: the repository is not laid out for worktrees, so there is nothing to flatten");
}

// Anyone who has used sparse checkouts has extensions.worktreeConfig, which keeps core.bare
// where git does not look from a linked checkout. A conflicted stash pop is carried too.
TEST(Conversion, PerWorktreeConfigurationAndConflictsThereAndBack) {
  fixture::TempDir dir;
  const fs::path root = make_shop(dir.path());
  fixture::Checkout shop(root);
  shop.git("config extensions.worktreeConfig true");
  shop.git("branch fix/x");
  shop.write("notes.txt", "stashed\n");
  shop.git("stash -q");
  shop.commit_file("notes.txt", "committed\n", "clash");
  shop.write("readme.md", "staged\n");
  shop.git("add readme.md");
  fixture::git_exit(root, {"stash", "pop", "-q"});
  ASSERT_EQ(fixture::sh(root, "git status --porcelain --untracked-files=no"), "UU notes.txt\nM  readme.md\n");
  const Checkout before = checkout_at(root);

  auto converted = runtime::block_on(git::layout::convert_worktree_layout(git::Repository(root), "main"));
  ASSERT_TRUE(converted) << converted.error().display();
  const fs::path main_to = converted->main.to;
  EXPECT_EQ(checkout_at(main_to), before) << "the unresolved entries stay unresolved";
  fixture::sh(main_to, "git worktree add -q ../fix-x-shop fix/x");

  // Asked from a checkout, the container is the bare repository, not a checkout on main.
  const auto listed = runtime::block_on(git::worktrees::worktrees(git::Repository(main_to)));
  ASSERT_TRUE(listed && !listed->empty());
  EXPECT_TRUE(listed->front().is_bare);
  const auto layout = runtime::block_on(git::layout::worktree_layout(git::Repository(main_to), "main"));
  ASSERT_TRUE(layout && layout->flattening);
  ASSERT_EQ(layout->flattening->others.size(), 1u);
  EXPECT_EQ(layout->flattening->others[0].name, "fix/x");
  EXPECT_FALSE(layout->flattening->refusal) << *layout->flattening->refusal;

  auto flat = runtime::block_on(git::layout::flatten_worktree_layout(git::Repository(main_to), "main"));
  ASSERT_TRUE(flat) << flat.error().display();
  EXPECT_EQ(checkout_at(root), before);
  EXPECT_EQ(fixture::trimmed(fixture::sh(root, "git rev-parse --is-bare-repository")), "false");
  EXPECT_EQ(fixture::git_exit(root, {"fsck", "--no-progress"}).code, 0);
}

// Makes a folder immutable so that renaming it fails, and undoes that when it goes.
class Unmovable {
 public:
  explicit Unmovable(fs::path folder) : folder_(std::move(folder)) {
    made_ =
        fixture::sh(folder_.parent_path(), "chattr +i " + quote(folder_.string()) + " && echo made", true) == "made\n";
  }
  ~Unmovable() {
    if (made_) fixture::sh(folder_.parent_path(), "chattr -i " + quote(folder_.string()), true);
  }
  bool made() const { return made_; }

 private:
  fs::path folder_;
  bool made_ = false;
};

// Every file of `expected` is still somewhere, with its bytes, in one of the folders.
void everything_somewhere(const Listing& expected, const std::vector<fs::path>& folders) {
  Listing found;
  for (const fs::path& folder : folders) {
    for (auto& [key, value] : files_of(folder, {".git", "worktrees"})) found.emplace(key, value);
  }
  for (const auto& [key, value] : expected) {
    auto at = found.find(key);
    EXPECT_TRUE(at != found.end() && at->second == value) << key << " is lost";
  }
}

std::vector<fs::path> staged_patches() {
  std::vector<fs::path> out;
  const std::string prefix = "velmor-staged-" + std::to_string(::getpid()) + "-";
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
  }
  return out;
}

TEST(Conversion, StopsAtAFileThatCannotMoveWithNothingLost) {
  fixture::TempDir dir;
  const fs::path root = make_shop(dir.path());
  fixture::Checkout shop(root);
  shop.write("zz-held/inside.txt", "held\n");
  shop.write("notes.txt", "staged\n");
  shop.git("add notes.txt");
  const Listing before = files_of(root);
  Unmovable held(root / "zz-held");
  if (!held.made()) GTEST_SKIP() << "chattr is not available here";
  for (const auto& patch : staged_patches()) fs::remove(patch);

  auto converted = runtime::block_on(git::layout::convert_worktree_layout(git::Repository(root), "main"));
  ASSERT_FALSE(converted);
  EXPECT_NE(converted.error().display().find("could not move " + (root / "zz-held").string()), std::string::npos)
      << converted.error().display();
  everything_somewhere(before, {root, root / "worktrees/shop"});
  const auto patches = staged_patches();
  ASSERT_EQ(patches.size(), 1u) << "the staged work stays in its patch";
  EXPECT_NE(fixture::read_file(patches[0]).find("+staged"), std::string::npos);
  fs::remove(patches[0]);
}

TEST(Flattening, StopsAtAFileThatCannotMoveWithNothingLost) {
  fixture::TempDir dir;
  const fs::path root = make_shop(dir.path());
  fixture::Checkout(root).write("zz-held/inside.txt", "held\n");
  auto converted = runtime::block_on(git::layout::convert_worktree_layout(git::Repository(root), "main"));
  ASSERT_TRUE(converted) << converted.error().display();
  const fs::path checkout = converted->main.to;
  const Listing before = files_of(checkout);
  Unmovable held(checkout / "zz-held");
  if (!held.made()) GTEST_SKIP() << "chattr is not available here";

  auto flat = runtime::block_on(git::layout::flatten_worktree_layout(git::Repository(checkout), "main"));
  ASSERT_FALSE(flat);
  EXPECT_NE(flat.error().display().find("could not move"), std::string::npos) << flat.error().display();
  everything_somewhere(before, {root, checkout});
}

TEST(SetBare, KeepsPerWorktreeConfigurationApart) {
  for (const bool per_worktree : {false, true}) {
    fixture::TempDir dir;
    const fs::path root = make_shop(dir.path());
    if (per_worktree) fixture::sh(root, "git config extensions.worktreeConfig true");
    ASSERT_TRUE(runtime::block_on(git::layout::set_bare(root, root / ".git", true)));
    EXPECT_EQ(fixture::trimmed(fixture::sh(root, "git rev-parse --is-bare-repository")), "true");
    const auto shared = fixture::git_exit(root, {"config", "--file", ".git/config", "core.bare"});
    if (per_worktree) {
      EXPECT_NE(shared.code, 0) << "core.bare left the shared configuration";
      EXPECT_EQ(
          fixture::trimmed(fixture::read_file(root / ".git/config.worktree")).find("bare = true") != std::string::npos,
          true);
    } else {
      EXPECT_EQ(fixture::trimmed(shared.out), "true");
    }
    ASSERT_TRUE(runtime::block_on(git::layout::set_bare(root, root / ".git", false)));
    EXPECT_EQ(fixture::trimmed(fixture::sh(root, "git rev-parse --is-bare-repository")), "false");
  }
}

// A `git` first on the search path that, on its n-th run, kills the process that started
// it before running anything: an interruption between two steps of a layout change. With a
// `half` way of removing, an n-th run that is a `git worktree remove` first deletes that
// much of the checkout, as git itself does before it is killed half-way through; with
// `moved`, a `git worktree move` renames the folder and is killed before it records that.
class KillingGit {
 public:
  KillingGit() {
    const std::string real = fixture::trimmed(fixture::sh(dir_.path(), "command -v git"));
    fixture::write_file(dir_.path() / "git",
                        "#!/bin/sh\n"
                        "n=$(( $(cat \"$KILL_COUNTER\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$KILL_COUNTER\"\n"
                        "echo \"$n $*\" >> \"$KILL_COUNTER.log\"\n"
                        "if [ \"$n\" = \"$KILL_AT\" ]; then\n"
                        "  for last; do :; done\n"
                        "  case \"$KILL_HALF $*\" in\n"
                        "    files\\ *worktree\\ remove*) (cd \"$last\" && ls -A | grep -vx .git | sort | head -n 3 |"
                        " xargs -r -d '\\n' rm -rf --) ;;\n"
                        "    link\\ *worktree\\ remove*) (cd \"$last\" && rm -f .git && ls -A | sort | head -n 3 |"
                        " xargs -r -d '\\n' rm -rf --) ;;\n"
                        "    empty\\ *worktree\\ remove*) (cd \"$last\" && ls -A | xargs -r -d '\\n' rm -rf --) ;;\n"
                        "    gone\\ *worktree\\ remove*) rm -rf \"$last\" ;;\n"
                        "    moved\\ *worktree\\ move*) eval \"first=\\${$(($# - 1))}\"; mv \"$first\" \"$last\" ;;\n"
                        "  esac\n"
                        "  kill -9 $PPID; exit 1\n"
                        "fi\n"
                        "exec " + real + " \"$@\"\n");
    fs::permissions(dir_.path() / "git", fs::perms::owner_all);
  }
  // Runs the change with the n-th git run killing it (none when n is 0), the checkout of a
  // `git worktree remove` half removed as `half` says; answers whether it was killed.
  bool run(const std::string& change, const fs::path& root, int n, const std::string& half = "") const {
    const fs::path counter = dir_.path() / "count";
    fs::remove(counter);
    fs::remove(log_path());
    const std::string said = fixture::sh(
        root.parent_path(),
        "PATH=" + quote(dir_.path().string()) + ":\"$PATH\" KILL_AT=" + std::to_string(n) +
            " KILL_HALF=" + quote(half) + " KILL_COUNTER=" + quote(counter.string()) + " " + programs::layout_change_tool() + " " +
            change + " " + quote(root.string()) + " main",
        true);
    return said != "done\n";
  }
  // The numbers of the runs of the last change whose arguments held `what`.
  std::vector<int> runs_of(const std::string& what) const {
    std::vector<int> out;
    std::istringstream lines(fixture::read_file(log_path()));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(what) != std::string::npos) out.push_back(std::stoi(line));
    }
    return out;
  }

 private:
  fs::path log_path() const { return dir_.path() / "count.log"; }
  fixture::TempDir dir_;
};

// The relative remote address of `busy_clone` is `expected` and still leads to the remote.
void remote_reachable(const fs::path& checkout, const std::string& expected, const std::string& at) {
  EXPECT_EQ(fixture::trimmed(fixture::sh(checkout, "git remote get-url origin")), expected) << at;
  EXPECT_EQ(fixture::git_exit(checkout, {"ls-remote", "--exit-code", "origin", "refs/heads/main"}).code, 0) << at;
}

// Run again, the change finishes: nothing lost, git's store sound.
std::string finish(const std::string& change, const fs::path& root) {
  return fixture::sh(root.parent_path(), std::string(programs::layout_change_tool()) + " " + change + " " + quote(root.string()) +
                                             " main", true);
}

// Wherever files are, git can tell what they are.
void status_works_where_files_are(const std::vector<fs::path>& folders, int n) {
  for (const fs::path& folder : folders) {
    if (!fs::exists(folder) || files_of(folder, {".git", "worktrees"}).empty()) continue;
    EXPECT_EQ(fixture::git_exit(folder, {"status", "--porcelain"}).code, 0) << "after run " << n << " in " << folder;
  }
}

// The repositories of one case, made once and put back as they were before each run: a
// copy at the same path, since git keeps absolute paths between checkouts.
class Pristine {
 public:
  explicit Pristine(fs::path folder) : folder_(std::move(folder)) {
    fixture::sh(folder_.parent_path(), "cp -a " + quote(folder_.string()) + " " + quote(kept().string()));
  }
  void restore() const {
    fixture::sh(folder_.parent_path(), "rm -rf " + quote(folder_.string()) + " && cp -a " + quote(kept().string()) +
                                           " " + quote(folder_.string()));
  }

 private:
  fs::path kept() const { return folder_.string() + "-pristine"; }
  fs::path folder_;
};

// Killed before any of its git runs, or with a worktree's folder renamed by git but not yet
// recorded, conversion run again finishes: nothing lost, every checkout known to git. The
// kill points are dealt to two tests that CTest runs side by side.
constexpr int kConversionShards = 2;
class ConversionKilled : public testing::TestWithParam<int> {};

TEST_P(ConversionKilled, FinishesWhenRunAgain) {
  KillingGit killing;
  fixture::TempDir dir;
  const fs::path parent = dir.path() / "w";
  fs::create_directories(parent);
  const Busy clone = busy_clone(parent);
  const Checkout main_before = checkout_at(clone.root);
  const Checkout stray_before = checkout_at(clone.stray);
  const std::string history = history_of(clone.root);
  const fs::path main_to = clone.root / "worktrees/shop";
  const Pristine pristine(parent);
  ASSERT_FALSE(killing.run("convert", clone.root, 0));
  const std::vector<int> moves = killing.runs_of(" worktree move ");
  ASSERT_EQ(moves.size(), 1u);

  const auto check = [&](int n, const std::string& half) {
    const std::string at = "after run " + std::to_string(n) + " " + half;
    status_works_where_files_are({clone.root, main_to}, n);
    ASSERT_EQ(finish("convert", clone.root), "done\n") << at;
    EXPECT_EQ(checkout_at(main_to), main_before) << at;
    EXPECT_EQ(checkout_at(clone.root / "worktrees/feature-x-shop"), stray_before) << at;
    EXPECT_EQ(history_of(main_to), history) << at;
    EXPECT_EQ(fixture::trimmed(fixture::sh(clone.root, "git rev-parse --is-bare-repository")), "true") << at;
    EXPECT_EQ(fixture::sh(clone.root, "git worktree list --porcelain").find("prunable"), std::string::npos) << at;
    EXPECT_EQ(url_of(main_to, main_to.string()), "https://shop.localhost") << at;
    remote_reachable(main_to, "../../../remote.git", at);
    EXPECT_EQ(fixture::git_exit(clone.root, {"fsck", "--no-progress"}).code, 0) << at;
  };
  for (int n = 1 + GetParam();; n += kConversionShards) {
    ASSERT_LT(n, 80) << "the conversion never got to its end";
    pristine.restore();
    if (!killing.run("convert", clone.root, n)) break;
    check(n, "");
  }
  if (GetParam() != 0) return;
  pristine.restore();
  ASSERT_TRUE(killing.run("convert", clone.root, moves[0], "moved"));
  check(moves[0], "moved");
}

INSTANTIATE_TEST_SUITE_P(Interrupted, ConversionKilled, testing::Range(0, kConversionShards));

// A laid-out repository with work of every kind in its kept checkout and two clean
// checkouts beside it for flattening to remove.
struct Laid {
  fs::path root;
  fs::path kept;
};
Laid busy_layout(const fs::path& parent) {
  const Busy clone = busy_clone(parent);
  EXPECT_TRUE(runtime::block_on(git::layout::convert_worktree_layout(git::Repository(clone.root), "main")));
  const fs::path kept = clone.root / "worktrees/shop";
  fixture::sh(clone.root / "worktrees/feature-x-shop", "git add -A && git commit -q -m side && rm .env");
  fixture::sh(kept, "git worktree add -q -b fix/y ../fix-y-shop");
  return {clone.root, kept};
}

// Killed before any of its git runs, or with a checkout half removed, flattening run again
// finishes: nothing lost, git's store sound, no checkout left over.
// A flattening of a busy layout, run once to its end to count its git runs, and what running
// it again after a kill must find.
struct KilledFlattening {
  static fs::path made(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
  }

  KillingGit killing;
  fixture::TempDir dir;
  fs::path parent = made(dir.path() / "w");
  Laid laid = busy_layout(parent);
  Checkout before = checkout_at(laid.kept);
  std::string history = history_of(laid.kept);
  Pristine pristine{parent};

  void check(int n, const std::string& half) const {
    const std::string at = "after run " + std::to_string(n) + " " + half;
    status_works_where_files_are({laid.kept, laid.root}, n);
    // The window follows its checkout to the container once the checkout has gone.
    ASSERT_EQ(finish("flatten", fs::exists(laid.kept) ? laid.kept : laid.root), "done\n") << at;
    EXPECT_EQ(checkout_at(laid.root), before) << at;
    EXPECT_EQ(history_of(laid.root), history) << at;
    EXPECT_FALSE(fs::exists(laid.root / "worktrees")) << at;
    EXPECT_EQ(fixture::trimmed(fixture::sh(laid.root, "git symbolic-ref HEAD")), "refs/heads/main") << at;
    EXPECT_EQ(fixture::trimmed(fixture::sh(laid.root, "git worktree list --porcelain | grep -c '^worktree '")), "1")
        << at;
    EXPECT_EQ(fixture::trimmed(fixture::sh(laid.root, "git rev-parse fix/y feature/x >/dev/null && echo kept")), "kept")
        << at;
    EXPECT_EQ(url_of(laid.root, laid.root.string()), "https://shop.localhost") << at;
    remote_reachable(laid.root, "../remote.git", at);
    EXPECT_EQ(fixture::git_exit(laid.root, {"fsck", "--no-progress"}).code, 0) << at;
  }
};

// Every git run of the flattening is a kill point; the points are dealt to four tests that
// CTest runs side by side, so that each keeps far within a test's time on a loaded machine.
constexpr int kKillShards = 4;
class FlatteningKilledBeforeEachGitRun : public testing::TestWithParam<int> {};

TEST_P(FlatteningKilledBeforeEachGitRun, FinishesWhenRunAgain) {
  KilledFlattening f;
  ASSERT_FALSE(f.killing.run("flatten", f.laid.kept, 0));
  for (int n = 1 + GetParam();; n += kKillShards) {
    ASSERT_LT(n, 80) << "the flattening never got to its end";
    f.pristine.restore();
    if (!f.killing.run("flatten", f.laid.kept, n)) break;
    f.check(n, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Interrupted, FlatteningKilledBeforeEachGitRun, testing::Range(0, kKillShards));

TEST(Interrupted, FlatteningKilledWithACheckoutHalfRemovedFinishesWhenRunAgain) {
  KilledFlattening f;
  ASSERT_FALSE(f.killing.run("flatten", f.laid.kept, 0));
  const std::vector<int> removals = f.killing.runs_of(" worktree remove ");
  ASSERT_EQ(removals.size(), 3u) << "the kept checkout's link and the two others";
  for (const int n : removals) {
    for (const std::string half : {"files", "link", "empty", "gone"}) {
      f.pristine.restore();
      ASSERT_TRUE(f.killing.run("flatten", f.laid.kept, n, half));
      f.check(n, half);
    }
  }
}

// A checkout that gained work after its removal began is not deleted: the run stops and
// says what to do, and runs to the end once the work is out of the way.
TEST(Interrupted, FlatteningKeepsWorkThatArrivedMidRemoval) {
  KillingGit killing;
  fixture::TempDir dir;
  const fs::path parent = dir.path() / "w";
  fs::create_directories(parent);
  const Laid laid = busy_layout(parent);
  const Pristine pristine(parent);
  ASSERT_FALSE(killing.run("flatten", laid.kept, 0));
  const int last_removal = killing.runs_of(" worktree remove ").back();
  pristine.restore();
  ASSERT_TRUE(killing.run("flatten", laid.kept, last_removal, "link"));
  const fs::path other = laid.root / "worktrees/fix-y-shop";
  ASSERT_TRUE(fs::exists(other));
  fixture::write_file(other / "new-idea.txt", "not committed anywhere\n");

  const std::string said = finish("flatten", laid.root);
  EXPECT_NE(said.find("new-idea.txt"), std::string::npos) << said;
  EXPECT_EQ(fixture::read_file(other / "new-idea.txt"), "not committed anywhere\n");
  fs::rename(other / "new-idea.txt", dir.path() / "new-idea.txt");
  EXPECT_EQ(finish("flatten", laid.root), "done\n");
  EXPECT_FALSE(fs::exists(laid.root / "worktrees"));
  EXPECT_EQ(fixture::git_exit(laid.root, {"fsck", "--no-progress"}).code, 0);
}

TEST(RemoveEmptyFolders, NeverFollowsLinksOrKeepsFiles) {
  fixture::TempDir dir;
  const fs::path top = dir.path() / "worktrees";
  fs::create_directories(top / "empty/deeper");
  fixture::write_file(top / "finder/.DS_Store", "x");
  fixture::write_file(top / "kept/file.txt", "x");
  fs::create_directories(dir.path() / "outside/empty");
  fs::create_directories(top / "linked");
  fs::create_directory_symlink(dir.path() / "outside", top / "linked/to-outside");

  git::layout::remove_empty_folders_under(top);
  EXPECT_FALSE(fs::exists(top / "empty"));
  EXPECT_FALSE(fs::exists(top / "finder"));
  EXPECT_TRUE(fs::exists(top / "kept/file.txt"));
  EXPECT_TRUE(fs::is_symlink(top / "linked/to-outside"));
  EXPECT_TRUE(fs::exists(dir.path() / "outside/empty")) << "nothing outside is touched";

  fs::remove_all(top / "kept");
  fs::remove(top / "linked/to-outside");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "link-to-outside");
  git::layout::remove_empty_folders_under(dir.path() / "link-to-outside");
  EXPECT_TRUE(fs::exists(dir.path() / "outside/empty"));
  git::layout::remove_empty_folders_under(top);
  EXPECT_FALSE(fs::exists(top));
}

}  // namespace
