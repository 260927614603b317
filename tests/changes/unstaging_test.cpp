// Unstaging a long list of paths (Unstage All of a big change) through one update-index run:
// the plan it writes, random lists against git restore --staged (git rm --cached before the
// first commit) on the same index in each of its forms, and the program killed before each
// of its git runs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "changes/staging.hpp"
#include "changes/status.hpp"
#include "changes/unstage_plan.hpp"
#include "support/fixture.hpp"
#include "support/programs.hpp"

namespace {

namespace fs = std::filesystem;
using fixture::quote;

// ---------------------------------------------------------------------------------------
// The plan

const std::string a_id(40, 'a');
const std::string b_id(40, 'b');
const std::string empty_id = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";
const std::string zero_id(40, '0');

std::string listing(const std::vector<std::string>& records) {
  std::string out;
  for (const auto& record : records) out += record + '\0';
  return out;
}

std::string index_record(const std::string& path, const std::string& id, int stage = 0) {
  return "100644 " + id + " " + std::to_string(stage) + "\t" + path;
}

std::string head_record(const std::string& path, const std::string& id) { return "100644 blob " + id + "\t" + path; }

std::string removal(const std::string& path) { return "0 " + zero_id + "\t" + path; }

TEST(UnstagePlan, WritesHeadsEntriesAndRemovalsOrRoutesToGit) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> index;
    std::vector<std::string> head;
    bool committed;
    std::vector<std::string> folders;  // on disk
    bool by_git;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases{
      {"new files leave the index, the last first", {"a", "c", "b"},
       {index_record("a", a_id), index_record("b", a_id), index_record("c", a_id)}, {}, true, {}, false,
       {removal("c"), removal("b"), removal("a")}},
      {"changed and deleted files get HEAD's entries back", {"m", "gone"}, {index_record("m", b_id)},
       {head_record("gone", a_id), head_record("m", a_id)}, true, {}, false,
       {head_record("gone", a_id), head_record("m", a_id)}},
      {"an entry that already is HEAD's is left alone", {"same", "m"},
       {index_record("m", b_id), index_record("same", a_id)}, {head_record("m", a_id), head_record("same", a_id)},
       true, {}, false, {head_record("m", a_id)}},
      {"an empty file's entry is written again (it may be one added with -N)", {"e"}, {index_record("e", empty_id)},
       {head_record("e", empty_id)}, true, {}, false, {head_record("e", empty_id)}},
      {"a path given twice is written once", {"n", "n", "m", "m"}, {index_record("m", b_id), index_record("n", a_id)},
       {head_record("m", a_id)}, true, {}, false, {removal("n"), head_record("m", a_id)}},
      {"odd names are taken as they are", {"x[12].txt", "tab\there", "-dash", "ü b"},
       {index_record("-dash", a_id), index_record("tab\there", a_id), index_record("x[12].txt", a_id),
        index_record("ü b", b_id)},
       {head_record("ü b", a_id)}, true, {}, false,
       {removal("x[12].txt"), removal("tab\there"), removal("-dash"), head_record("ü b", a_id)}},
      {"before the first commit every entry leaves", {"a", "b"}, {index_record("a", a_id), index_record("b", a_id)},
       {}, false, {}, false, {removal("b"), removal("a")}},
      {"nothing to do writes nothing", {"same"}, {index_record("same", a_id)}, {head_record("same", a_id)}, true, {},
       false, {}},
      {"a conflict is git's", {"a", "c"},
       {index_record("a", a_id), index_record("c", a_id, 1), index_record("c", b_id, 2)}, {head_record("c", a_id)},
       true, {}, true, {}},
      {"a folder of the index is git's", {"d"}, {index_record("d/inside", a_id)}, {}, true, {"d"}, true, {}},
      {"a folder of HEAD is git's", {"d"}, {index_record("d", a_id)}, {head_record("d/inside", a_id)}, true, {},
       true, {}},
      {"a path ending in a slash is git's", {"d/"}, {index_record("d/inside", a_id)}, {}, true, {"d"}, true, {}},
      {"a path named nowhere has nothing to put back", {"nowhere", "a"}, {index_record("a", a_id)}, {}, true, {},
       false, {removal("a")}},
      {"a folder named nowhere is git's", {"empty"}, {}, {}, true, {"empty"}, true, {}},
      {"a path named nowhere before the first commit is git's", {"nowhere"}, {}, {}, false, {}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const auto is_folder = [&](std::string_view path) {
      asked.emplace_back(path);
      return std::find(c.folders.begin(), c.folders.end(), path) != c.folders.end();
    };
    const auto plan = git::staging::plan_unstage(c.paths, listing(c.index), listing(c.head), c.committed, is_folder);
    EXPECT_EQ(plan.by_git, c.by_git);
    if (!c.by_git) EXPECT_EQ(plan.entries, listing(c.entries));
    for (const auto& path : asked) {
      EXPECT_EQ(c.index.end(), std::find_if(c.index.begin(), c.index.end(), [&](const std::string& record) {
                  return record.ends_with("\t" + path);
                })) << "the file system is asked only of paths the index does not list: " << path;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Against git

// Everything git holds in the index, stat data and flags included, what a conflict left
// behind, and what status makes of it.
std::string index_state(const fixture::Repo& repo) {
  return repo.git("ls-files --stage --debug") + repo.git("ls-files --resolve-undo") +
         fixture::sh(repo.root(), "GIT_OPTIONAL_LOCKS=0 git status --porcelain=v2 --untracked-files=all");
}

std::string paths_text(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& path : paths) out += " " + quote(path);
  return out;
}

// Git's own command for the same paths, the way a short list is unstaged.
void unstage_by_git(const fixture::Repo& repo, const std::vector<std::string>& paths, bool committed) {
  repo.git(std::string("--literal-pathspecs ") + (committed ? "restore --staged --" : "rm --cached -r -f --quiet --") +
           paths_text(paths));
}

const std::vector<std::string> odd_names{"plain.txt", "with space.txt", "x[12].txt", "-dash.txt", "ü.txt",
                                         "tab\tname.txt", "new\nline.txt", "back\\slash.txt", "*star.txt",
                                         "quote\"d.txt"};

// A repository with a random mix of what a window lists: changed, deleted, retyped and new
// files staged, files added with -N, unstaged changes and untracked files, with odd names in
// folders, and now and then a conflict of a merge. Answers the paths a window would unstage
// (every staged one) and some that have nothing staged, at least the long route's hundred.
std::vector<std::string> random_changes(const fixture::Repo& repo, std::mt19937& random, bool committed) {
  const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
  std::vector<std::string> names;
  for (int i = 0; i < 130; ++i) {
    const std::string folder = i % 3 == 0 ? "" : "d" + std::to_string(i % 4) + (i % 2 ? "/deep/" : "/");
    names.push_back(folder + std::to_string(i) + odd_names[i % odd_names.size()]);
  }
  // Staged in one git run of each kind rather than one a file: the same index, a tenth of the
  // processes, which on a loaded machine are most of this test's time.
  std::vector<std::string> added, intended, removed, changed_again;
  bool conflict = false;
  for (const auto& name : names) repo.write(name, "base " + name + "\n");
  if (committed) {
    repo.git("add -A");
    repo.git("commit -q -m base");
    conflict = chance(40);
    if (conflict) repo.conflict(names[1]);
  }
  for (std::size_t i = conflict ? 2 : 0; i < names.size(); ++i) {
    const fs::path file = repo.root() / names[i];
    const int what = std::uniform_int_distribution<int>(0, 7)(random);
    if (!committed) {
      if (what != 0) added.push_back(names[i]);
      continue;
    }
    if (what == 0) continue;  // left as it is
    if (what == 1 || what == 2) {
      repo.write(names[i], "changed " + names[i] + "\n");
      if (what == 1) added.push_back(names[i]);  // else an unstaged change
    } else if (what == 3) {
      removed.push_back(names[i]);
    } else if (what == 4) {
      fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
      added.push_back(names[i]);
    } else if (what == 5) {
      fs::remove(file);
      fs::create_symlink("plain.txt", file);
      added.push_back(names[i]);
    } else if (what == 6) {
      repo.write(names[i], "changed " + names[i] + "\n");
      added.push_back(names[i]);
      changed_again.push_back(names[i]);
    }
  }
  for (int i = 0; i < 60; ++i) {
    const std::string name = "n" + std::to_string(i % 3) + "/" + std::to_string(i) + odd_names[(i + 3) % odd_names.size()];
    repo.write(name, "new " + name + "\n");
    const int what = std::uniform_int_distribution<int>(0, 3)(random);
    if (what <= 1) added.push_back(name);
    if (what == 2) intended.push_back(name);
  }
  const auto stage = [&](const char* command, const std::vector<std::string>& paths) {
    if (!paths.empty()) repo.git(std::string("--literal-pathspecs ") + command + " --" + paths_text(paths));
  };
  stage("rm -q", removed);
  stage("add", added);
  stage("add -N", intended);
  for (const auto& name : changed_again) repo.write(name, "changed again " + name + "\n");

  git::Repository handle(repo.root());
  auto statuses = runtime::block_on(git::status::status(handle));
  EXPECT_TRUE(statuses) << statuses.error().display();
  std::vector<std::string> staged;
  std::set<std::string> taken;
  for (const auto& status : *statuses) {
    using git::status::ChangeKind;
    const bool listed = status.index_change != ChangeKind::Unmodified && status.index_change != ChangeKind::Untracked;
    // a conflict only now and then: it takes the list to git restore
    if (!listed || (status.conflict && !chance(50))) continue;
    staged.push_back(status.path);
    taken.insert(status.path);
  }
  // some with nothing staged, as a selection may hold, up to the long route's length
  std::istringstream tracked(repo.git("ls-files -z"));
  for (std::string path; std::getline(tracked, path, '\0');) {
    if (staged.size() >= 100 && !chance(10)) continue;
    if (taken.insert(path).second) staged.push_back(path);
  }
  std::shuffle(staged.begin(), staged.end(), random);
  return staged;
}

TEST(UnstagingLists, RandomListsDoWhatGitDoesWithTheSameIndex) {
  // the index in each form: read from its file (versions 2 to 4), and split in two, which
  // git lists instead
  const std::vector<std::string> forms{"--index-version 2", "--index-version 3", "--index-version 4", "--split-index"};
  for (unsigned round = 0; round < 12; ++round) {
    const bool committed = round % 4 != 3;
    const std::string& form = forms[round % forms.size()];
    SCOPED_TRACE("round " + std::to_string(round) + (committed ? "" : ", before the first commit") + ", " + form);
    std::mt19937 random(round);
    fixture::Repo repo;
    const auto paths = random_changes(repo, random, committed);
    repo.git("update-index " + form);
    ASSERT_GE(paths.size(), 100u);
    const fs::path index = repo.root() / ".git" / "index";
    const std::string before = fixture::read_file(index);

    git::Repository handle(repo.root());
    auto unstaged = runtime::block_on(git::staging::unstage(handle, paths));
    ASSERT_TRUE(unstaged) << unstaged.error().display();
    const std::string ours = index_state(repo);

    fixture::write_file(index, before);
    unstage_by_git(repo, paths, committed);
    EXPECT_EQ(ours, index_state(repo));
  }
}

// ---------------------------------------------------------------------------------------
// Killed part-way

// Unstage All killed (kill -9) just before each of its git runs in turn, the run skipped or
// run to its end by itself: the index stays one git reads, and unstaging again finishes what
// git restore --staged would have done.
TEST(UnstagingLists, KilledBeforeAnyStepLeavesAnIndexThatUnstagingFinishes) {
  fixture::TempDir bin;
  const fs::path runs = bin.path() / "runs";
  const std::string real_git = fixture::trimmed(fixture::sh(bin.path(), "command -v git"));
  // Numbers the runs (a folder made per run: three of them start at once); the one numbered
  // $KILL_AT kills the program that started it, and then runs git after all with $RUN_ANYWAY.
  fixture::write_file(bin.path() / "git",
                      "#!/bin/sh\nn=1\nwhile ! mkdir " + quote(runs.string()) + "/$n 2>/dev/null; do n=$((n+1)); done\n"
                      "if [ \"$n\" = \"$KILL_AT\" ]; then kill -9 $PPID; [ -n \"$RUN_ANYWAY\" ] || exit 1; fi\n"
                      "exec " + quote(real_git) + " \"$@\"\n");
  fs::permissions(bin.path() / "git", fs::perms::owner_all);
  const auto unstage = [&](const fixture::Repo& repo, const std::vector<std::string>& paths, const std::string& env) {
    const nlohmann::json args{{"root", repo.root().string()}, {"paths", paths}};
    const std::string line = env + " HOME=" + quote(fixture::private_home().string()) + " GIT_CONFIG_NOSYSTEM=1 " +
                             quote(programs::velmor_cli()) + " call unstage " + quote(args.dump()) + " >/dev/null 2>&1";
    return std::system(line.c_str());
  };

  // unstaging changes nothing but the index: each case starts from the same one
  std::mt19937 random(0);  // a list that takes the long route (no conflict in it)
  fixture::Repo repo;
  const auto paths = random_changes(repo, random, true);
  const fs::path index = repo.root() / ".git" / "index";
  const std::string before = fixture::read_file(index);
  unstage_by_git(repo, paths, true);
  const std::string expected = index_state(repo);

  for (const bool run_anyway : {false, true}) {
    int kill_at = 1;
    for (;; ++kill_at) {
      SCOPED_TRACE(std::string("killed before git run ") + std::to_string(kill_at) +
                   (run_anyway ? ", which then ran by itself" : ""));
      fixture::write_file(index, before);
      fs::remove_all(runs);
      fs::create_directory(runs);
      const int status = unstage(repo, paths,
                                 "KILL_AT=" + std::to_string(kill_at) + (run_anyway ? " RUN_ANYWAY=1" : "") +
                                     " PATH=" + quote(bin.path().string()) + ":\"$PATH\"");
      const bool killed = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
      // a git run left behind by itself ends on its own
      for (int wait = 0; wait < 100 && fs::exists(repo.root() / ".git" / "index.lock"); ++wait) ::usleep(20'000);
      EXPECT_EQ(fixture::git_exit(repo.root(), {"status", "--porcelain"}).code, 0);
      EXPECT_EQ(fixture::git_exit(repo.root(), {"ls-files", "--stage"}).code, 0);

      ASSERT_EQ(unstage(repo, paths, ""), 0);
      EXPECT_EQ(index_state(repo), expected);
      if (!killed) break;
    }
    EXPECT_GE(kill_at, 3) << "unstaging a long list runs two git commands (the index is read from its file)";
  }
}

}  // namespace
