// Staging, unstaging and discarding whole files and selected lines in real repositories,
// with git as the oracle wherever it can answer: selecting every line must do what
// `git add`, `git restore` and `git restore --staged` do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>

#include "changes/commands.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"
#include "changes/staging.hpp"
#include "staging_places.hpp"

namespace {

using fixture::quote;
using git::patch::Selection;
using staging_places::Place;
using staging_places::together;
namespace fs = std::filesystem;

// Patch files go to a folder of this test process only, so a leftover one is seen.
const fs::path& patch_folder() {
  // The lambda runs once, on the first call, and later calls return the same path. The folder is
  // made under the temp directory in force at that moment, and only then does TMPDIR point to it,
  // so setting TMPDIR first would need a folder that does not exist yet.
  static const fs::path folder = [] {
    fixture::private_home();
    std::string pattern = (fs::temp_directory_path() / "velmor-patches-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    setenv("TMPDIR", pattern.c_str(), 1);
    return fs::path(pattern);
  }();
  return folder;
}

// Lists what is directly inside the patch folder and keeps only names that start with "kelvrin-".
// Anything else put there through TMPDIR is ignored, so a patch file written under another prefix
// would go unnoticed by TearDown.
std::vector<std::string> leftover_patches() {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(patch_folder())) {
    if (entry.path().filename().string().starts_with("kelvrin-")) out.push_back(entry.path().string());
  }
  return out;
}

// Gives each test a new repository in place_, since gtest builds a new fixture object per test.
// SetUp runs before the test body, so TMPDIR is already redirected when the body starts its first
// command. TearDown then fails the test if a patch file is left behind, whether the commands in it
// succeeded or were refused.
class Staging : public ::testing::Test {
 protected:
  void SetUp() override { patch_folder(); }
  void TearDown() override { EXPECT_EQ(leftover_patches(), std::vector<std::string>{}); }

  const fixture::Repo& repo() const { return place_.repo; }

  Place place_;
  // Refers into place_, so it must stay declared after it: members are initialised in declaration
  // order.
  const git::Repository& handle = place_.handle;

  std::string index_text(const std::string& path) const { return place_.index_text(path); }
  std::string index_id(const std::string& path) const { return place_.index_id(path); }
  std::string status() const { return place_.status(); }
  void prepare(const std::optional<std::string>& head, const std::optional<std::string>& index,
               const std::optional<std::string>& working) const {
    place_.prepare(head, index, working);
  }

  // Runs a single staging task to its end, for tests that use the fixture's one repository. The
  // table tests call git::staging directly instead, because they collect tasks first and run them
  // together.
  git::Result<void> stage_lines(const std::string& path, Selection old_lines, Selection new_lines) const {
    return runtime::block_on(git::staging::stage_lines(handle, path, std::move(old_lines), std::move(new_lines)));
  }
  git::Result<void> discard(std::vector<std::string> paths) const {
    return runtime::block_on(git::staging::discard(handle, std::move(paths)));
  }
};

// Selects every position that split gives the text, counted from zero: "a\nb\nc\n" gives {0, 1,
// 2}. Counting through split rather than by newlines keeps the positions in step with the
// numbering used for patches, also where the last line has no newline. A text without lines gives
// an empty selection.
Selection all_lines(const std::string& text) { 
  Selection out;
  const auto count = git::patch::split(text).lines.size();
  for (std::size_t i = 0; i < count; ++i) out.insert(i);
  return out;
}

// Pairs of versions for the oracle tests: (older, newer).
const std::vector<std::pair<std::string, std::string>> kPairs = {
    {"a\nb\nc\n", "a\nc\nd\n"},
    {"", "x\ny\n"},
    {"x\ny\n", ""},
    {"a\nb", "a\nb\nc\n"},
    {"a\nb\nc\n", "a\nB"},
    {"a\r\nb\r\n", "a\nb\r\nc"},
    {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n", "0\n1\n2\nthree\n4\n5\n6\n7\n9\n10\n11\n12\n13\n14\n15\n16\n17"},
};

// One case of staging selected lines. old_lines are zero-based positions in the index text and
// new_lines are positions in the working text. The expected index is the old index without the
// selected old lines and with the selected new ones: from a, b, c to a, c, d, old {1} takes out b
// and new {2} brings in d.
struct StageRow {
  const char* name;
  std::optional<std::string> index;    // none: the file is untracked
  std::optional<std::string> working;  // none: the file was deleted
  Selection old_lines;
  Selection new_lines;
  std::string expected_index;
};

// Stages part of a change per row and checks the index text, then that the working file kept its
// bytes. Nothing is committed, as the outcome depends on the index and the working file alone. An
// untracked row has no index entry at all, and a deleted row has no working file.
TEST_F(Staging, StageLinesTable) {
  // Unselected changes keep their index form, which decides where a selected line lands. With
  // index a, b, c and working a, x, y, c, new {2} is y, and since b stays, the result is a, b, y,
  // c. When index "a\nb" gains c, b must also get the newline nobody selected, or the two would
  // join into one line. Selecting {0} on both sides, where a is the same, succeeds and leaves the
  // index alone.
  const StageRow rows[] = {
      {"whole change", "a\nb\nc\n", "a\nc\nd\n", {1}, {2}, "a\nc\nd\n"},
      {"removal only", "a\nb\nc\n", "a\nc\nd\n", {1}, {}, "a\nc\n"},
      {"addition only", "a\nb\nc\n", "a\nc\nd\n", {}, {2}, "a\nb\nc\nd\n"},
      {"adjacent replacements, the first row", "1\n2\n3\n4\n", "1\nX\nY\n4\n", {1}, {1}, "1\nX\n3\n4\n"},
      {"insertions before the deletion: the removal", "a\nb\nc\n", "a\nx\ny\nc\n", {1}, {}, "a\nc\n"},
      {"insertions before the deletion: the added row", "a\nb\nc\n", "a\nx\ny\nc\n", {}, {2}, "a\nb\ny\nc\n"},
      {"deletions around an insertion: the insertion", "a\nx\ny\nc\n", "a\nb\nc\n", {}, {1}, "a\nx\nb\ny\nc\n"},
      {"deletions around an insertion: one deletion", "a\nx\ny\nc\n", "a\nb\nc\n", {2}, {}, "a\nx\nc\n"},
      {"first line", "a\nb\n", "z\nb\n", {0}, {0}, "z\nb\n"},
      {"last line added", "a\nb\n", "a\nb\nc\n", {}, {2}, "a\nb\nc\n"},
      {"last line removed", "a\nb\nc\n", "a\nb\n", {2}, {}, "a\nb\n"},
      {"CRLF lines stay as they are", "a\r\nb\r\n", "a\r\nb\r\nc\r\n", {}, {2}, "a\r\nb\r\nc\r\n"},
      {"a line ending changed", "a\r\nb\r\n", "a\nb\r\n", {0}, {0}, "a\nb\r\n"},
      {"after a last line without newline", "a\nb", "a\nb\nc\n", {}, {2}, "a\nb\nc\n"},
      {"after a last line without newline, none in the file either", "a\nb", "a\nb\nc", {}, {2}, "a\nb\nc"},
      {"only the final newline", "a\nb", "a\nb\n", {1}, {1}, "a\nb\n"},
      {"untracked file, one line", std::nullopt, "x\ny\n", {}, {0}, "x\n"},
      {"untracked file, every line", std::nullopt, "x\ny\n", {}, {0, 1}, "x\ny\n"},
      {"selection that changes nothing", "a\nb\n", "a\nc\n", {0}, {0}, "a\nb\n"},
      {"deleted file, one removal", "a\nb\n", std::nullopt, {0}, {}, "b\n"},
  };
  // A deque keeps references to its elements valid while emplace_back adds more. Each task is
  // given a reference to its place's handle, so a vector that moved its elements when growing
  // would leave earlier tasks with dangling references.
  std::deque<Place> places;
  std::vector<runtime::Task<git::Result<void>>> staging;
  for (const auto& row : rows) {
    const Place& place = places.emplace_back();
    place.prepare(std::nullopt, row.index, row.working);
    staging.push_back(git::staging::stage_lines(place.handle, "f.txt", row.old_lines, row.new_lines));
  }
  const auto staged = together(std::move(staging));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const StageRow& row = rows[i];
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(staged[i]) << staged[i].error().display();
    EXPECT_EQ(places[i].index_text("f.txt"), row.expected_index);
    // The deleted-file row has no working text to compare with.
    if (row.working) {
      EXPECT_EQ(places[i].repo.read("f.txt"), *row.working) << "the working file must not change";
    }
  }
}

// One case of discarding selected lines. Positions count as in StageRow, but the effect goes the
// other way and lands in the working file: selected new lines are taken out and selected old lines
// are written back. working is not optional, so each row starts with a file on disk.
struct DiscardRow {
  const char* name;
  std::optional<std::string> index;
  std::string working;
  Selection old_lines;
  Selection new_lines;
  std::string expected_working;
};

TEST_F(Staging, DiscardLinesTable) {
  // Discarding does not have to end at the index version. With index "a\nb" and working
  // "a\nb\nc\n", new {2} takes out c only, and b keeps the newline it has in the working file,
  // giving "a\nb\n". For an untracked file there is no index version, so the selected x simply
  // goes and y stays.
  const DiscardRow rows[] = {
      {"an added line", "a\nb\nc\n", "a\nc\nd\n", {}, {2}, "a\nc\n"},
      {"a removed line written back", "a\nb\nc\n", "a\nc\nd\n", {1}, {}, "a\nb\nc\nd\n"},
      {"the whole change", "a\nb\nc\n", "a\nc\nd\n", {1}, {2}, "a\nb\nc\n"},
      {"an addition after a last line without newline", "a\nb", "a\nb\nc\n", {}, {2}, "a\nb\n"},
      {"untracked file", std::nullopt, "x\ny\n", {}, {0}, "y\n"},
      {"CRLF", "a\r\n", "a\r\nb\r\n", {}, {1}, "a\r\n"},
  };
  std::deque<Place> places;
  std::vector<std::string> index_before;
  std::vector<runtime::Task<git::Result<void>>> discarding;
  for (const auto& row : rows) {
    const Place& place = places.emplace_back();
    place.prepare(std::nullopt, row.index, row.working);
    // Untracked rows push an empty string so that index_before keeps the same positions as rows.
    // The id is read before the discard task is made, so it describes the index as prepared.
    index_before.push_back(row.index ? place.index_id("f.txt") : "");
    discarding.push_back(git::staging::discard_lines(place.handle, "f.txt", row.old_lines, row.new_lines));
  }
  const auto discarded = together(std::move(discarding));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const DiscardRow& row = rows[i];
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(discarded[i]) << discarded[i].error().display();
    EXPECT_EQ(places[i].repo.read("f.txt"), row.expected_working);
    if (row.index) {
      EXPECT_EQ(places[i].index_id("f.txt"), index_before[i]) << "the index must not change";
    }
  }
}

// Takes selected lines back out of the index, which means comparing HEAD with the index and not
// with the working file. From HEAD a and index a, x, y, new {1} is x, so the index becomes a, y:
// two additions in one hunk can be taken apart.
TEST_F(Staging, UnstageLinesTable) {
  struct Row {
    const char* name;
    std::string head;
    std::string index;
    Selection old_lines;  // HEAD positions
    Selection new_lines;  // index positions
    std::string expected_index;
  };
  const Row rows[] = {
      {"a staged addition", "a\nb\nc\n", "a\nc\nd\n", {}, {2}, "a\nc\n"},
      {"a staged removal", "a\nb\nc\n", "a\nc\nd\n", {1}, {}, "a\nb\nc\nd\n"},
      {"one of two added lines in one hunk", "a\n", "a\nx\ny\n", {}, {1}, "a\ny\n"},
      {"an addition after a last line without newline", "a\nb", "a\nb\nc\n", {}, {2}, "a\nb\n"},
  };
  std::deque<Place> places;
  std::vector<runtime::Task<git::Result<void>>> unstaging;
  for (const auto& row : rows) {
    const Place& place = places.emplace_back();
    // The working file gets the index text, so HEAD against index is the only difference, and a
    // command that wrote to the file by mistake would show in the last check.
    place.prepare(row.head, row.index, row.index);
    unstaging.push_back(git::staging::unstage_lines(place.handle, "f.txt", row.old_lines, row.new_lines));
  }
  const auto unstaged = together(std::move(unstaging));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(unstaged[i]) << unstaged[i].error().display();
    EXPECT_EQ(places[i].index_text("f.txt"), row.expected_index);
    EXPECT_EQ(places[i].repo.read("f.txt"), row.index) << "the working file must not change";
  }
}

// Each pair in a repository of its own; every step runs for all pairs together.
TEST_F(Staging, SelectingEveryLineDoesWhatGitDoes) {
  // HEAD and the index start at the older text and the working file at the newer one. The three
  // steps below share these repositories and depend on their order: staging brings the index to
  // newer, unstaging takes it back to older, and discarding then brings the working file to older.
  // Before each step the compared sides are older and newer again, so the same two full selections
  // fit all three.
  std::deque<Place> places;
  for (const auto& [older, newer] : kPairs) places.emplace_back().prepare(older, std::nullopt, newer);
  using Step = runtime::Task<git::Result<void>> (*)(const git::Repository&, std::string, Selection, Selection);
  // Starts one step for each pair and waits for the whole batch, so no repository begins the next
  // step before the previous one has finished there.
  auto every_pair = [&](Step step) {
    std::vector<runtime::Task<git::Result<void>>> tasks;
    for (std::size_t i = 0; i < kPairs.size(); ++i) {
      tasks.push_back(step(places[i].handle, "f.txt", all_lines(kPairs[i].first), all_lines(kPairs[i].second)));
    }
    return together(std::move(tasks));
  };
  auto named = [](std::size_t i) { return kPairs[i].first + " -> " + kPairs[i].second; };

  const auto staged = every_pair(git::staging::stage_lines);
  for (std::size_t i = 0; i < kPairs.size(); ++i) {
    SCOPED_TRACE(named(i));
    ASSERT_TRUE(staged[i]);
    // Equal object ids mean equal bytes, so a lost final newline or a changed CRLF fails here even
    // though the text looks alike.
    EXPECT_EQ(places[i].index_id("f.txt"), places[i].file_id("f.txt")) << "staging every line must equal git add";
  }
  const auto unstaged = every_pair(git::staging::unstage_lines);
  for (std::size_t i = 0; i < kPairs.size(); ++i) {
    SCOPED_TRACE(named(i));
    ASSERT_TRUE(unstaged[i]);
    EXPECT_EQ(places[i].index_id("f.txt"), places[i].repo.git("rev-parse HEAD:f.txt"))
        << "unstaging every line must equal HEAD";
  }
  const auto discarded = every_pair(git::staging::discard_lines);
  for (std::size_t i = 0; i < kPairs.size(); ++i) {
    SCOPED_TRACE(named(i));
    ASSERT_TRUE(discarded[i]);
    EXPECT_EQ(places[i].repo.read("f.txt"), kPairs[i].first) << "discarding every line must restore the index version";
  }
}

TEST_F(Staging, LineCommandsReadTheirSelectionsFromJson) {
  prepare("a\nb\nc\n", std::nullopt, "a\nc\nd\n");
  struct Step {
    const char* command;
    commands::Json old_lines;
    commands::Json new_lines;
    std::string index;
    std::string working;
  };
  // The first oldLines holds position 1 twice, and the expected "a\nc\n" shows that a repeated
  // position counts once. An empty side is passed as an empty array and must be accepted as
  // selecting nothing.
  const Step steps[] = {
      {"stage_lines", {1, 1}, commands::Json::array(), "a\nc\n", "a\nc\nd\n"},
      {"unstage_lines", {1}, commands::Json::array(), "a\nb\nc\n", "a\nc\nd\n"},
      {"discard_lines", commands::Json::array(), {2}, "a\nb\nc\n", "a\nc\n"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    auto body = commands_test::body(step.command);
    ASSERT_TRUE(body.async);
    commands::Call call{commands::Json{{"root", repo().root().string()},
                                       {"path", "f.txt"},
                                       {"oldLines", step.old_lines},
                                       {"newLines", step.new_lines}},
                        "main", nullptr};
    auto answer = runtime::block_on(body.async(std::move(call)));
    ASSERT_TRUE(answer) << answer.error();
    // These commands have nothing to report on success, so the answer is a JSON null.
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(index_text("f.txt"), step.index);
    EXPECT_EQ(repo().read("f.txt"), step.working);
  }
}

TEST_F(Staging, StaleSelectionIsRefusedAndChangesNothing) {
  prepare("a\nb\nc\n", std::nullopt, "a\nB\nc\n");
  // The view was built against this index; then the index moved on.
  const auto seen = git::patch::split("a\nb\nc\n");
  // The line commands take only positions and cannot be told which text the view had seen. The
  // patch is therefore built by hand from the old text, replacing b with B, and applied after the
  // index has changed.
  auto patch = git::patch::build_staging_patch("f.txt", seen, git::patch::split("a\nB\nc\n"), {1}, {1}, 3);
  ASSERT_TRUE(patch);
  repo().write("f.txt", "a\nchanged elsewhere\nc\n");
  repo().git("add f.txt");
  // Puts the working file back to what the view showed, so the index is the only side that is
  // stale. The refusal must then come from the patch not fitting the index.
  repo().write("f.txt", "a\nB\nc\n");
  const std::string before = index_id("f.txt");

  auto applied = runtime::block_on(git::patch::apply_to_index(handle, *patch));
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.error().display().find("patch does not apply"), std::string::npos) << applied.error().display();
  EXPECT_EQ(index_id("f.txt"), before);
  // The same rule for the working tree: input that is no patch at all must give an error and leave
  // the file as it was.
  auto discarded = runtime::block_on(git::patch::apply_to_working_tree(handle, "not a patch\n"));
  ASSERT_FALSE(discarded);
  EXPECT_EQ(repo().read("f.txt"), "a\nB\nc\n");
}

// Read as a pattern, x[12].txt also matches x1.txt, so both are changed and each step must touch
// only the one named literally. In the status the first column is the index and the second the
// working tree: after staging, x1.txt is still " M" while x[12].txt is "M ".
TEST_F(Staging, PathsAreNeverPatterns) {
  repo().commit_file("x1.txt", "one\n");
  repo().commit_file("x[12].txt", "pattern\n");
  repo().commit_file("y1.txt", "one\n");
  repo().write("x1.txt", "one changed\n");
  repo().write("x[12].txt", "pattern changed\n");

  ASSERT_TRUE(runtime::block_on(git::staging::stage(handle, {"x[12].txt"})));
  EXPECT_EQ(status(), " M x1.txt\nM  x[12].txt\n");
  repo().git("add x1.txt");
  ASSERT_TRUE(runtime::block_on(git::staging::unstage(handle, {"x[12].txt"})));
  EXPECT_EQ(status(), "M  x1.txt\n M x[12].txt\n");
  ASSERT_TRUE(discard({"x[12].txt"}));
  EXPECT_EQ(status(), "M  x1.txt\n");
  EXPECT_EQ(repo().read("x1.txt"), "one changed\n");

  // An untracked name that, as a pattern, would match a tracked file.
  repo().write("y[12].txt", "new\n");
  // y1.txt is tracked, so a lookup that took y[12].txt as a pattern would find an entry and treat
  // the new file as tracked. Getting "new\n" into the index shows it was taken as untracked.
  auto staged = stage_lines("y[12].txt", {}, {0});
  ASSERT_TRUE(staged) << staged.error().display();
  EXPECT_EQ(index_text("y[12].txt"), "new\n");
}

// A working-tree entry that has no lines to read answers why, and the index stays as it was.
TEST_F(Staging, LinesOfWhatIsNoFileAreRefused) {
  repo().commit_file("folder.txt", "a\n");
  repo().commit_file("link.txt", "a\n");
  fs::remove(repo().root() / "folder.txt");
  fs::create_directory(repo().root() / "folder.txt");
  fs::remove(repo().root() / "link.txt");
  // The link leads to the folder made above. Following it would give the answer for a folder, so
  // the separate message for a link shows that the entry itself is examined.
  fs::create_symlink("folder.txt", repo().root() / "link.txt");
  const std::string before = repo().git("ls-files -s");
  const struct {
    const char* path;
    const char* answer;
  } cases[] = {
      {"folder.txt", "folder.txt is not a regular file"},
      {"link.txt", "link.txt is a symbolic link; its lines cannot be staged"},
  };
  for (const auto& c : cases) {
    auto staged = stage_lines(c.path, {0}, {});
    ASSERT_FALSE(staged) << c.path;
    EXPECT_EQ(staged.error().display(), c.answer);
  }
  EXPECT_EQ(repo().git("ls-files -s"), before);
}

// A file in a conflict has no version in the index to patch, yet the index knows it: staging its
// lines must fail rather than take it for an untracked file and add it over the conflict.
TEST_F(Staging, LinesOfAConflictedFileAreRefusedAndTheConflictStays) {
  repo().commit_file("f.txt", "a\nb\n");
  repo().git("checkout -q -b other");
  repo().commit_file("f.txt", "a\nother\n");
  repo().git("checkout -q main");
  repo().commit_file("f.txt", "a\nours\n");
  // The merge is expected to stop, hence the flag that lets git fail. The check for unmerged
  // entries below then proves that a conflict exists, as the test would mean nothing without one.
  repo().git("merge -q other", true);
  // ls-files -s lists the stage number of each entry. Adding the file over the conflict would
  // replace stages 1 to 3 with a single stage 0 entry, which the comparison at the end would show.
  const std::string before = repo().git("ls-files -s");
  ASSERT_NE(repo().git("ls-files -u"), "");

  EXPECT_FALSE(stage_lines("f.txt", {}, {0}));
  EXPECT_EQ(repo().git("ls-files -s"), before);
}

// Without a commit there is no HEAD version to put back, so unstaging has to drop the entry and
// a.txt becomes untracked. The file is edited after staging on purpose: its index version then
// matches neither HEAD nor the disk, a state in which git rm --cached refuses unless forced.
TEST_F(Staging, UnstageWithoutAnyCommitLeavesTheIndex) {
  repo().write("a.txt", "a\n");
  repo().write("b.txt", "b\n");
  repo().git("add a.txt b.txt");
  repo().write("a.txt", "a changed\n");
  ASSERT_TRUE(runtime::block_on(git::staging::unstage(handle, {"a.txt"})));
  EXPECT_EQ(status(), "A  b.txt\n?? a.txt\n");
  EXPECT_EQ(repo().read("a.txt"), "a changed\n");
}

// Covers three kinds of path in one call. kept.txt gets its committed text back, new.txt is staged
// but in no commit, so it leaves both the index and the disk, and loose/u.txt is untracked and is
// deleted.
TEST_F(Staging, DiscardRestoresTrackedAndDeletesUntracked) {
  repo().commit_file("kept.txt", "kept\n");
  repo().commit_file("old.txt", "old\n");
  repo().write("kept.txt", "changed\n");
  repo().write("new.txt", "staged new\n");
  repo().write("loose/u.txt", "untracked\n");
  repo().git("add new.txt");
  ASSERT_TRUE(discard({"kept.txt", "new.txt", "loose/u.txt"}));
  EXPECT_EQ(status(), "");
  EXPECT_EQ(repo().read("kept.txt"), "kept\n");
  EXPECT_FALSE(fs::exists(repo().root() / "new.txt"));
  EXPECT_FALSE(fs::exists(repo().root() / "loose/u.txt"));

  // A staged rename is two paths; both come back.
  repo().git("mv old.txt renamed.txt");
  // Only the new name is given. The command has to find the old one itself, or old.txt would stay
  // staged as deleted and the status would not be empty.
  ASSERT_TRUE(discard({"renamed.txt"}));
  EXPECT_EQ(status(), "");
  EXPECT_EQ(repo().read("old.txt"), "old\n");
  EXPECT_FALSE(fs::exists(repo().root() / "renamed.txt"));
}

TEST_F(Staging, DiscardNeverDeletesANestedRepositoryOrFollowsLinks) {
  repo().commit_file("kept.txt", "kept\n");
  const fs::path inner = repo().root() / "inner";
  fs::create_directories(inner);
  fixture::sh(inner, "git init -q && echo x > x && git add x && git commit -q -m inner");
  repo().write("kept.txt", "changed\n");
  // kept.txt comes first and could be discarded on its own. It must still hold its change
  // afterwards, so the whole list has to be checked before the first path is touched.
  auto refused = discard({"kept.txt", "inner/"});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("inner/"), std::string::npos) << refused.error().display();
  EXPECT_TRUE(fs::exists(inner / ".git/HEAD"));
  EXPECT_EQ(repo().read("kept.txt"), "changed\n") << "nothing may change before the refusal";

  // Links are removed as links; what they point to stays.
  fixture::TempDir outside;
  fixture::write_file(outside.path() / "precious.txt", "keep me\n");
  fs::create_directory_symlink(outside.path(), repo().root() / "link-to-folder");
  fs::create_directories(repo().root() / "dir");
  fs::create_directory_symlink(outside.path(), repo().root() / "dir/inner-link");
  ASSERT_TRUE(discard({"link-to-folder", "dir/inner-link"}));
  // symlink_status looks at the link itself. A plain exists follows it, and would call a link that
  // is still there missing if its target had been deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(repo().root() / "link-to-folder")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(repo().root() / "dir/inner-link")));
  EXPECT_EQ(fixture::read_file(outside.path() / "precious.txt"), "keep me\n");
}

// An untracked file has no copy in git, so its deletion cannot be undone. The restore of tracked
// files has to come first, and its failure must end the command while untracked.txt still exists.
TEST_F(Staging, DiscardStopsBeforeDeletingWhenTheRestoreFails) {
  repo().commit_file("kept.txt", "kept\n");
  repo().write("kept.txt", "changed\n");
  repo().write("untracked.txt", "u\n");
  // A file where git wants to write its index lock makes every index write fail.
  fixture::write_file(repo().root() / ".git/index.lock", "");
  auto failed = discard({"kept.txt", "untracked.txt"});
  // The lock goes away before the assertions, as a failed ASSERT leaves the test at once and would
  // skip this line.
  fs::remove(repo().root() / ".git/index.lock");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(fs::exists(repo().root() / "untracked.txt"));
}

// Files git converts between the index and the working tree. Line ends are converted the
// way git stores them, so their lines stage; discarding is refused where git's rewrite of
// the whole file would change line ends nobody selected; anything else git converts with
// (a filter, ident) is refused both ways. Each operation gets a repository of its own.
TEST_F(Staging, ConvertedFilesStageInGitsFormOrAreRefused) {
  // One file under a conversion setting, tried both ways with the second working line selected.
  // The two optional results are independent of each other: a row may stage its line and still
  // have its discard refused.
  struct Row {
    const char* name;
    std::string attributes;
    std::string config;
    std::string index;
    std::string working;
    std::optional<std::string> staged_index;      // none: staging the added line is refused
    std::optional<std::string> discarded_working;  // none: discarding it is refused
  };
  // With eol=crlf the working b ends in CRLF but is stored as "b\n", and discarding it leaves
  // "a\r\n", just what git would write. With core.autocrlf and LF lines on disk, git would write a
  // back with CRLF, changing a line outside the selection, so that discard is refused. With
  // text=auto it is the CRLF file that git would rewrite, here to LF. The -text attribute switches
  // conversion off even under core.autocrlf, so CRLF is stored unchanged.
  const Row rows[] = {
      {"a content filter", "f.txt filter=upper\n", "filter.upper.clean 'tr a-z A-Z'", "A\n", "A\nb\n", {}, {}},
      {"ident", "f.txt ident\n", "", "a\n", "a\nb\n", {}, {}},
      {"eol=crlf", "f.txt text eol=crlf\n", "", "a\n", "a\r\nb\r\n", "a\nb\n", "a\r\n"},
      {"core.autocrlf on CRLF lines", "", "core.autocrlf true", "a\n", "a\r\nb\r\n", "a\nb\n", "a\r\n"},
      {"core.autocrlf on LF lines", "", "core.autocrlf true", "a\n", "a\nb\n", "a\nb\n", {}},
      {"text=auto on CRLF lines", "* text=auto\n", "", "a\n", "a\r\nb\r\n", "a\nb\n", {}},
      {"text=auto on LF lines", "* text=auto\n", "", "a\n", "a\nb\n", "a\nb\n", "a\n"},
      {"binary attribute", "f.txt -text\n", "core.autocrlf true", "a\r\n", "a\r\nb\r\n", "a\r\nb\r\n", "a\r\n"},
  };
  std::deque<Place> places;
  std::vector<std::string> before;
  std::vector<runtime::Task<git::Result<void>>> tries;
  for (const auto& row : rows) {
    // Adds two places per row, staging first and discarding second. Row i is therefore found at 2
    // * i and 2 * i + 1 in places, before and tried alike, and the loop that checks the results
    // relies on this order.
    for (const bool staging : {true, false}) {
      const Place& place = places.emplace_back();
      const fixture::Repo& local = place.repo;
      if (!row.config.empty()) local.git("config " + row.config);
      local.write(".gitattributes", row.attributes);
      local.write("f.txt", row.index);
      local.git("add .gitattributes");
      // The index holds the bytes as written, whatever git would make of them.
      const std::string blob = fixture::trimmed(local.git("hash-object -w --no-filters -- f.txt"));
      // Writes the index entry straight from the object id, where git add would convert the file
      // first. --add is needed because the path is not in the index yet, and the id is trimmed
      // because a newline in it would break up the command.
      local.git("update-index --add --cacheinfo 100644," + blob + ",f.txt");
      local.write("f.txt", row.working);
      before.push_back(local.git("rev-parse :f.txt"));
      tries.push_back(staging ? git::staging::stage_lines(place.handle, "f.txt", {}, {1})
                              : git::staging::discard_lines(place.handle, "f.txt", {}, {1}));
    }
  }
  const auto tried = together(std::move(tries));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const Place& staged_place = places[2 * i];
    const Place& discarded_place = places[2 * i + 1];
    const auto& staged = tried[2 * i];
    const auto& discarded = tried[2 * i + 1];
    if (row.staged_index) {
      ASSERT_TRUE(staged) << staged.error().display();
      EXPECT_EQ(staged_place.index_text("f.txt"), *row.staged_index);
    } else {
      ASSERT_FALSE(staged);
      EXPECT_NE(staged.error().display().find("f.txt is converted"), std::string::npos) << staged.error().display();
      EXPECT_EQ(staged_place.repo.git("rev-parse :f.txt"), before[2 * i]);
    }
    if (row.discarded_working) {
      ASSERT_TRUE(discarded) << discarded.error().display();
      EXPECT_EQ(discarded_place.repo.read("f.txt"), *row.discarded_working);
    } else {
      ASSERT_FALSE(discarded);
      EXPECT_NE(discarded.error().display().find("f.txt is converted"), std::string::npos);
      EXPECT_EQ(discarded_place.repo.read("f.txt"), row.working);
    }
    // Discarding changes the working file at most, so the index must be the same whether the
    // command went through or was refused.
    EXPECT_EQ(discarded_place.repo.git("rev-parse :f.txt"), before[2 * i + 1]);
  }
}

// The twenty tasks share one repository and so one index, which git guards with a single lock
// file. Every stage must land without failing on that lock or overwriting another's entry.
TEST_F(Staging, TwentyLineStagesAtOnceAllLand) {
  for (int i = 0; i < 20; ++i) repo().write("f" + std::to_string(i) + ".txt", "a\nb\nc\n");
  repo().git("add . && git commit -q -m files");
  // Each file has two changes, and only the second line is selected below. For file 7 the index
  // must become a, B7, c, while the added d stays in the working file.
  for (int i = 0; i < 20; ++i) repo().write("f" + std::to_string(i) + ".txt", "a\nB" + std::to_string(i) + "\nc\nd\n");

  std::vector<runtime::Task<git::Result<void>>> tasks;
  for (int i = 0; i < 20; ++i) {
    tasks.push_back(git::staging::stage_lines(handle, "f" + std::to_string(i) + ".txt", {1}, {1}));
  }
  auto results = runtime::block_on(runtime::all(std::move(tasks)));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().display();
    EXPECT_EQ(index_text("f" + std::to_string(i) + ".txt"), "a\nB" + std::to_string(i) + "\nc\n");
  }
  const std::string fsck = repo().git("fsck --no-progress");
  EXPECT_EQ(fsck.find("error"), std::string::npos) << fsck;
  EXPECT_EQ(fsck.find("missing"), std::string::npos) << fsck;
}

TEST_F(Staging, DiscardRefusesAPathWithNothingToDiscard) {
  repo().commit_file("clean.txt", "clean\n");
  repo().write("u.txt", "untracked\n");
  // Nothing is thrown away when any path has nothing to discard: the answer would say it was.
  for (const std::string path : {"clean.txt", "missing.txt", "u"}) {
    auto refused = discard({"u.txt", path});
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().display(), "nothing to discard at " + path);
    EXPECT_EQ(repo().read("u.txt"), "untracked\n");
  }
}

TEST_F(Staging, LineCommandsRefusePathsOutsideTheRoot) {
  using Command = runtime::Task<git::Result<void>> (*)(const git::Repository&, std::string, Selection, Selection);
  const std::pair<const char*, Command> commands[] = {
      {"stage_lines", git::staging::stage_lines},
      {"unstage_lines", git::staging::unstage_lines},
      {"discard_lines", git::staging::discard_lines},
  };
  // The last path starts inside the root and climbs out of it: a/../../outside.txt comes down to
  // ../outside.txt, so looking only at how a path begins would miss it.
  const std::pair<std::string, std::string> paths[] = {
      {"", "no path was given"},
      {"/etc/hostname", "/etc/hostname is not a path inside the repository"},
      {"../outside.txt", "../outside.txt is not a path inside the repository"},
      {"a/../../outside.txt", "a/../../outside.txt is not a path inside the repository"},
  };
  for (const auto& [name, command] : commands) {
    for (const auto& [path, text] : paths) {
      auto refused = runtime::block_on(command(handle, path, {0}, {0}));
      ASSERT_FALSE(refused) << name << " " << path;
      EXPECT_EQ(refused.error().display(), text) << name;
    }
  }
}

// Opening a FIFO for reading blocks until something writes to it, and /dev/zero has no end, so the
// kind of entry must be known before any read. Both commands tried here need the working file.
TEST_F(Staging, LineCommandsReadOnlyRegularFiles) {
  struct Row {
    const char* name;
    void (*make)(const fs::path& file);
    const char* error;
  };
  const Row rows[] = {
      {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }, "x is not a regular file"},
      {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
       "x is a symbolic link; its lines cannot be staged"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // In the first round there is nothing to remove, which fs::remove accepts without an error.
    // Later it clears the previous row's entry, and for a link it removes the link and not its
    // target.
    fs::remove(repo().root() / "x");
    row.make(repo().root() / "x");
    for (auto command : {git::staging::stage_lines, git::staging::discard_lines}) {
      const auto started = std::chrono::steady_clock::now();
      auto refused = runtime::block_on(command(handle, "x", {0}, {0}));
      // A read of the FIFO or of /dev/zero would never end; ten seconds is far from that and
      // far above a refusal on a loaded machine.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().display(), row.error);
    }
  }
}

// Runs each command on a folder that does not exist and on one that is no repository. Both must
// give an error that names the root, since an empty result would look like a repository without
// changes. It uses plain TEST, as it needs no repository of its own.
TEST(NotARepository, WorkingTreeCommandsAnswerAnErrorNotNothing) {
  fixture::TempDir dir;
  const std::string missing = (dir.path() / "gone").string();
  const std::string plain = dir.path().string();
  const std::pair<const char*, commands::Json> commands[] = {
      {"stage_lines", {{"path", "f.txt"}, {"oldLines", {0}}, {"newLines", {0}}}},
      {"unstage_lines", {{"path", "f.txt"}, {"oldLines", {0}}, {"newLines", {0}}}},
      {"discard_lines", {{"path", "f.txt"}, {"oldLines", {0}}, {"newLines", {0}}}},
      {"discard_changes", {{"paths", {"f.txt"}}}},
      {"file_diff", {{"path", "f.txt"}, {"staged", false}}},
      {"file_diff_between", {{"path", "f.txt"}, {"oldRevision", "HEAD"}, {"newRevision", ""}}},
      {"commit_file_diff", {{"path", "f.txt"}, {"hash", "HEAD"}}},
      {"branch_file_diff", {{"path", "f.txt"}, {"base", "main"}}},
      {"changed_files_in_commit", {{"hash", "HEAD"}}},
      {"branch_changes", {{"trunk", "main"}}},
  };
  const std::pair<std::string, std::string> roots[] = {
      {missing, missing + " does not exist"},
      {plain, plain + " is not a git repository"},
  };
  for (const auto& [name, args] : commands) {
    for (const auto& [root, text] : roots) {
      // The arguments are used once per root, so the root goes into a copy.
      commands::Json with_root = args;
      with_root["root"] = root;
      auto answer = commands_test::call_body(name, with_root);
      ASSERT_FALSE(answer) << name << " answered " << answer->dump();
      EXPECT_EQ(answer.error(), text) << name;
    }
  }
  // A refused command must not create the missing folder as a side effect.
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
