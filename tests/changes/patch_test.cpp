// The line-staging patch builder: splitting texts into lines, and the exact patch text for
// selections of a file's changes (hunk headers, context, the no-newline marker, quoting).
// What git makes of these patches is checked against real repositories in staging_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "changes/commands.hpp"
#include "changes/diff.hpp"
#include "changes/diff_columns.hpp"
#include "changes/patch.hpp"

namespace {

using git::patch::build_staging_patch;
using git::patch::FileContents;
using git::patch::Selection;
using git::patch::split;

// Expected at the top of every f.txt patch, even when one side is empty: the cases for a new file
// and for a fully deleted one use the same a/ and b/ names.
constexpr const char* kHeader = "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n";

TEST(Split, CutsAtLineFeedsAndRemembersTheFinalOne) {
  struct Case {
    std::string text;
    FileContents expected;
  };
  // A final line feed ends the last line and does not open another, so "a\n\n" is two lines, the
  // second empty. Empty text has no lines yet counts as ending with a newline, and a carriage
  // return stays part of its line.
  const Case cases[] = {
      {"", {{}, true}},
      {"a\nb\n", {{"a", "b"}, true}},
      {"a\nb", {{"a", "b"}, false}},
      {"a\n\n", {{"a", ""}, true}},
      {"a\r\nb\r\n", {{"a\r", "b\r"}, true}},
      {"\n", {{""}, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split(c.text), c.expected) << c.text;
    // Joining must give back the exact bytes, or a patch's context would not match the file it was
    // built from.
    EXPECT_EQ(git::patch::join(split(c.text)), c.text);
  }
}

TEST(BuildStagingPatch, SelectionsOfOneChange) {
  // Between these texts b (old index 1) goes and d (new index 2) comes; a and c are unchanged.
  // Selections hold zero-based line indexes, while hunk headers count from one.
  const FileContents old_version = split("a\nb\nc\n");
  const FileContents new_version = split("a\nc\nd\n");
  struct Case {
    const char* name;
    Selection old_selected;
    Selection new_selected;
    std::optional<std::string> body;
  };
  // An unselected removal stays in the patch as context and an unselected addition is left out.
  // Hence "addition only" keeps b and goes from 3 lines to 4, and "removal only" goes from 3 to 2.
  // Indexes of unchanged lines, or past the end, select nothing.
  const Case cases[] = {
      {"whole change", {1}, {2}, "@@ -1,3 +1,3 @@\n a\n-b\n c\n+d\n"},
      {"removal only", {1}, {}, "@@ -1,3 +1,2 @@\n a\n-b\n c\n"},
      {"addition only", {}, {2}, "@@ -1,3 +1,4 @@\n a\n b\n c\n+d\n"},
      {"nothing", {}, {}, std::nullopt},
      {"only unchanged lines", {0, 2}, {0, 1}, std::nullopt},
      {"past the end", {7}, {9}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto patch = build_staging_patch("f.txt", old_version, new_version, c.old_selected, c.new_selected, 3);
    if (!c.body) {
      EXPECT_FALSE(patch) << c.name;
      continue;
    }
    ASSERT_TRUE(patch) << c.name;
    EXPECT_EQ(*patch, kHeader + *c.body) << c.name;
  }
}

TEST(BuildStagingPatch, WholeFilesAndFinalNewlines) {
  struct Case {
    const char* name;
    std::string old_text;
    std::string new_text;
    Selection old_selected;
    Selection new_selected;
    std::string body;
  };
  // A side without lines has start 0 and count 0 in the header. "x" with and without its final
  // newline counts as two different lines, so that change is a removal plus an addition, with the
  // marker right after the line that lacks the newline.
  const Case cases[] = {
      {"new file", "", "x\ny\nz\n", {}, {0, 1, 2}, "@@ -0,0 +1,3 @@\n+x\n+y\n+z\n"},
      {"every line deleted", "x\ny\n", "", {0, 1}, {}, "@@ -1,2 +0,0 @@\n-x\n-y\n"},
      {"newline added at the end",
       "x",
       "x\n",
       {0},
       {0},
       "@@ -1,1 +1,1 @@\n-x\n\\ No newline at end of file\n+x\n"},
      {"added last line without newline", "a\n", "a\nb", {}, {1}, "@@ -1,1 +1,2 @@\n a\n+b\n\\ No newline at end of file\n"},
      {"unselected deletion of a last line without newline",
       "a\nb",
       "a\n",
       {},
       {},
       ""},
      {"change at the first line", "a\nb\n", "z\nb\n", {0}, {0}, "@@ -1,2 +1,2 @@\n-a\n+z\n b\n"},
  };
  for (const auto& c : cases) {
    auto patch = build_staging_patch("f.txt", split(c.old_text), split(c.new_text), c.old_selected, c.new_selected, 3);
    // An empty body stands for a case where no patch at all is expected.
    if (c.body.empty()) {
      EXPECT_FALSE(patch) << c.name;
      continue;
    }
    ASSERT_TRUE(patch) << c.name;
    EXPECT_EQ(*patch, kHeader + c.body) << c.name;
  }
}

TEST(BuildStagingPatch, KeptLastLineWithoutNewlineIsContextWithTheMarker) {
  // "a b" (no final newline) against "a c": only the insertion of c is selected.
  auto patch = build_staging_patch("f.txt", split("a\nb"), split("a\n"), {}, {}, 3);
  EXPECT_FALSE(patch);
  // The removal of b is not selected, so b stays as context and, still being the last line without
  // a newline, carries the marker. Only c is added, which takes the hunk from 2 lines to 3.
  auto kept = build_staging_patch("f.txt", split("a\nb"), split("c\na\n"), {}, {0}, 3);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, std::string(kHeader) + "@@ -1,2 +1,3 @@\n+c\n a\n b\n\\ No newline at end of file\n");
}

TEST(BuildStagingPatch, ReplacementsFarApartGetHunksOfTheirOwn) {
  std::string old_text;
  for (int i = 0; i < 12; ++i) old_text += "l" + std::to_string(i) + "\n";
  auto replaced = [](int changed) {
    std::string out;
    for (int i = 0; i < 12; ++i) out += (i == 0 || i == changed ? "X" : "l") + std::to_string(i) + "\n";
    return out;
  };
  // Lines 0 and 7 replaced: the changes stand at annotated positions 0, 1 and 8, 9.
  auto near = build_staging_patch("f.txt", split(old_text), split(replaced(7)), {0, 7}, {0, 7}, 3);
  // Each hunk header holds four @ signs, so a count of 4 means one hunk. The six unchanged lines
  // l1 to l6 are just used up by three lines of context from each side.
  ASSERT_TRUE(near);
  EXPECT_EQ(std::count(near->begin(), near->end(), '@'), 4) << *near;
  // Lines 0 and 8: eight apart, two hunks.
  auto far = build_staging_patch("f.txt", split(old_text), split(replaced(8)), {0, 8}, {0, 8}, 3);
  ASSERT_TRUE(far);
  EXPECT_EQ(*far, std::string(kHeader) + "@@ -1,4 +1,4 @@\n-l0\n+X0\n l1\n l2\n l3\n" +
                      "@@ -6,7 +6,7 @@\n l5\n l6\n l7\n+X8\n-l8\n l9\n l10\n l11\n");
}

TEST(BuildStagingPatch, PositionsSevenAndEightApartInTheAnnotatedList) {
  // Pure insertions: position k of the annotated list is new line k.
  std::string old_text;
  for (int i = 0; i < 10; ++i) old_text += "l" + std::to_string(i) + "\n";
  // N0 goes first and the second insertion goes before old line second - 1, which makes it new
  // line `second`: for 7, N0 is at 0, l0 to l5 at 1 to 6, and N7 at 7.
  auto with_inserts = [&](int second) {
    std::string out = "N0\n";
    for (int i = 0; i < 10; ++i) {
      if (i + 1 == second) out += "N" + std::to_string(second) + "\n";
      out += "l" + std::to_string(i) + "\n";
    }
    return out;
  };
  auto seven = build_staging_patch("f.txt", split(old_text), split(with_inserts(7)), {}, {0, 7}, 3);
  ASSERT_TRUE(seven);
  EXPECT_EQ(std::count(seven->begin(), seven->end(), '@'), 4) << *seven;
  // With l0 to l6 between the insertions, l3 is in neither context, so two headers and eight @
  // signs are expected.
  auto eight = build_staging_patch("f.txt", split(old_text), split(with_inserts(8)), {}, {0, 8}, 3);
  ASSERT_TRUE(eight);
  EXPECT_EQ(std::count(eight->begin(), eight->end(), '@'), 8) << *eight;
}

TEST(BuildStagingPatch, QuotesNamesGitWouldReadOtherwise) {
  // The tab and the double quote force the quoted form, in which the a/ or b/ prefix stands inside
  // the quotes.
  auto patch = build_staging_patch("a\tb\"c.txt", split(""), split("x\n"), {}, {0}, 3);
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->substr(0, patch->find("@@")),
            "diff --git \"a/a\\tb\\\"c.txt\" \"b/a\\tb\\\"c.txt\"\n--- \"a/a\\tb\\\"c.txt\"\n+++ \"b/a\\tb\\\"c.txt\"\n");
  // A space or bytes outside ASCII do not bring on quoting; the name is written as it is.
  auto plain = build_staging_patch("dir/\xc3\xa4 x.txt", split(""), split("x\n"), {}, {0}, 3);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->substr(0, plain->find('\n')), "diff --git a/dir/\xc3\xa4 x.txt b/dir/\xc3\xa4 x.txt");
}

// A line command builds its patch from the script of the diff the pane showed when that diff
// is still held for the same texts. Random files of a few repeated lines, edited at random:
// the script read back from the shown answer's steps is the differ's own, and every selection's patch
// is the one worked out afresh, for staging (the target on the left) and for unstaging and
// discarding (on the right).
TEST(BuildStagingPatch, FromTheShownRowsIsThePatchWorkedOutAfresh) {
  // The fixed seed, with plain remainders instead of a library distribution, gives the same files
  // on every run and platform, so a failing round can be repeated.
  std::mt19937 random(29);
  const std::vector<std::string> words = {"a", "b", "c", "{", "}", "", "  return x;", "a"};
  // Gives 0 to n - 1; n must not be zero.
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> left(pick(30));
    for (auto& line : left) line = words[pick(words.size())];
    std::vector<std::string> right = left;
    for (std::size_t edits = pick(6); edits > 0; --edits) {
      // May equal the size, which is a valid place to insert but not to erase or replace, so those
      // two cases check it first.
      const std::size_t at = right.empty() ? 0 : pick(right.size() + 1);
      switch (pick(3)) {
        case 0: right.insert(right.begin() + static_cast<std::ptrdiff_t>(at), words[pick(words.size())]); break;
        case 1: if (at < right.size()) right.erase(right.begin() + static_cast<std::ptrdiff_t>(at)); break;
        // No entry of words ends in "!", so a replaced line never equals a line of the left file.
        default: if (at < right.size()) right[at] = words[pick(words.size())] + "!"; break;
      }
    }
    const auto text = [](const std::vector<std::string>& lines) {
      std::string out;
      for (const auto& line : lines) out += line + "\n";
      return out;
    };
    const std::string left_text = text(left), right_text = text(right);
    const auto left_views = git::patch::split_views(left_text);
    const auto right_views = git::patch::split_views(right_text);
    const auto shown = git::diff::script_of_steps(git::diff::column_rows(left_views.lines, right_views.lines).steps);
    // Stops the test here if the scripts differ, since the patches compared below are built from
    // this one.
    ASSERT_EQ(shown, git::diff::edit_script(left_views.lines, right_views.lines)) << left_text << "--\n" << right_text;

    // Each line is picked with a chance of one in three, whether it changed or not, so selections
    // also include unchanged lines and single sides of a replacement.
    for (int choice = 0; choice < 4; ++choice) {
      Selection left_picked, right_picked;
      for (std::size_t i = 0; i < left.size(); ++i) if (pick(3) == 0) left_picked.insert(i);
      for (std::size_t j = 0; j < right.size(); ++j) if (pick(3) == 0) right_picked.insert(j);
      EXPECT_EQ(build_staging_patch("f.txt", left_views, right_views, left_picked, right_picked, 3,
                                    git::patch::TargetSide::Left, &shown),
                build_staging_patch("f.txt", left_views, right_views, left_picked, right_picked, 3))
          << left_text << "--\n" << right_text;
      // The target's lines and selection come first, so both pairs swap places here, while `shown`
      // still runs from left to right; TargetSide::Right tells the builder so.
      EXPECT_EQ(build_staging_patch("f.txt", right_views, left_views, right_picked, left_picked, 3,
                                    git::patch::TargetSide::Right, &shown),
                build_staging_patch("f.txt", right_views, left_views, right_picked, left_picked, 3,
                                    git::patch::TargetSide::Right))
          << left_text << "--\n" << right_text;
    }
  }
}

}  // namespace
