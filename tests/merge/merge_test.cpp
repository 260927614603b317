// The pure merge engine: chunking, layout, assembly, shapes and choice keys, with
// `git merge-file` as the oracle for whole merges.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <sstream>

#include "merge/commands.hpp"
#include "support/fixture.hpp"
#include "merge/merge.hpp"

namespace {

using namespace git::merge;

// Lines are views: the texts they look at live here until the test program ends.
std::string_view keep(std::string text) {
  // A deque never moves the strings it already holds when another is appended, so views handed out
  // earlier stay valid. In a vector, growth would relocate the strings and leave those views
  // dangling, short ones stored inline included.
  static std::deque<std::string> kept;
  return kept.emplace_back(std::move(text));
}

// "a b c" -> {"a", "b", "c"}; "" -> {}.
Lines L(const std::string& words) {
  // Splitting is on whitespace, so this form can't express an empty line or a line containing a
  // space; tests that need those use brace lists or keep(). Every call stores fresh copies, so
  // equal Lines match by content, not by address.
  Lines out;
  std::istringstream in(words);
  for (std::string word; in >> word;) out.push_back(keep(word));
  return out;
}

MergeChunk C(ChunkKind kind, std::size_t b0, std::size_t b1, std::size_t o0, std::size_t o1, std::size_t t0,
             std::size_t t1) {
  return {kind, {b0, b1}, {o0, o1}, {t0, t1}};
}

constexpr auto U = ChunkKind::Unchanged;
constexpr auto O = ChunkKind::OursOnly;
constexpr auto T = ChunkKind::TheirsOnly;
constexpr auto S = ChunkKind::BothSame;
constexpr auto X = ChunkKind::Conflict;

struct ChunkCase {
  const char* name;
  Lines base, ours, theirs;
  std::vector<MergeChunk> expected;
};

TEST(SplitIntoChunks, Table) {
  const std::vector<ChunkCase> cases = {
      {"all empty", {}, {}, {}, {}},
      {"identical", L("a b c"), L("a b c"), L("a b c"), {C(U, 0, 3, 0, 3, 0, 3)}},
      {"empty base, same lines", {}, L("x y"), L("x y"), {C(S, 0, 0, 0, 2, 0, 2)}},
      {"empty base, different lines", {}, L("x"), L("y z"), {C(X, 0, 0, 0, 1, 0, 2)}},
      {"both emptied the file", L("a b"), {}, {}, {C(S, 0, 2, 0, 0, 0, 0)}},
      {"theirs emptied, ours untouched", L("a b"), L("a b"), {}, {C(T, 0, 2, 0, 2, 0, 0)}},
      {"insert after first, append at end",
       L("a b c"),
       L("a x b c"),
       L("a b c y"),
       {C(U, 0, 1, 0, 1, 0, 1), C(O, 1, 1, 1, 2, 1, 1), C(U, 1, 3, 2, 4, 1, 3), C(T, 3, 3, 4, 4, 3, 4)}},
      {"touching changes are one conflict",
       L("a b c d"),
       L("a B c d"),
       L("a b C d"),
       {C(U, 0, 1, 0, 1, 0, 1), C(X, 1, 3, 1, 3, 1, 3), C(U, 3, 4, 3, 4, 3, 4)}},
      {"insertion at the hunk's end joins it",
       L("a b c"),
       L("a X c"),
       L("a b Y c"),
       {C(U, 0, 1, 0, 1, 0, 1), C(X, 1, 2, 1, 2, 1, 3), C(U, 2, 3, 2, 3, 3, 4)}},
      {"same insertion", L("a b"), L("a x b"), L("a x b"),
       {C(U, 0, 1, 0, 1, 0, 1), C(S, 1, 1, 1, 2, 1, 2), C(U, 1, 2, 2, 3, 2, 3)}},
      {"different insertions", L("a b"), L("a x b"), L("a y b"),
       {C(U, 0, 1, 0, 1, 0, 1), C(X, 1, 1, 1, 2, 1, 2), C(U, 1, 2, 2, 3, 2, 3)}},
      {"same change plus one more line on ours",
       L("a b c d"),
       L("a X Y d"),
       L("a X c d"),
       {C(U, 0, 1, 0, 1, 0, 1), C(X, 1, 3, 1, 3, 1, 3), C(U, 3, 4, 3, 4, 3, 4)}},
      {"ours appends", L("a b"), L("a b c"), L("a b"), {C(U, 0, 2, 0, 2, 0, 2), C(O, 2, 2, 2, 3, 2, 2)}},
      {"separate changes",
       L("a b c d e"),
       L("a B c d e"),
       L("a b c D e"),
       {C(U, 0, 1, 0, 1, 0, 1), C(O, 1, 2, 1, 2, 1, 2), C(U, 2, 3, 2, 3, 2, 3), C(T, 3, 4, 3, 4, 3, 4),
        C(U, 4, 5, 4, 5, 4, 5)}},
      {"both delete the same line", L("a b c"), L("a c"), L("a c"),
       {C(U, 0, 1, 0, 1, 0, 1), C(S, 1, 2, 1, 1, 1, 1), C(U, 2, 3, 1, 2, 1, 2)}},
      {"carriage return makes a line differ", {"a"}, {"a\r"}, {"a"}, {C(O, 0, 1, 0, 1, 0, 1)}},
      {"same change with and without carriage return", {"a"}, {"b"}, {"b\r"}, {C(X, 0, 1, 0, 1, 0, 1)}},
  };
  for (const ChunkCase& c : cases) {
    EXPECT_EQ(split_into_chunks(c.base, c.ours, c.theirs), c.expected) << c.name;
  }
}

// Random three-way inputs: the chunk list keeps its invariants, and resolving every chunk
// to one side gives back exactly that side.
TEST(SplitIntoChunks, InvariantsAndRoundTripsOnRandomInputs) {
  // The seed is fixed and the engine's sequence is set by the C++ standard, so a failing trial
  // number reproduces the same input on every run.
  std::mt19937 random(7);
  // Lines are drawn from a handful of digits, so texts repeat often and many alignments are
  // possible. A replacement may also equal the line it replaces, which leaves that line unchanged.
  auto mutate = [&](const Lines& from) {
    Lines out;
    for (const std::string_view line : from) {
      const int roll = static_cast<int>(random() % 10);
      if (roll == 0) continue;                                           // delete
      if (roll == 1) out.push_back(keep(std::to_string(random() % 4)));  // replace
      else out.push_back(line);
      // For a roll of 2 the else branch above has already copied the original line, so the new one
      // follows it rather than replacing it.
      if (roll == 2) out.push_back(keep(std::to_string(random() % 4)));  // insert after
    }
    return out;
  };
  for (int trial = 0; trial < 400; ++trial) {
    Lines base;
    // A length of zero is possible; all three sides are then empty and the chunk list has to be
    // empty too.
    const int n = static_cast<int>(random() % 25);
    for (int i = 0; i < n; ++i) base.push_back(keep(std::to_string(random() % 5)));
    const Lines ours = mutate(base);
    const Lines theirs = mutate(base);
    const auto chunks = split_into_chunks(base, ours, theirs);

    // These mark where the next chunk must begin on each side. Requiring every start to equal the
    // previous end, and the last ends to equal the text sizes, proves that the chunks cover each
    // line exactly once, in order and without gaps.
    std::size_t b = 0, o = 0, t = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const MergeChunk& chunk = chunks[i];
      ASSERT_EQ(chunk.base_range.start, b);
      ASSERT_EQ(chunk.ours_range.start, o);
      ASSERT_EQ(chunk.theirs_range.start, t);
      b = chunk.base_range.end, o = chunk.ours_range.end, t = chunk.theirs_range.end;
      if (chunk.kind == U) {
        ASSERT_GT(chunk.base_range.size(), 0u);
        // Equal sizes are asserted first because the loop below uses the base size to index all
        // three sides.
        ASSERT_EQ(chunk.ours_range.size(), chunk.base_range.size());
        ASSERT_EQ(chunk.theirs_range.size(), chunk.base_range.size());
        for (std::size_t k = 0; k < chunk.base_range.size(); ++k) {
          ASSERT_EQ(base[chunk.base_range.start + k], ours[chunk.ours_range.start + k]);
          ASSERT_EQ(base[chunk.base_range.start + k], theirs[chunk.theirs_range.start + k]);
        }
      }
      if (i > 0) {
        // Exactly one of two neighbours is unchanged, so kinds strictly alternate. Two adjacent
        // changed chunks, or two adjacent unchanged ones, would mean that a run was split which
        // belongs together.
        ASSERT_TRUE((chunks[i - 1].kind == U) != (chunk.kind == U)) << "trial " << trial;
      }
    }
    ASSERT_EQ(b, base.size());
    ASSERT_EQ(o, ours.size());
    ASSERT_EQ(t, theirs.size());

    // The const reference gives &base_lines the same pointer type as &ours and &theirs. The braced
    // list below needs all its pairs to have one type, and &base would be a pointer to non-const.
    const Lines& base_lines = base;
    for (auto [side, expected] : {std::pair{MergeSide::Ours, &ours}, std::pair{MergeSide::Theirs, &theirs},
                                  std::pair{MergeSide::Base, &base_lines}}) {
      Choices all;
      // Unchanged and one-sided chunks get an explicit choice as well, so no default takes part
      // and the output must be purely one side.
      for (std::size_t i = 0; i < chunks.size(); ++i) all[i] = side;
      ASSERT_EQ(assemble_resolution(chunks, all, base, ours, theirs), *expected) << "trial " << trial;
    }
  }
}

TEST(AssembleResolution, DefaultsAndChoices) {
  // Ours alone changes b, giving chunk 1, and both sides change d differently, giving chunk 3. The
  // choice keys below are these chunk indexes, so the asserts on the list come first.
  const Lines base = L("a b c d e"), ours = L("a B c D1 e"), theirs = L("a b c D2 e");
  const auto chunks = split_into_chunks(base, ours, theirs);
  ASSERT_EQ(chunks.size(), 5u);  // U, O, U, X, U
  ASSERT_EQ(chunks[3].kind, X);
  // With no choices, chunk 1 gives B by default while conflict 3 gives nothing, hence "a B c e".
  // Both puts ours before theirs, so chunk 3 becomes D1 D2; on unchanged chunk 0 it takes the line
  // from each side, hence "a a". Key 99 matches no chunk and has no effect.
  struct Case {
    const char* name;
    Choices choices;
    Lines expected;
  } cases[] = {
      {"unchosen conflict contributes nothing", {}, L("a B c e")},
      {"conflict to theirs", {{3, MergeSide::Theirs}}, L("a B c D2 e")},
      {"conflict to both", {{3, MergeSide::Both}}, L("a B c D1 D2 e")},
      {"conflict to base", {{3, MergeSide::Base}}, L("a B c d e")},
      {"ours-only chunk to base", {{1, MergeSide::Base}, {3, MergeSide::Ours}}, L("a b c D1 e")},
      {"unchanged chunk to both doubles it", {{0, MergeSide::Both}, {3, MergeSide::Ours}}, L("a a B c D1 e")},
      {"index past the last chunk", {{3, MergeSide::Ours}, {99, MergeSide::Theirs}}, L("a B c D1 e")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assemble_resolution(chunks, c.choices, base, ours, theirs), c.expected) << c.name;
  }
  // Any choice settles a conflict, Base included, even though it takes neither side's change.
  EXPECT_EQ(unresolved_conflicts(chunks, {}), 1u);
  EXPECT_EQ(unresolved_conflicts(chunks, {{3, MergeSide::Base}}), 0u);
  // An insertion has no base lines to take.
  const auto inserted = split_into_chunks(L("a"), L("a x"), L("a y"));
  // Chunk 1 is the conflict between x and y, with base range 1..1. Chunks hold ranges rather than
  // text, so freshly built Lines with the same content can be passed here.
  EXPECT_TRUE(lines_for_side(MergeSide::Base, inserted[1], L("a"), L("a x"), L("a y")).empty());
}

// Writes a filler row as "~" so that a whole pane can be compared with an L() literal.
Lines texts(const std::vector<AlignedLine>& pane) {
  Lines out;
  for (const AlignedLine& row : pane) out.push_back(row.is_filler ? "~" : row.text);
  return out;
}

TEST(BuildAlignedLayout, HeightsFillersAndNumbers) {
  // Chunks: U(a), X(b | B1 B2 | T), U(c), S(d deleted by both), U(e), O(ours appends f).
  const Lines base = L("a b c d e"), ours = L("a B1 B2 c e f"), theirs = L("a T c e");
  const auto chunks = split_into_chunks(base, ours, theirs);
  ASSERT_EQ(chunks.size(), 6u);
  ASSERT_EQ(chunks[1].kind, X);
  ASSERT_EQ(chunks[3].kind, S);

  const auto plain = build_aligned_layout(chunks, base, ours, theirs, {});
  // A chunk is as tall as its tallest pane, result included. Chunk 1 has two lines in ours, one in
  // theirs and none in the undecided result, so its height is 2. Chunk 3 was deleted by both and
  // has no rows at all.
  EXPECT_EQ(plain.chunk_heights, (std::vector<std::size_t>{1, 2, 1, 0, 1, 1}));
  // Starts are running sums of the heights. The zero-height chunk 3 therefore shares start 4 with
  // chunk 4, and a row number alone doesn't always identify a single chunk.
  EXPECT_EQ(plain.chunk_starts, (std::vector<std::size_t>{0, 1, 3, 4, 4, 5}));
  EXPECT_EQ(texts(plain.ours), L("a B1 B2 c e f"));
  EXPECT_EQ(texts(plain.theirs), L("a T ~ c e ~"));
  EXPECT_EQ(texts(plain.result), L("a ~ ~ c e f"));

  const auto chosen = build_aligned_layout(chunks, base, ours, theirs, {{1, MergeSide::Both}, {3, MergeSide::Base}});
  // Choices change the layout: Both puts B1 B2 T in the result, raising chunk 1 from 2 rows to 3,
  // and taking base for chunk 3 brings d back as one row. Ours and theirs are padded with fillers
  // to match.
  EXPECT_EQ(chosen.chunk_heights, (std::vector<std::size_t>{1, 3, 1, 1, 1, 1}));
  EXPECT_EQ(texts(chosen.ours), L("a B1 B2 ~ c ~ e f"));
  EXPECT_EQ(texts(chosen.theirs), L("a T ~ ~ c ~ e ~"));
  EXPECT_EQ(texts(chosen.result), L("a B1 B2 T c d e f"));

  // The result pane is, row for row, what saving writes.
  Lines shown;
  for (const AlignedLine& row : chosen.result) {
    if (!row.is_filler) shown.push_back(row.text);
  }
  EXPECT_EQ(shown, assemble_resolution(chunks, {{1, MergeSide::Both}, {3, MergeSide::Base}}, base, ours, theirs));

  for (const auto& layout : {plain, chosen}) {
    const std::size_t rows = layout.ours.size();
    EXPECT_EQ(layout.result.size(), rows);
    EXPECT_EQ(layout.theirs.size(), rows);
    for (auto [pane, count] : {std::pair{&layout.ours, ours.size()}, std::pair{&layout.theirs, theirs.size()}}) {
      // Line numbers count from 1 and skip fillers without leaving a gap. Ending at count + 1
      // shows that every line of the side appears in its pane.
      std::size_t next = 1;
      for (const AlignedLine& row : *pane) {
        if (row.is_filler) {
          EXPECT_FALSE(row.line_number);
          continue;
        }
        EXPECT_EQ(row.line_number, std::optional<std::size_t>(next++));
      }
      EXPECT_EQ(next, count + 1);
    }
    for (std::size_t i = 0; i < layout.chunk_starts.size(); ++i) {
      // Every row in a chunk's span carries that chunk's index in all three panes, fillers
      // included. A zero-height chunk has no rows to check. Result rows have no line number,
      // whether filled or not.
      for (std::size_t r = layout.chunk_starts[i]; r < layout.chunk_starts[i] + layout.chunk_heights[i]; ++r) {
        EXPECT_EQ(layout.ours[r].chunk_index, i);
        EXPECT_EQ(layout.result[r].chunk_index, i);
        EXPECT_EQ(layout.theirs[r].chunk_index, i);
        EXPECT_FALSE(layout.result[r].line_number);
      }
    }
  }

  const auto empty = build_aligned_layout({}, {}, {}, {}, {});
  EXPECT_TRUE(empty.ours.empty() && empty.result.empty() && empty.theirs.empty() && empty.chunk_starts.empty() &&
              empty.chunk_heights.empty());
}

TEST(ShapeOf, Table) {
  // Stages are listed as base, ours, theirs, and nullopt marks an absent one. The default mode is
  // that of a regular file.
  auto stage = [](std::string bytes, std::uint32_t mode = 0100644) { return Stage{mode, "0", std::move(bytes)}; };
  // The two strings sit on either side of the limit: index 7999 is the last of the first 8000
  // bytes, where a NUL makes the content binary, while a NUL at index 8000 is just past it and
  // leaves it text.
  std::string nul_7999(8000, 'x');
  nul_7999[7999] = '\0';
  std::string nul_8000(8001, 'x');
  nul_8000[8000] = '\0';
  struct Case {
    const char* name;
    ConflictStages stages;
    ConflictShape expected;
  } cases[] = {
      {"no stages", {}, ConflictShape::Text},
      {"three texts", {stage("a\n"), stage("b\n"), stage("c\n")}, ConflictShape::Text},
      {"deleted by us, binary theirs", {stage("a"), std::nullopt, stage(nul_7999)}, ConflictShape::DeletedByUs},
      {"deleted by them", {stage("a"), stage("b"), std::nullopt}, ConflictShape::DeletedByThem},
      {"both deleted", {stage("a"), std::nullopt, std::nullopt}, ConflictShape::BothDeleted},
      {"both deleted, binary base", {stage(nul_7999), std::nullopt, std::nullopt}, ConflictShape::BothDeleted},
      {"added by both", {std::nullopt, stage("a"), stage("b")}, ConflictShape::Text},
      {"NUL at 7999 in base", {stage(nul_7999), stage("b"), stage("c")}, ConflictShape::Binary},
      {"NUL at 8000", {stage(nul_8000), stage(nul_8000), stage("c")}, ConflictShape::Text},
      {"symbolic link", {stage("a"), stage("target", 0120000), stage("b")}, ConflictShape::Binary},
      {"submodule", {stage(""), stage("", 0160000), stage("", 0160000)}, ConflictShape::Binary},
  };
  // The rows also fix precedence: a missing side decides the shape before any binary check, so a
  // deletion with binary content is still a deletion. A link or submodule mode gives Binary
  // whatever the bytes are.
  for (const Case& c : cases) EXPECT_EQ(shape_of(c.stages), c.expected) << c.name;
}

TEST(SplitAndJoinLines, Bytes) {
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\r\n", {"a\r", "b\r"}},
      {"\xff\xfe\n", {"\xff\xfe"}},
  };
  // A newline ends a line rather than starting another, so "a" and "a\n" both split into one line.
  // The difference is lost here, which is why join_lines takes a flag for the final newline.
  // Carriage returns stay part of the line.
  for (const Case& c : cases) EXPECT_EQ(split_lines(c.bytes), c.lines) << c.bytes;
  EXPECT_EQ(join_lines({"a", "b"}, true), "a\nb\n");
  EXPECT_EQ(join_lines({"a", "b"}, false), "a\nb");
  // No lines give no bytes even with the final newline requested, whereas one empty line gives
  // "\n". An empty file and a file holding a blank line thus stay distinct.
  EXPECT_EQ(join_lines({}, true), "");
  EXPECT_EQ(join_lines({""}, true), "\n");
}

TEST(PathRefusal, Table) {
  // A ".." component is refused wherever it stands, even in "a/..", which doesn't climb above the
  // starting directory. Only whole components count, so "..a" and "a.." are accepted below.
  for (const char* bad : {"", "/etc/passwd", "..", "../x", "a/../../x", "a/.."}) {
    EXPECT_TRUE(path_refusal(bad)) << bad;
  }
  for (const char* good : {"a.txt", "dir/a.txt", "..a", "a..", "x[12].txt", ".hidden/f"}) {
    EXPECT_FALSE(path_refusal(good)) << good;
  }
}

// Past the differ's search cap a long file still chunks into the small changes git finds,
// not one conflict over everything between them.
TEST(SplitIntoChunks, LargeFileKeepsSmallConflicts) {
  Lines base;
  std::vector<std::string> storage;
  for (int i = 0; i < 30000; ++i) storage.push_back("line " + std::to_string(i));
  // Views are taken only after storage is complete, because growing the vector would move the
  // strings they point to.
  for (const std::string& line : storage) base.push_back(line);
  Lines ours = base, theirs = base;
  ours[100] = "ours 100";
  theirs[100] = "theirs 100";
  theirs[29000] = "theirs 29000";
  const auto chunks = split_into_chunks(base, ours, theirs);
  // The edits replace lines in place, so indexes agree on all sides: unchanged 0..100, conflict at
  // 100, unchanged 101..29000, theirs only at 29000, then unchanged to 30000.
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[1], C(X, 100, 101, 100, 101, 100, 101));
  EXPECT_EQ(chunks[3], C(T, 29000, 29001, 29000, 29001, 29000, 29001));
}

// git merge-file as the oracle: generated base/ours/theirs with edits at least four
// unchanged lines apart. Every clean chunk taken by default gives git's bytes; every
// conflict chunk is one of git's conflicts (rendered with git's markers, byte for byte).
TEST(SplitIntoChunks, AgreesWithGitMergeFile) {
  fixture::TempDir dir;
  std::mt19937 random(11);
  int with_conflicts = 0;
  for (int trial = 0; trial < 40; ++trial) {
    Lines base, ours, theirs;
    const int blocks = 8 + static_cast<int>(random() % 20);
    int serial = 0;
    for (int block = 0; block < blocks; ++block) {
      for (int k = 0; k < 5; ++k) {  // unchanged separation
        // The serial number makes each separator line unique, so there is just one sensible way to
        // align the three texts and both merge implementations should find the same one.
        const std::string_view line = keep("line " + std::to_string(serial++));
        base.push_back(line), ours.push_back(line), theirs.push_back(line);
      }
      const std::string_view old_line = keep("old " + std::to_string(block));
      const std::string_view o = keep("ours " + std::to_string(block)), t = keep("theirs " + std::to_string(block));
      // Kind 8 falls to the default and adds no edit, so the separators of two blocks run together
      // into ten unchanged lines.
      int kind = static_cast<int>(random() % 9);
      // Even trials turn both conflicting kinds into ours-only changes, so they can't conflict.
      if (trial % 2 == 0 && (kind == 3 || kind == 7)) kind = 0;  // half the trials merge cleanly
      switch (kind) {
        case 0: base.push_back(old_line), ours.push_back(o), theirs.push_back(old_line); break;  // ours only
        case 1: base.push_back(old_line), ours.push_back(old_line), theirs.push_back(t); break;  // theirs only
        case 2: base.push_back(old_line), ours.push_back(o), theirs.push_back(o); break;         // same change
        case 3: base.push_back(old_line), ours.push_back(o), theirs.push_back(t); break;         // conflict
        case 4: ours.push_back(o); break;                                                        // ours inserts
        case 5: base.push_back(old_line), ours.push_back(old_line); break;                       // theirs deletes
        case 6: base.push_back(old_line); break;                                                 // both delete
        case 7:  // conflict of two lines against one
          base.push_back(old_line), ours.push_back(o), ours.push_back(keep(std::string(o) + "b")), theirs.push_back(t);
          break;
        default: break;
      }
    }
    // The closing lines make sure that the last block's edit is also followed by unchanged text.
    for (int k = 0; k < 5; ++k) {
      const std::string_view line = keep("tail " + std::to_string(k));
      base.push_back(line), ours.push_back(line), theirs.push_back(line);
    }
    fixture::write_file(dir.path() / "base", join_lines(base, true));
    fixture::write_file(dir.path() / "ours", join_lines(ours, true));
    fixture::write_file(dir.path() / "theirs", join_lines(theirs, true));
    // git merge-file exits with the number of conflicts it left.
    const auto [git_conflicts, git_bytes] = fixture::git_exit(
        dir.path(), {"merge-file", "-p", "-L", "ours", "-L", "base", "-L", "theirs", "ours", "base", "theirs"});

    const auto chunks = split_into_chunks(base, ours, theirs);
    Lines rendered;
    int conflicts = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      if (chunks[i].kind != X) {
        // The chunk is passed as a list of one with no choices, so it takes its default. Its
        // ranges still refer to the whole texts, which is why those are passed uncut.
        const Lines part = assemble_resolution({chunks[i]}, {}, base, ours, theirs);
        rendered.insert(rendered.end(), part.begin(), part.end());
        continue;
      }
      ++conflicts;
      // The marker labels must match the -L arguments given to git above for the bytes to agree.
      rendered.push_back("<<<<<<< ours");
      for (auto& line : lines_for_side(MergeSide::Ours, chunks[i], base, ours, theirs)) rendered.push_back(line);
      rendered.push_back("=======");
      for (auto& line : lines_for_side(MergeSide::Theirs, chunks[i], base, ours, theirs)) rendered.push_back(line);
      rendered.push_back(">>>>>>> theirs");
    }
    // Git caps this exit status at 127, but a trial has at most 27 blocks with one conflict each,
    // so the count is exact.
    EXPECT_EQ(conflicts, git_conflicts) << "trial " << trial;
    EXPECT_EQ(join_lines(rendered, true), git_bytes) << "trial " << trial;
    if (conflicts == 0) {
      // The loop above assembled chunks one at a time; this checks that assembling the full list
      // in one call gives the same bytes.
      EXPECT_EQ(join_lines(assemble_resolution(chunks, {}, base, ours, theirs), true), git_bytes);
    }
    with_conflicts += conflicts > 0;
  }
  // Guards the generator itself: both conflicting and clean trials must occur, or one half of the
  // comparison would pass without testing anything.
  EXPECT_GT(with_conflicts, 0);
  EXPECT_LT(with_conflicts, 40);
}

}  // namespace
