// The line-staging patch builder: splitting texts into lines, and the exact patch text for
// selections of a file's changes (hunk headers, context, the no-newline marker, quoting).
// What git makes of these patches is checked against real repositories in staging_test.
#include <gtest/gtest.h>

#include <algorithm>

#include "changes/commands.hpp"
#include "changes/patch.hpp"

namespace {

using git::patch::build_staging_patch;
using git::patch::FileContents;
using git::patch::Selection;
using git::patch::split;

constexpr const char* kHeader = "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n";

TEST(Split, CutsAtLineFeedsAndRemembersTheFinalOne) {
  struct Case {
    std::string text;
    FileContents expected;
  };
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
    EXPECT_EQ(git::patch::join(split(c.text)), c.text);
  }
}

TEST(BuildStagingPatch, SelectionsOfOneChange) {
  const FileContents old_version = split("a\nb\nc\n");
  const FileContents new_version = split("a\nc\nd\n");
  struct Case {
    const char* name;
    Selection old_selected;
    Selection new_selected;
    std::optional<std::string> body;
  };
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
  auto eight = build_staging_patch("f.txt", split(old_text), split(with_inserts(8)), {}, {0, 8}, 3);
  ASSERT_TRUE(eight);
  EXPECT_EQ(std::count(eight->begin(), eight->end(), '@'), 8) << *eight;
}

TEST(BuildStagingPatch, QuotesNamesGitWouldReadOtherwise) {
  auto patch = build_staging_patch("a\tb\"c.txt", split(""), split("x\n"), {}, {0}, 3);
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->substr(0, patch->find("@@")),
            "diff --git \"a/a\\tb\\\"c.txt\" \"b/a\\tb\\\"c.txt\"\n--- \"a/a\\tb\\\"c.txt\"\n+++ \"b/a\\tb\\\"c.txt\"\n");
  auto plain = build_staging_patch("dir/\xc3\xa4 x.txt", split(""), split("x\n"), {}, {0}, 3);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->substr(0, plain->find('\n')), "diff --git a/dir/\xc3\xa4 x.txt b/dir/\xc3\xa4 x.txt");
}

}  // namespace
