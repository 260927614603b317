// Selecting some rows of a change stages, unstages or discards exactly what those rows
// show: the result is the file the rows give when walked top to bottom, never the edit
// script's order (every deletion before every insertion), which put kept lines after chosen
// ones. Checked in real repositories per command, and against an independent walk of the
// rows for random files, with `git apply` doing the applying.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <random>

#include "changes/diff.hpp"
#include "changes/patch.hpp"
#include "changes/staging.hpp"
#include "staging_places.hpp"
#include "support/fixture.hpp"

namespace {

using git::patch::FileContents;
using git::patch::Selection;
using git::patch::split;
using git::patch::TargetSide;
using staging_places::Place;
using staging_places::together;

enum class Command { Stage, Unstage, Discard };

struct Row {
  const char* name;
  Command command;
  std::string older;  // the diff's left side: index (stage, discard) or HEAD (unstage)
  std::string newer;  // its right side: the working file, or the index (unstage)
  Selection old_lines;
  Selection new_lines;
  std::string expected;  // the index (stage, unstage) or the working file (discard)
};

TEST(RowOrder, SelectedRowsLandWhereTheyAreShown) {
  const std::string abc = "a\nb\nc\n";
  const std::string ABc = "A\nB\nc\n";
  const Row rows[] = {
      {"stage the first of two rows", Command::Stage, abc, ABc, {0}, {0}, "A\nb\nc\n"},
      {"stage the second of two rows", Command::Stage, abc, ABc, {1}, {1}, "a\nB\nc\n"},
      {"stage the middle of three rows", Command::Stage, "a\nb\nc\nd\n", "A\nB\nC\nd\n", {1}, {1}, "a\nB\nc\nd\n"},
      {"stage the last of three rows", Command::Stage, "a\nb\nc\nd\n", "A\nB\nC\nd\n", {2}, {2}, "a\nb\nC\nd\n"},
      {"stage a removal row after a changed one", Command::Stage, "a\nb\nc\nd\n", "A\nd\n", {1}, {}, "a\nc\nd\n"},
      {"stage an addition row after a changed one", Command::Stage, "a\nd\n", "A\nB\nC\nd\n", {}, {1}, "a\nB\nd\n"},
      {"stage one CRLF row", Command::Stage, "a\r\nb\r\nc\r\n", "A\r\nB\r\nc\r\n", {0}, {0}, "A\r\nb\r\nc\r\n"},
      {"stage the first row, no final newline", Command::Stage, "a\nb", "A\nB", {0}, {0}, "A\nb"},
      {"stage the last row, no final newline", Command::Stage, "a\nb", "A\nB", {1}, {1}, "a\nB"},
      {"stage the whole change", Command::Stage, abc, ABc, {0, 1}, {0, 1}, ABc},
      {"unstage the first of two rows", Command::Unstage, abc, ABc, {0}, {0}, "a\nB\nc\n"},
      {"unstage the second of two rows", Command::Unstage, abc, ABc, {1}, {1}, "A\nb\nc\n"},
      {"unstage a removal row", Command::Unstage, "a\nb\nc\nd\n", "A\nd\n", {1}, {}, "A\nb\nd\n"},
      {"unstage an addition row", Command::Unstage, "a\nd\n", "A\nB\nC\nd\n", {}, {1}, "A\nC\nd\n"},
      {"unstage one row, no final newline", Command::Unstage, "a\nb", "A\nB", {0}, {0}, "a\nB"},
      {"unstage the whole change", Command::Unstage, abc, ABc, {0, 1}, {0, 1}, abc},
      {"discard the first of two rows", Command::Discard, abc, ABc, {0}, {0}, "a\nB\nc\n"},
      {"discard the second of two rows", Command::Discard, abc, ABc, {1}, {1}, "A\nb\nc\n"},
      {"discard the middle of three rows", Command::Discard, "a\nb\nc\nd\n", "A\nB\nC\nd\n", {1}, {1},
       "A\nb\nC\nd\n"},
      {"discard an addition row", Command::Discard, "a\nd\n", "A\nB\nC\nd\n", {}, {1}, "A\nC\nd\n"},
      {"discard one CRLF row", Command::Discard, "a\r\nb\r\nc\r\n", "A\r\nB\r\nc\r\n", {1}, {1},
       "A\r\nb\r\nc\r\n"},
      {"discard the whole change", Command::Discard, abc, ABc, {0, 1}, {0, 1}, abc},
  };
  std::deque<Place> places;
  std::vector<runtime::Task<git::Result<void>>> tasks;
  for (const Row& row : rows) {
    const Place& place = places.emplace_back();
    switch (row.command) {
      case Command::Stage:
        place.prepare(std::nullopt, row.older, row.newer);
        tasks.push_back(git::staging::stage_lines(place.handle, "f.txt", row.old_lines, row.new_lines));
        break;
      case Command::Unstage:
        place.prepare(row.older, row.newer, row.newer);
        tasks.push_back(git::staging::unstage_lines(place.handle, "f.txt", row.old_lines, row.new_lines));
        break;
      case Command::Discard:
        place.prepare(std::nullopt, row.older, row.newer);
        tasks.push_back(git::staging::discard_lines(place.handle, "f.txt", row.old_lines, row.new_lines));
        break;
    }
  }
  const auto results = together(std::move(tasks));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(results[i]) << results[i].error().display();
    const Place& place = places[i];
    if (row.command == Command::Discard) {
      EXPECT_EQ(place.repo.read("f.txt"), row.expected);
      EXPECT_EQ(place.index_text("f.txt"), row.older) << "the index must not change";
    } else {
      EXPECT_EQ(place.index_text("f.txt"), row.expected);
      EXPECT_EQ(place.repo.read("f.txt"), row.newer) << "the working file must not change";
    }
  }
}

// The oracle: the file the rows give, walked top to bottom. In a row of a change the
// target's line stays unless selected, and the other side's line enters when selected,
// the left line before the right one.
std::string walk_rows(const FileContents& left, const FileContents& right, const Selection& left_selected,
                      const Selection& right_selected, TargetSide target) {
  // The rows the patch works from: a last line without newline differs from one with.
  auto marked = [](const FileContents& version) {
    std::vector<std::string> lines = version.lines;
    if (!version.ends_with_newline && !lines.empty()) lines.back() += "\x01(no newline)";
    return lines;
  };
  const auto rows = git::diff::side_by_side_rows(marked(left), marked(right));
  struct Line {
    std::string text;
    bool bare;  // the last line of a version without final newline
  };
  std::vector<Line> out;
  auto take = [&](const FileContents& version, std::size_t number) {
    const std::size_t i = number - 1;
    out.push_back({version.lines[i], !version.ends_with_newline && i + 1 == version.lines.size()});
  };
  for (const auto& row : rows) {
    if (row.kind == git::diff::RowKind::Unchanged) {
      if (target == TargetSide::Left) {
        take(left, *row.left_number);
      } else {
        take(right, *row.right_number);
      }
      continue;
    }
    if (row.left_number) {
      const bool chosen = left_selected.contains(*row.left_number - 1);
      if (chosen == (target == TargetSide::Right)) take(left, *row.left_number);
    }
    if (row.right_number) {
      const bool chosen = right_selected.contains(*row.right_number - 1);
      if (chosen == (target == TargetSide::Left)) take(right, *row.right_number);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    text += out[i].text;
    if (i + 1 < out.size() || !out[i].bare) text += '\n';
  }
  return text;
}

FileContents random_version(std::mt19937& random) {
  static const char* const kLines[] = {"a", "b", "c", "d", "e", "a\r", ""};
  FileContents version;
  const std::size_t count = random() % 8;
  for (std::size_t i = 0; i < count; ++i) version.lines.push_back(kLines[random() % std::size(kLines)]);
  version.ends_with_newline = version.lines.empty() || random() % 3 != 0;
  // As read from a file: an empty last line without its newline is no line at all.
  return split(git::patch::join(version));
}

Selection random_selection(std::mt19937& random, std::size_t count) {
  Selection out;
  for (std::size_t i = 0; i < count; ++i) {
    if (random() % 2 == 0) out.insert(i);
  }
  return out;
}

// Random pairs of files and random selections of their lines (whole rows, single sides,
// whole changes), in both directions; git applies each patch to the target.
TEST(RowOrder, PatchesGiveWhatTheRowsShowForRandomFiles) {
  fixture::TempDir dir;
  fixture::private_home();
  std::mt19937 random(20261214);
  for (int round = 0; round < 300; ++round) {
    const FileContents left = random_version(random);
    const FileContents right = random_version(random);
    const Selection left_selected = random_selection(random, left.lines.size());
    const Selection right_selected = random_selection(random, right.lines.size());
    const TargetSide target = round % 2 == 0 ? TargetSide::Left : TargetSide::Right;
    const FileContents& target_version = target == TargetSide::Left ? left : right;
    const FileContents& other_version = target == TargetSide::Left ? right : left;
    const Selection& target_selected = target == TargetSide::Left ? left_selected : right_selected;
    const Selection& other_selected = target == TargetSide::Left ? right_selected : left_selected;

    const std::string expected = walk_rows(left, right, left_selected, right_selected, target);
    const auto patch = git::patch::build_staging_patch("f.txt", target_version, other_version, target_selected,
                                                       other_selected, 3, target);
    const std::string before = git::patch::join(target_version);
    SCOPED_TRACE("round " + std::to_string(round) + "\ntarget:\n" + before + "\nother:\n" +
                 git::patch::join(other_version) + "\npatch:\n" + patch.value_or("(none)"));
    if (!patch) {
      EXPECT_EQ(before, expected);
      continue;
    }
    fixture::write_file(dir.path() / "f.txt", before);
    fixture::write_file(dir.path() / "p.patch", *patch);
    const auto applied = fixture::git_exit(dir.path(), {"apply", "--whitespace=nowarn", "p.patch"});
    ASSERT_EQ(applied.code, 0);
    EXPECT_EQ(fixture::read_file(dir.path() / "f.txt"), expected);
  }
}

}  // namespace
