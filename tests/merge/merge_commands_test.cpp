// The merge view commands on real conflicted repositories made by the test: stages read
// from the index, resolutions written and staged, and every refusal leaving the working
// tree and the index as they were.
#include <gtest/gtest.h>

#include "support/call_body.hpp"
#include "support/fixture.hpp"
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "merge/commands.hpp"
#include "commands/dispatcher.hpp"
#include "commands/json.hpp"
#include "merge/conflict_stages.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"

namespace {

using namespace git::merge;
using commands::Json;
namespace fs = std::filesystem;

using commands_test::call;

// A repository stopped in a merge of `other` into `main`: `setup` writes the base commit,
// `ours` and `theirs` each change the tree from it.
struct Conflicted {
  using Step = std::function<void(const fixture::Checkout&)>;
  // Each instance owns its repository, so a test may resolve paths without disturbing another
  // test.
  fixture::Repo repo;

  Conflicted(const Step& setup, const Step& ours, const Step& theirs) { stop_in_merge(repo, setup, ours, theirs); }
  // A copy of a seeded merge.
  explicit Conflicted(const fixture::Seed& seed) : repo(seed) {}

  // The order gives the sides their meaning: the branch checked out during the merge is ours.
  // Theirs is committed on "other" first, then main is checked out again, so that ours starts from
  // the base and not from their change.
  static void stop_in_merge(const fixture::Checkout& repo, const Step& setup, const Step& ours, const Step& theirs) {
    repo.git("commit -q --allow-empty -m root");
    setup(repo);
    repo.git("add -A");
    repo.git("commit -q -m base");
    repo.git("checkout -q -b other");
    theirs(repo);
    repo.git("add -A");
    repo.git("commit -q -m theirs");
    repo.git("checkout -q main");
    ours(repo);
    repo.git("add -A");
    repo.git("commit -q -m ours");
    // git merge ends with a failure status when it stops at conflicts, and that is the outcome
    // wanted here.
    repo.git("merge -q other", true);
  }

  // Holds what the merge commands have in common; each helper below adds the argument its own
  // command needs.
  Json args(const std::string& path) const { return {{"root", repo.root().string()}, {"path", path}}; }
  commands::Answer view(const std::string& path, Json resolutions = Json::object()) const {
    Json a = args(path);
    a["resolutions"] = std::move(resolutions);
    return call("merge_view", a);
  }
  commands::Answer resolve(const std::string& path, Json resolutions) const {
    Json a = args(path);
    a["resolutions"] = std::move(resolutions);
    return call("resolve_merge", a);
  }
  commands::Answer whole(const std::string& path, const std::string& side) const {
    Json a = args(path);
    a["side"] = side;
    return call("resolve_whole_file", a);
  }
  // A failed call is recorded as a test failure and gives an empty string, which is the name of no
  // shape.
  std::string shape(const std::string& path) const {
    auto answer = call("conflict_shape", args(path));
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer->get<std::string>() : "";
  }
  // Lists the conflict stages 1 to 3 of a path. An empty result means that the index holds no
  // conflict for it.
  std::string unmerged(const std::string& path) const { return repo.git("ls-files -u -- " + fixture::quote(path)); }
  // Everything a refusal must leave alone: the index, the status and every file's bytes.
  std::string snapshot() const {
    // The debug listing includes the file times and sizes kept in the index, so even staging the
    // same bytes again could show as a change.
    std::string out = repo.git("ls-files -s --debug") + repo.git("status --porcelain=v2 -z --untracked-files=all");
    for (const auto& entry : fs::recursive_directory_iterator(repo.root())) {
      if (entry.path().string().find("/.git") != std::string::npos) continue;
      out += entry.path().string() + "\n";
      // Links are tested first because is_regular_file follows them: a link to a file would
      // otherwise add that file's bytes, and a changed target could go unnoticed.
      if (entry.is_symlink()) out += fs::read_symlink(entry.path()).string();
      else if (entry.is_regular_file()) out += fixture::read_file(entry.path());
    }
    return out;
  }
};

std::vector<std::string> kinds(const Json& view) {
  std::vector<std::string> out;
  for (const auto& chunk : view["chunks"]) out.push_back(chunk["kind"]);
  return out;
}

// The view as a tree of JSON values, each pane text made UTF-8 first: the form the view's
// text writer must match byte for byte.
Json tree_of(const LineRange& range) { return {{"start", range.start}, {"end", range.end}}; }

// Rows keep the order of the pane. A filler has no line number and gets null, so the key is
// present in every row.
Json tree_of(const std::vector<AlignedLine>& pane) {
  Json rows = Json::array();
  for (const AlignedLine& line : pane) {
    Json row = Json::object();
    row["text"] = text::is_utf8(line.text) ? std::string(line.text) : text::lossy(line.text);
    row["lineNumber"] = line.line_number ? Json(*line.line_number) : Json(nullptr);
    row["chunkIndex"] = line.chunk_index;
    row["isFiller"] = line.is_filler;
    rows.push_back(std::move(row));
  }
  return rows;
}

// The reference for the hand-written view text. Keys are added in the order in which the writer
// puts them out, as the two texts are compared as strings and not as values.
std::string tree_encoding(const std::string& path, const std::vector<MergeChunk>& chunks,
                          const AlignedMergeLayout& layout, ConflictShape shape) {
  Json view = Json::object();
  view["path"] = path;
  view["chunks"] = Json::array();
  for (const MergeChunk& chunk : chunks) {
    view["chunks"].push_back({{"kind", wire_name(chunk.kind)},
                              {"baseRange", tree_of(chunk.base_range)},
                              {"oursRange", tree_of(chunk.ours_range)},
                              {"theirsRange", tree_of(chunk.theirs_range)}});
  }
  view["layout"] = {{"ours", tree_of(layout.ours)},
                    {"result", tree_of(layout.result)},
                    {"theirs", tree_of(layout.theirs)},
                    {"chunkStarts", layout.chunk_starts},
                    {"chunkHeights", layout.chunk_heights}};
  view["shape"] = wire_name(shape);
  // The path may hold bytes that are not UTF-8, so the encoding goes through the commands' own
  // encoder, like other answers.
  return commands::encode(view);
}

// One input for both writers of a view: the three stages, the sides chosen by chunk index, and the
// shape.
struct ViewCase {
  std::string path;
  Lines base, ours, theirs;
  Choices choices;
  ConflictShape shape;
};

// Texts that need escapes, invalid UTF-8, carriage returns and empty lines, with a conflict
// left open, taken from the base (whose control characters then reach the result pane) and
// from both sides; no stages; and shapes without panes.
std::vector<ViewCase> view_cases() {
  std::string controls;
  // Runs through every control character, the zero byte and the line feed among them, so in the
  // base text this run is split into two lines at the line feed.
  for (char c = 0; c < 0x20; ++c) controls += c;
  controls += "\x7f";
  // The three texts are static so that they outlive the function, along with whatever in the
  // returned cases refers to their bytes.
  static const std::string base =
      "plain\n\nq\"uo\\te \\\"\n" + controls + "\ncaf\xe9\nkeep\nalso\r\nx\n";
  static const std::string ours =
      "plain\n\nq\"uo\\te \\\"\nours \xff\xfe \xc0\xaf\n\ncaf\xe9\nkeep\nalso\r\nx\nadded\n";
  static const std::string theirs =
      "plain\n\nq\"uo\\te \\\"\ntheirs \xed\xa0\x80 \xf0\x9f\x98\ncafé ✓ 😀\n\nkeep\nalso\r\nx\n";
  const Lines b = text::split_lines(base), o = text::split_lines(ours), t = text::split_lines(theirs);
  const auto chunks = split_into_chunks(b, o, t);
  EXPECT_GT(chunks.size(), 2u);
  const auto conflict = std::find_if(chunks.begin(), chunks.end(),
                                     [](const MergeChunk& chunk) { return chunk.kind == ChunkKind::Conflict; });
  EXPECT_NE(conflict, chunks.end());
  // Choices are keyed by a chunk's position in the whole list, unchanged chunks included, and not
  // by the number of the conflict.
  const auto k = static_cast<std::size_t>(conflict - chunks.begin());

  std::vector<ViewCase> cases;
  // The same chunks are used three times: with the conflict open, the result pane has fillers for
  // it; with Base it shows the control characters; with Both it holds ours' lines and then
  // theirs'.
  for (const Choices& choices : {Choices{}, Choices{{k, MergeSide::Base}}, Choices{{k, MergeSide::Both}}}) {
    cases.push_back({"dir/f.txt", b, o, t, choices, ConflictShape::Text});
  }
  cases.push_back({"empty.txt", {}, {}, {}, {}, ConflictShape::Text});
  // The path itself needs escapes here and has a byte that is not UTF-8, while the panes stay
  // empty.
  cases.push_back({"odd \"name\"\\\xff\t\n.bin", {}, {}, {}, {}, ConflictShape::Binary});
  cases.push_back({"gone.txt", {}, {}, {}, {}, ConflictShape::BothDeleted});
  return cases;
}

// Chunks and layout are computed once for the reference, while the writer works out its own layout
// from the same input. Equal texts therefore show that both the layout and the escaping agree.
TEST(ViewJson, WritesWhatTheJsonLibraryWould) {
  for (const ViewCase& c : view_cases()) {
    const auto case_chunks = split_into_chunks(c.base, c.ours, c.theirs);
    const auto layout = build_aligned_layout(case_chunks, c.base, c.ours, c.theirs, c.choices);
    const std::string written = view_json(c.path, case_chunks, c.base, c.ours, c.theirs, c.choices, c.shape);
    EXPECT_EQ(written, tree_encoding(c.path, case_chunks, layout, c.shape)) << c.path;
    // Checked apart from the comparison, since two texts that were wrong in the same way would
    // still be equal.
    EXPECT_TRUE(text::is_utf8(written)) << c.path;
  }
}

// A long view's panes are written on threads of their own: the text is the same, handed over
// whole or in pieces, with conflicts open and taken, and lines that need escapes.
TEST(ViewJson, ALongViewWrittenOnThreadsIsTheSameText) {
  std::string base, ours, theirs;
  for (int i = 0; i < 6000; ++i) {
    const std::string line = "line " + std::to_string(i) + (i % 97 == 0 ? " \"quoted\"\t\xff" : "");
    base += line + "\n";
    ours += (i % 500 == 7 ? "ours " + line : line) + "\n";
    theirs += (i % 500 == 7 ? "theirs " + line : i % 700 == 300 ? "theirs only" : line) + "\n";
  }
  const Lines b = text::split_lines(base), o = text::split_lines(ours), t = text::split_lines(theirs);
  const auto chunks = split_into_chunks(b, o, t);
  Choices choices;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].kind == ChunkKind::Conflict && i % 3 == 0) choices[i] = MergeSide::Both;
  }
  // Guards the input: if fewer conflicts were found, the comparison below could pass without
  // testing what it is for.
  ASSERT_GT(std::count_if(chunks.begin(), chunks.end(), [](const MergeChunk& c) { return c.kind == ChunkKind::Conflict; }), 8);
  const auto layout = build_aligned_layout(chunks, b, o, t, choices);
  ASSERT_GT(layout.chunk_starts.size(), 0u);
  const std::string expected = tree_encoding("long.txt", chunks, layout, ConflictShape::Text);
  EXPECT_EQ(view_json("long.txt", chunks, b, o, t, choices, ConflictShape::Text), expected);
  std::string pieces;
  std::size_t count = 0;
  // With a receiver the text comes in two parts: pieces handed over in order during the call, and
  // a rest that is returned. The whole is the pieces followed by the rest, so a caller that drops
  // the return value loses the end.
  const std::string last = view_json("long.txt", chunks, b, o, t, choices, ConflictShape::Text,
                                     [&](std::string_view piece) { pieces += piece, ++count; });
  EXPECT_EQ(pieces + last, expected);
  // Without this the test would also pass if everything came back in the return value and the
  // receiver was hardly used.
  EXPECT_GT(count, 2u);
}

// Each chunk's lines in a pane written as columns; a count of -1 stands for ours' lines of
// that chunk (`ours`), written once.
using ChunkLines = std::vector<std::vector<std::string>>;
// Splits the joined text back into lines, chunk by chunk. The offset runs on across chunks:
// "a\nb\nc" with the counts 1, 0, 2 gives "a", nothing, then "b" and "c".
ChunkLines chunk_lines(const Json& pane, const ChunkLines* ours) {
  const std::string text = pane["text"];
  ChunkLines out;
  std::size_t at = 0;
  for (std::size_t c = 0; c < pane["counts"].size(); ++c) {
    const std::int64_t count = pane["counts"][c];
    // A shared chunk takes nothing from this pane's text, so the offset must stay where it is for
    // the next chunk.
    if (count < 0) {
      EXPECT_NE(ours, nullptr);
      out.push_back(ours ? (*ours)[c] : std::vector<std::string>{});
      continue;
    }
    std::vector<std::string> lines;
    for (std::int64_t i = 0; i < count; ++i) {
      // The last line has no line feed after it. The search then finds nothing, and the smaller
      // value makes the line end with the text.
      const std::size_t end = std::min(text.find('\n', at), text.size());
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    out.push_back(std::move(lines));
  }
  return out;
}

// A pane's columns with every chunk's own lines written.
Json own_lines(const ChunkLines& chunks) {
  std::string text;
  Json counts = Json::array();
  // An empty text cannot stand for "no line yet", as the first line may itself be empty; its
  // separator would then be lost and the later lines would shift.
  bool first = true;
  for (const auto& lines : chunks) {
    for (const std::string& line : lines) {
      if (!first) text += '\n';
      first = false;
      text += line;
    }
    // A chunk without lines still gets its count of zero, since counts are matched to chunks by
    // position.
    counts.push_back(lines.size());
  }
  return Json{{"text", text}, {"counts", counts}};
}

// The rows a pane written as columns stands for, rebuilt as the interface's answer worker
// rebuilds them: each chunk's lines from the joined text, then fillers to its height.
Json rows_of_columns(const Json& pane, const Json& heights, bool numbered) {
  const std::string text = pane["text"];
  Json rows = Json::array();
  std::size_t at = 0;
  // Line numbers run on through the whole pane and count real lines only, so fillers leave no gap
  // in them.
  std::size_t number = 0;
  for (std::size_t c = 0; c < heights.size(); ++c) {
    // Read as an unsigned size, so shared counts of -1 must have been replaced before; own_lines
    // does that.
    const std::size_t lines = pane["counts"][c];
    for (std::size_t r = 0; r < heights[c].get<std::size_t>(); ++r) {
      Json row = Json::object();
      // Rows beyond a chunk's own lines are fillers. With the heights 1, 2 and the counts 1, 1,
      // the second chunk gives one line and then one filler.
      if (r >= lines) {
        row["text"] = "";
        row["lineNumber"] = nullptr;
      } else {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        row["text"] = text.substr(at, end - at);
        // The result pane carries no line numbers, so its rows hold null even where they hold a
        // line.
        row["lineNumber"] = numbered ? Json(++number) : Json(nullptr);
        at = end + 1;
      }
      row["chunkIndex"] = c;
      row["isFiller"] = r >= lines;
      rows.push_back(std::move(row));
    }
  }
  // every line of the text is in some chunk's rows
  EXPECT_GE(at, text.size());
  return rows;
}

// Turns the columns back into rows and compares them with the row form of the same view. The other
// keys, such as the chunks and the shape, must agree without any conversion.
TEST(ViewColumns, StandForTheSameView) {
  bool shared = false;  // some chunk's lines were written once for two panes
  for (const ViewCase& c : view_cases()) {
    SCOPED_TRACE(c.path);
    const auto chunks = split_into_chunks(c.base, c.ours, c.theirs);
    const Json rows = Json::parse(view_json(c.path, chunks, c.base, c.ours, c.theirs, c.choices, c.shape));
    const std::string written = view_columns_json(c.path, chunks, c.base, c.ours, c.theirs, c.choices, c.shape);
    EXPECT_TRUE(text::is_utf8(written));
    Json columns = Json::parse(written);
    Json& layout = columns["layout"];
    EXPECT_EQ(layout["__columns"], "panes");
    // The marker exists only in the column form, and leaving it in would make the final comparison
    // fail.
    layout.erase("__columns");
    // Ours is read first because the other panes may refer to its lines; it has no pane to refer
    // to itself, hence the null.
    const ChunkLines ours = chunk_lines(layout["ours"], nullptr);
    for (const char* pane : {"result", "theirs"}) {
      // Shared counts have to be noticed here, as the next statement replaces the pane with one
      // that writes out all its lines.
      for (const auto& count : layout[pane]["counts"]) shared = shared || count.get<std::int64_t>() < 0;
      layout[pane] = own_lines(chunk_lines(layout[pane], &ours));
    }
    for (const char* pane : {"ours", "result", "theirs"}) {
      layout[pane] = rows_of_columns(layout[pane], layout["chunkHeights"], std::string_view(pane) != "result");
    }
    EXPECT_EQ(columns, rows);
  }
  // At least one of the cases must have used the sharing, or the branch for it would have gone
  // untested.
  EXPECT_TRUE(shared);
}

// A key may have leading zeros or one plus sign. Spaces, a minus sign, hex and doubled signs do
// not count, and such keys are dropped without an error. 18446744073709551615 is the greatest
// 64-bit index; one more overflows and is dropped too, not wrapped round to 0.
TEST(ResolutionsByChunk, KeyForms) {
  const std::map<std::string, MergeSide> given = {
      {"01", MergeSide::Ours},     {"-1", MergeSide::Both},   {"x", MergeSide::Both},
      {"", MergeSide::Both},       {" 2", MergeSide::Both},   {"2 ", MergeSide::Both},
      {"+", MergeSide::Both},      {"++3", MergeSide::Both},  {"+4", MergeSide::Theirs},
      {"0x5", MergeSide::Both},    {"18446744073709551615", MergeSide::Base},
      {"18446744073709551616", MergeSide::Both},
  };
  const Choices expected = {{1, MergeSide::Ours}, {4, MergeSide::Theirs}, {18446744073709551615ull, MergeSide::Base}};
  EXPECT_EQ(commands::resolutions_by_chunk(given), expected);
}

TEST(MergeView, ContentConflictThroughToResolution) {
  Conflicted c([](auto& r) { r.write("f.txt", "a\nb\nc\nd\ne\n"); },
               [](auto& r) { r.write("f.txt", "a\nB1\nc\nD\ne\n"); },
               [](auto& r) { r.write("f.txt", "a\nB2\nc\nd\ne\n"); });
  // Makes sure that the merge really stopped here; the later checks mean nothing otherwise.
  ASSERT_FALSE(c.unmerged("f.txt").empty());
  EXPECT_EQ(c.shape("f.txt"), "text");

  auto view = c.view("f.txt");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ((*view)["path"], "f.txt");
  EXPECT_EQ((*view)["shape"], "text");
  EXPECT_EQ(kinds(*view), (std::vector<std::string>{"unchanged", "conflict", "unchanged", "oursOnly", "unchanged"}));
  EXPECT_EQ((*view)["chunks"][1].dump(),
            R"({"kind":"conflict","baseRange":{"start":1,"end":2},"oursRange":{"start":1,"end":2},"theirsRange":{"start":1,"end":2}})");
  const Json& layout = (*view)["layout"];
  // An open conflict shows no text in the result pane, just a filler that keeps the panes level.
  // Line numbers, unlike ranges, count from one, so B1 has number 2.
  EXPECT_EQ(layout["result"][1].dump(), R"({"text":"","lineNumber":null,"chunkIndex":1,"isFiller":true})");
  EXPECT_EQ(layout["ours"][1].dump(), R"({"text":"B1","lineNumber":2,"chunkIndex":1,"isFiller":false})");
  EXPECT_EQ(layout["chunkStarts"].dump(), "[0,1,2,3,4]");

  // Taking both sides makes the conflict two rows high in each pane. The result then has "a" in
  // row 0, B1 in row 1 and B2 in row 2.
  auto chosen = c.view("f.txt", {{"1", "both"}});
  ASSERT_TRUE(chosen);
  EXPECT_EQ((*chosen)["layout"]["chunkHeights"].dump(), "[1,2,1,1,1]");
  EXPECT_EQ((*chosen)["layout"]["result"][2]["text"], "B2");
  // An unknown side is an error, not a choice that is passed over.
  EXPECT_FALSE(c.view("f.txt", {{"1", "mine"}}));

  // No choice for the conflict: refused, nothing touched.
  const std::string before = c.snapshot();
  auto refused = c.resolve("f.txt", Json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "1 conflict in f.txt still has no chosen side");
  EXPECT_EQ(c.snapshot(), before);

  auto resolved = c.resolve("f.txt", {{"1", "theirs"}});
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(c.repo.read("f.txt"), "a\nB2\nc\nD\ne\n");
  EXPECT_EQ(c.unmerged("f.txt"), "");
  // ":f.txt" reads the resolved entry of the index, so this shows that the same bytes were staged
  // and not only written.
  EXPECT_EQ(c.repo.git("show :f.txt"), "a\nB2\nc\nD\ne\n");

  // Resolved now: a second resolution is refused and the file stays.
  auto again = c.resolve("f.txt", {{"1", "ours"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "f.txt has no conflict to resolve");
  EXPECT_EQ(c.repo.read("f.txt"), "a\nB2\nc\nD\ne\n");
}

// One merge that conflicts in every way git can, each path resolved through the commands.
class EveryShape : public ::testing::Test {
 protected:
  // The static local builds the merge once, on first use, and later tests start from it. Changes
  // belong in a test's own copy, not in this shared one.
  static const fixture::Seed& seed() {
    static const fixture::Seed every_shape("every-shape", [](const fs::path& folder) {
      fixture::run_git(folder, {"init", "-q", "repo"});
      Conflicted::stop_in_merge(fixture::Checkout(folder / "repo"),
          [](auto& r) {
            // Each file is set up for one shape or one byte-level rule: line ends, a missing last
            // line feed, an emptied file, text that is not UTF-8, the executable bit, and so on.
            r.write("crlf.txt", "a\r\nb\r\nc\r\n");
            r.write("nonl.txt", "a\nb\nc");
            r.write("empty.txt", "a\nb\n");
            r.write("latin.txt", "caf\xe9\nx\n");
            r.write("run.sh", "a\nb\n");
            fixture::sh(r.root(), "chmod +x run.sh");
            r.write("delthem.txt", "deleted by them\n");
            r.write("delus.txt", "deleted by us\n");
            r.write("gone.txt", "renamed apart\n");
            // The zero byte makes git treat the file as binary. The length must be given, as a
            // plain literal would end at that byte.
            r.write("bin.dat", std::string("\0base", 5));
            r.write("x1.txt", "x1\n");
            fs::create_symlink("t0", r.root() / "link");
            fs::create_directory(r.root() / "sub");  // a submodule that was never checked out
            // Mode 160000 records a commit id without needing the commit. The empty folder has to
            // be there, or the "add -A" that follows would stage the entry's removal.
            r.git("update-index --add --cacheinfo 160000," + std::string(40, '1') + ",sub");
          },
          [](auto& r) {
            r.write("crlf.txt", "a\r\nO\r\nc\r\n");
            r.write("nonl.txt", "a\nO\nc");
            r.write("empty.txt", "");
            r.write("latin.txt", "caf\xe9\no\xff\n");
            r.write("run.sh", "a\nO\n");
            r.write("delthem.txt", "ours\n");
            // Theirs edits this file while ours deletes it; "delthem.txt" is the same the other
            // way round. An edit on the other side is needed, since git merges a deletion of an
            // unchanged file without a conflict.
            fs::remove(r.root() / "delus.txt");
            // Both sides rename the file, each to another name. git then keeps the old path with
            // its base stage alone, which is what gives the shape bothDeleted.
            r.git("mv gone.txt g1.txt");
            r.write("bin.dat", std::string("\0ours", 5));
            r.write("x1.txt", "ours\n");
            // The file does not exist in the base, so its conflict has no stage 1.
            r.write("new.txt", "n1\nours\n");
            fs::remove(r.root() / "link");
            fs::create_symlink("t1", r.root() / "link");
            r.git("update-index --cacheinfo 160000," + std::string(40, '2') + ",sub");
          },
          [](auto& r) {
            r.write("crlf.txt", "a\r\nT\r\nc\r\n");
            r.write("nonl.txt", "a\nT\nc");
            r.write("empty.txt", "a\nT\n");
            r.write("latin.txt", "caf\xe9\nt\xfe\n");
            r.write("run.sh", "a\nT\n");
            fs::remove(r.root() / "delthem.txt");
            r.write("delus.txt", "theirs\n");
            r.git("mv gone.txt g2.txt");
            r.write("bin.dat", std::string("\0theirs", 7));
            r.write("x1.txt", "theirs\n");
            r.write("new.txt", "n1\ntheirs\n");
            fs::remove(r.root() / "link");
            fs::create_symlink("t2", r.root() / "link");
            r.git("update-index --cacheinfo 160000," + std::string(40, '3') + ",sub");
          });
    });
    return every_shape;
  }
  // gtest makes a new fixture object for each test, so each one gets its own copy of the merge.
  Conflicted merge{seed()};
};

TEST_F(EveryShape, ShapesAndViews) {
  // Links and submodules count as binary because they have no lines to choose between. A path
  // without a conflict answers "text", so this answer alone does not prove that there is a
  // conflict.
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"crlf.txt", "text"},          {"nonl.txt", "text"},        {"empty.txt", "text"},
      {"latin.txt", "text"},         {"run.sh", "text"},          {"new.txt", "text"},
      {"delthem.txt", "deletedByThem"}, {"delus.txt", "deletedByUs"}, {"gone.txt", "bothDeleted"},
      {"bin.dat", "binary"},         {"link", "binary"},          {"sub", "binary"},
      {"clean-or-missing.txt", "text"},
  };
  for (const auto& [path, shape] : shapes) EXPECT_EQ(merge.shape(path), shape) << path;
  // For shapes without panes the view is still an answer, not an error: no chunks and empty panes,
  // with the shape telling what to offer.
  for (const char* path : {"bin.dat", "link", "gone.txt", "delus.txt"}) {
    auto view = merge.view(path);
    ASSERT_TRUE(view) << view.error();
    EXPECT_TRUE((*view)["chunks"].empty()) << path;
    EXPECT_EQ((*view)["layout"].dump(), R"({"ours":[],"result":[],"theirs":[],"chunkStarts":[],"chunkHeights":[]})");
  }
  // Text that is not UTF-8 is shown with replacement characters, yet chunked on its bytes.
  auto latin = merge.view("latin.txt");
  ASSERT_TRUE(latin);
  // The single byte 0xe9 becomes one replacement character, three bytes in UTF-8. The file keeps
  // its own byte, as only the view is changed.
  EXPECT_EQ((*latin)["layout"]["ours"][0]["text"], "caf\xef\xbf\xbd");
  EXPECT_EQ(kinds(*latin), (std::vector<std::string>{"unchanged", "conflict"}));
}

// The view as the merge window's early read takes it names the index's entries it was made from,
// as git lists them (an early view is taken only while git lists the same).
TEST_F(EveryShape, ViewNamesTheEntriesItWasMadeFrom) {
  for (const char* path : {"crlf.txt", "delthem.txt", "gone.txt", "bin.dat", "sub", "clean-or-missing.txt"}) {
    SCOPED_TRACE(path);
    Json args = merge.args(path);
    args["resolutions"] = Json::object();
    args["__columns"] = true;
    // Starts with a text git never lists, so a listing that was left unwritten shows up, even for
    // the path whose true listing is empty.
    std::string listing = "unset";
    auto listed = runtime::block_on(merge::merge_view_listed(commands::Call{args, "merge", nullptr}, &listing));
    EXPECT_EQ(listing, merge.repo.git(std::string("ls-files -u -z -- ") + path));
    // Asking for the listing is optional and must not change the answer. Both calls have to
    // succeed or fail alike, as some of these paths have no conflict to view.
    auto plain = runtime::block_on(merge::merge_view_listed(commands::Call{args, "merge", nullptr}, nullptr));
    ASSERT_EQ(listed.has_value(), plain.has_value());
    if (listed) {
      EXPECT_EQ(listed->text, plain->text);
    }
  }
}

// Every refusal must come before the first change. The snapshot is compared after each case, so a
// failure names the command that touched something.
TEST_F(EveryShape, RefusalsLeaveEverythingUntouched) {
  const std::string outside = (merge.repo.parent() / "outside.txt").string();
  fixture::write_file(outside, "outside\n");
  // An empty error text means that any error will do. "x[12].txt" would match the conflicted
  // x1.txt if it were read as a pattern, and "." would take in every file, so both must be taken
  // as literal paths.
  struct Case {
    const char* name;
    std::string command;
    std::string path;
    Json extra;
    std::string error;
  } cases[] = {
      {"binary as text", "resolve_merge", "bin.dat", {{"resolutions", Json::object()}},
       "bin.dat is a binary conflict: take one side of the file whole"},
      {"link as text", "resolve_merge", "link", {{"resolutions", {{"0", "ours"}}}},
       "link is a binary conflict: take one side of the file whole"},
      {"submodule as text", "resolve_merge", "sub", {{"resolutions", {{"0", "ours"}}}},
       "sub is a binary conflict: take one side of the file whole"},
      {"both deleted as text", "resolve_merge", "gone.txt", {{"resolutions", {{"0", "base"}}}},
       "gone.txt is a bothDeleted conflict: take one side of the file whole"},
      {"deleted by them as text", "resolve_merge", "delthem.txt", {{"resolutions", Json::object()}},
       "delthem.txt is a deletedByThem conflict: take one side of the file whole"},
      {"not conflicted", "resolve_merge", "base-only.txt", {{"resolutions", Json::object()}},
       "base-only.txt has no conflict to resolve"},
      {"not conflicted, view", "merge_view", "base-only.txt", {{"resolutions", Json::object()}},
       "base-only.txt has no conflict to resolve"},
      {"missing, view", "merge_view", "nowhere.txt", {{"resolutions", Json::object()}},
       "nowhere.txt has no conflict to resolve"},
      {"not conflicted, whole", "resolve_whole_file", "base-only.txt", {{"side", "theirs"}},
       "base-only.txt has no conflict to resolve"},
      {"glob does not match x1.txt", "resolve_whole_file", "x[12].txt", {{"side", "ours"}},
       "x[12].txt has no conflict to resolve"},
      {"folder is not its files", "resolve_whole_file", ".", {{"side", "ours"}}, ". has no conflict to resolve"},
      {"absolute", "resolve_merge", outside, {{"resolutions", Json::object()}},
       outside + " is not a path inside the repository"},
      {"parent", "resolve_whole_file", "../outside.txt", {{"side", "theirs"}},
       "../outside.txt is not a path inside the repository"},
      {"unknown side", "resolve_whole_file", "bin.dat", {{"side", "both"}}, ""},
  };
  // An untracked file that exists but has no conflict. It has to be written before the snapshot,
  // or it would itself count as a change.
  merge.repo.write("base-only.txt", "mine\n");
  const std::string before = merge.snapshot();
  for (const Case& c : cases) {
    Json args = merge.args(c.path);
    args.update(c.extra);
    auto answer = call(c.command, args);
    ASSERT_FALSE(answer) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error(), c.error) << c.name;
    }
    EXPECT_EQ(merge.snapshot(), before) << c.name;
  }
  // The snapshot covers only the repository, so the file outside needs a check of its own.
  EXPECT_EQ(fixture::read_file(outside), "outside\n");
  fs::remove(merge.repo.root() / "base-only.txt");
}

TEST_F(EveryShape, ResolutionsWriteTheExpectedBytes) {
  // The resolutions name chunks by position. The conflict is chunk 1 where unchanged lines come
  // first, and chunk 0 where it starts the file, as in empty.txt and new.txt.
  struct Case {
    const char* path;
    Json resolutions;
    std::string bytes;
  } cases[] = {
      {"crlf.txt", {{"1", "ours"}}, "a\r\nO\r\nc\r\n"},
      {"nonl.txt", {{"1", "both"}}, "a\nO\nT\nc"},
      {"empty.txt", {{"0", "theirs"}}, "a\nT\n"},  // the last line ends as it does in theirs
      {"latin.txt", {{"1", "both"}}, "caf\xe9\no\xff\nt\xfe\n"},
      {"run.sh", {{"1", "theirs"}}, "a\nT\n"},
      {"new.txt", {{"0", "both"}}, "n1\nours\nn1\ntheirs\n"},  // no base: one conflict
  };
  for (const Case& c : cases) {
    auto answer = merge.resolve(c.path, c.resolutions);
    ASSERT_TRUE(answer) << c.path << ": " << answer.error();
    EXPECT_EQ(merge.repo.read(c.path), c.bytes) << c.path;
    EXPECT_EQ(merge.unmerged(c.path), "") << c.path;
    // The staged bytes are compared as well as the file, so a conversion of line ends or of the
    // encoding on the way into the index would be noticed.
    EXPECT_EQ(merge.repo.git(std::string("show :") + c.path), c.bytes) << c.path;
  }
  // The executable bit survives the rewrite and is what gets staged.
  EXPECT_EQ(merge.repo.git("ls-files -s run.sh").substr(0, 6), "100755");
  struct stat info {};
  ASSERT_EQ(::stat((merge.repo.root() / "run.sh").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);

  // Taking a side whole can also mean deleting: where the chosen side has no such file, the path
  // must go from both the tree and the index.
  struct Whole {
    const char* path;
    const char* side;
    std::optional<std::string> bytes;  // none: the file is gone from the tree and the index
  } wholes[] = {
      {"bin.dat", "theirs", std::string("\0theirs", 7)},
      {"delthem.txt", "theirs", std::nullopt},
      {"delus.txt", "theirs", "theirs\n"},
      {"gone.txt", "ours", std::nullopt},
  };
  for (const Whole& w : wholes) {
    auto answer = merge.whole(w.path, w.side);
    ASSERT_TRUE(answer) << w.path << ": " << answer.error();
    EXPECT_EQ(merge.unmerged(w.path), "") << w.path;
    if (w.bytes) {
      EXPECT_EQ(merge.repo.read(w.path), *w.bytes) << w.path;
      EXPECT_EQ(merge.repo.git(std::string("ls-files -s -- ") + w.path).substr(0, 6), "100644");
    } else {
      // symlink_status looks at the path itself. A link with a missing target would otherwise
      // count as gone.
      EXPECT_FALSE(fs::exists(fs::symlink_status(merge.repo.root() / w.path))) << w.path;
      EXPECT_EQ(merge.repo.git(std::string("ls-files -- ") + w.path), "") << w.path;
    }
  }
  auto link = merge.whole("link", "theirs");
  ASSERT_TRUE(link) << link.error();
  // The link must be made anew with the target from theirs, and staged with the link mode 120000,
  // not written as a file containing that target.
  EXPECT_EQ(fs::read_symlink(merge.repo.root() / "link"), "t2");
  EXPECT_EQ(merge.repo.git("ls-files -s link").substr(0, 6), "120000");
  // A submodule's side is a commit to record, not a file to check out.
  auto sub = merge.whole("sub", "theirs");
  ASSERT_TRUE(sub) << sub.error();
  // The single entry at stage 0 shows that the three stages were replaced by the commit recorded
  // in theirs.
  EXPECT_EQ(merge.repo.git("ls-files -s sub"), "160000 " + std::string(40, '3') + " 0\tsub\n");
}

// A conflict in the last line where only one side ends with a newline: the resolved file's
// last line ends as in the side it came from, byte for byte what git merge-file writes.
TEST(ResolveMerge, LastLineKeepsTheEndingOfItsSide) {
  // Each row pairs a choice with the option that makes git merge-file do the same, so git supplies
  // the expected bytes and none are written by hand.
  struct Case {
    const char* name;
    const char* ours;
    const char* theirs;
    const char* choice;
    const char* merge_file;  // git merge-file's option for the same choice
  } cases[] = {
      {"only theirs ends with a newline, take theirs", "a\nb\ny", "a\nb\nz\n", "theirs", "--theirs"},
      {"only theirs ends with a newline, take ours", "a\nb\ny", "a\nb\nz\n", "ours", "--ours"},
      {"only ours ends with a newline, take ours", "a\nb\ny\n", "a\nb\nz", "ours", "--ours"},
      {"only ours ends with a newline, take theirs", "a\nb\ny\n", "a\nb\nz", "theirs", "--theirs"},
      {"only theirs ends with a newline, take both", "a\nb\ny", "a\nb\nz\n", "both", "--union"},
      {"only ours ends with a newline, take both", "a\nb\ny\n", "a\nb\nz", "both", "--union"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conflicted merge([](auto& r) { r.write("f.txt", "a\nb\nx\n"); },
                     [&](auto& r) { r.write("f.txt", c.ours); }, [&](auto& r) { r.write("f.txt", c.theirs); });
    // Stage 1 is the base, 2 is ours and 3 is theirs. merge-file wants ours, base, theirs in that
    // order, and -p prints the result instead of overwriting the first file.
    const std::string expected = fixture::sh(
        merge.repo.root(), std::string("git show :2:f.txt >.o && git show :1:f.txt >.b && git show :3:f.txt >.t && "
                                       "git merge-file -p ") + c.merge_file + " .o .b .t");
    auto view = merge.view("f.txt");
    ASSERT_TRUE(view) << view.error();
    // The conflict lies in the last line, so it is the last chunk. After the unchanged "a" and "b"
    // this gives the key "1".
    const std::string last = std::to_string((*view)["chunks"].size() - 1);
    auto resolved = merge.resolve("f.txt", {{last, c.choice}});
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(merge.repo.read("f.txt"), expected);
  }
}

// Writing a resolution never follows a symbolic link out of the repository.
TEST(WriteFileBeside, NeverFollowsLinks) {
  fixture::TempDir dir;
  // The two folders are siblings, so whatever reaches "outside" can only have got there through
  // one of the links.
  const fs::path root = dir.path() / "root", outside = dir.path() / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  fixture::write_file(outside / "f.txt", "outside\n");
  fs::create_directory_symlink(outside, root / "sub");
  fs::create_symlink(outside / "f.txt", root / "link.txt");

  // A link among the parent folders is refused, since the write would land in the folder it leads
  // to.
  auto through_folder = write_file_beside(root, "sub/f.txt", "new\n", false);
  ASSERT_FALSE(through_folder);
  EXPECT_EQ(through_folder.error().display(), "sub/f.txt lies behind a symbolic link");

  // A link in the last place is no error: the link itself is replaced by a regular file, and its
  // former target keeps its text.
  ASSERT_TRUE(write_file_beside(root, "link.txt", "new\n", false));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(root / "link.txt")));
  EXPECT_EQ(fixture::read_file(root / "link.txt"), "new\n");
  EXPECT_EQ(fixture::read_file(outside / "f.txt"), "outside\n");

  // Missing parent folders are created on the way.
  ASSERT_TRUE(write_file_beside(root, "deep/er/g.txt", "g", true));
  EXPECT_EQ(fixture::read_file(root / "deep/er/g.txt"), "g");
  // The folder holds just the one file, so no temporary file may be left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "deep/er"), fs::directory_iterator()), 1);
}

}  // namespace
