// A file diff answered as a splice of the answer its reader holds must give, once applied,
// exactly the rows of the whole answer; a token that names no answer of the same comparison
// gets the whole answer.
#include "changes/diff_splice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "column_lines.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"

namespace {

using commands::Json;

// A columns answer's rows as the reader keeps them: per row its kind, its lines and its marks.
struct Row {
  char kind;
  std::string left, right;
  std::vector<std::uint32_t> marks;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rows_of(const Json& columns) {
  const std::string kinds = columns["kinds"].get<std::string>();
  std::size_t lefts = 0, rights = 0;
  for (const char k : kinds) {
    lefts += k != 'a';
    rights += k != 'r';
  }
  const auto left = column_lines(columns["left"].get<std::string>(), lefts);
  const auto right = column_lines(columns["right"].get<std::string>(), rights);
  const auto marks = columns["marks"].get<std::vector<std::uint32_t>>();
  std::vector<Row> out;
  std::size_t l = 0, r = 0, m = 0;
  for (const char k : kinds) {
    Row row{k, k == 'a' ? "" : left.at(l++), k == 'r' ? "" : right.at(r++), {}};
    for (int side = 0; k == 'c' && side < 2; ++side) {
      const std::uint32_t pieces = marks.at(m);
      row.marks.insert(row.marks.end(), marks.begin() + m, marks.begin() + m + 1 + 2 * pieces);
      m += 1 + 2 * pieces;
    }
    out.push_back(std::move(row));
  }
  return out;
}

// The held rows with the answer's hunks applied, or its rows when it is whole.
std::vector<Row> applied(const std::vector<Row>& held, const Json& columns) {
  const auto sent = rows_of(columns);
  if (!columns.contains("splice")) return sent;
  const auto hunks = columns["splice"].get<std::vector<std::size_t>>();
  std::vector<Row> out;
  std::size_t kept = 0, taken = 0;
  for (std::size_t h = 0; h + 2 < hunks.size(); h += 3) {
    EXPECT_LE(kept, hunks[h]);
    out.insert(out.end(), held.begin() + kept, held.begin() + hunks[h]);
    out.insert(out.end(), sent.begin() + taken, sent.begin() + taken + hunks[h + 2]);
    kept = hunks[h] + hunks[h + 1];
    taken += hunks[h + 2];
  }
  EXPECT_EQ(taken, sent.size());
  out.insert(out.end(), held.begin() + kept, held.end());
  return out;
}

Json file_diff(const std::string& root, const std::string& path, bool staged, const std::string& since = {}) {
  Json args{{"root", root}, {"path", path}, {"staged", staged}, {"__columns", true}, {"__hold", true}};
  if (!since.empty()) args["__since"] = since;
  auto answer = commands_test::call_body("file_diff", args);
  EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error());
  return answer ? *answer : Json::object();
}

// The whole answer of the same comparison, written without holding anything.
Json whole(const std::string& root, const std::string& path, bool staged) {
  auto answer = commands_test::call_body(
      "file_diff", {{"root", root}, {"path", path}, {"staged", staged}, {"__columns", true}});
  return answer ? *answer : Json::object();
}

std::string text_of(const std::vector<std::string>& lines, bool final_newline) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() || final_newline ? "\n" : "");
  return out;
}

// Random edits of a file on disk, staged now and then or put back: each side's reader asks
// again naming what it holds, and must end up with the whole answer's rows. A short file's
// rows between the ends go again as they are; a long one's are compared, into many hunks.
void expect_spliced_as_whole(std::size_t length, unsigned seed) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  std::mt19937 random(seed);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  // few distinct lines, so the differ has many ways to pair them and edits move rows about
  const std::vector<std::string> words{"a", "b", "c", "", "a b", "a c", "x = 1", "x = 2", "\xc3\xa9t\xc3\xa9"};
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < length; ++i) lines.push_back(words[pick(words.size())]);
  repo.write("f.txt", text_of(lines, true));
  repo.git("add f.txt");
  repo.git("commit -q -m base");
  // each side's reader: its held rows and the token they carry
  struct Reader {
    bool staged;
    std::vector<Row> rows;
    std::string token;
  };
  std::vector<Reader> readers{{false, {}, {}}, {true, {}, {}}};
  int spliced = 0, many = 0, unchanged = 0;
  const int rounds = 80;
  for (int round = 0; round < rounds; ++round) {
    // edit the file on disk a little, and now and then stage it or put the index back
    const std::size_t edits = 1 + pick(3);
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t at = pick(lines.size() + 1);
      switch (pick(3)) {
        case 0: lines.insert(lines.begin() + at, words[pick(words.size())]); break;
        case 1: if (at < lines.size() && lines.size() > 1) lines.erase(lines.begin() + at); break;
        default: if (at < lines.size()) lines[at] = words[pick(words.size())]; break;
      }
    }
    repo.write("f.txt", text_of(lines, pick(4) != 0));
    if (pick(4) == 0) repo.git("add f.txt");
    if (pick(8) == 0) repo.git("reset -q");
    for (auto& reader : readers) {
      const Json answer = file_diff(root, "f.txt", reader.staged, reader.token);
      const Json expected = whole(root, "f.txt", reader.staged);
      const auto rows = applied(reader.rows, answer["rows"]);
      ASSERT_EQ(rows, rows_of(expected["rows"])) << "round " << round << (reader.staged ? " staged" : " unstaged");
      for (const char* key : {"path", "collapsed", "isBinary", "leftLacksFinalNewline", "rightLacksFinalNewline"}) {
        EXPECT_EQ(answer[key], expected[key]) << key;
      }
      spliced += answer["rows"].contains("splice");
      many += answer["rows"].contains("splice") && answer["rows"]["splice"].size() > 3;
      unchanged += answer["rows"].contains("splice") && answer["rows"]["splice"].empty();
      reader.rows = rows;
      reader.token = answer["rows"]["token"].get<std::string>();
    }
  }
  // every answer after a reader's first is told as hunks of what it holds
  EXPECT_EQ(spliced, 2 * (rounds - 1));
  if (length > 200) EXPECT_GT(many, 0);
  // the staged side stays as it was in most rounds: those answers are told as no change
  EXPECT_GT(unchanged, rounds / 4);
}

TEST(FileDiffSplice, AppliedToTheHeldRowsGivesTheWholeAnswer) {
  expect_spliced_as_whole(60, 45);
  expect_spliced_as_whole(400, 7);
}

TEST(FileDiffSplice, ATokenOfAnotherComparisonGetsTheWholeAnswer) {
  fixture::Repo repo;
  const std::string root = repo.root().string();
  repo.write("f.txt", "a\nb\nc\n");
  repo.write("g.txt", "a\nb\nc\n");
  repo.git("add f.txt g.txt");
  repo.git("commit -q -m base");
  repo.write("f.txt", "a\nB\nc\n");
  repo.write("g.txt", "a\nB\nc\n");
  repo.git("add g.txt");
  const std::string token = file_diff(root, "f.txt", false)["rows"]["token"].get<std::string>();

  struct Case {
    const char* name;
    std::string path;
    bool staged;
    std::string since;
  };
  const std::vector<Case> cases{
      {"another path", "g.txt", false, token},
      {"the other side", "f.txt", true, token},
      {"a token never given", "f.txt", false, "0-1"},
  };
  for (const auto& c : cases) {
    const Json answer = file_diff(root, c.path, c.staged, c.since);
    EXPECT_FALSE(answer["rows"].contains("splice")) << c.name;
    EXPECT_EQ(rows_of(answer["rows"]), rows_of(whole(root, c.path, c.staged)["rows"])) << c.name;
  }
  // the token held for the same comparison is still answered with a splice, and only the
  // changed row comes again
  const std::string again = file_diff(root, "f.txt", false)["rows"]["token"].get<std::string>();
  repo.write("f.txt", "a\nB\nC\n");
  const Json answer = file_diff(root, "f.txt", false, again);
  EXPECT_EQ(answer["rows"]["splice"], Json::parse("[2,1,1]"));
  EXPECT_EQ(answer["rows"]["kinds"], "c");
  // a token replaced by a newer answer of the same comparison still names its rows, for a
  // reader that asked again before the newer answer reached it
  const Json late = file_diff(root, "f.txt", false, again);
  EXPECT_EQ(late["rows"]["splice"], Json::parse("[2,1,1]"));
  EXPECT_EQ(rows_of(late["rows"]).back().right, "C");
}

// Each side's lines of a columns answer: the line of every row that has one on that side.
std::pair<std::vector<std::string>, std::vector<std::string>> sides_of(const Json& answer) {
  const auto kinds = answer["rows"]["kinds"].get<std::string>();
  const auto lines = [&](const char* side, char none) {
    const auto count = static_cast<std::size_t>(std::count_if(kinds.begin(), kinds.end(), [&](char k) { return k != none; }));
    std::vector<std::string> out;
    const auto joined = answer["rows"][side].get<std::string>();
    for (std::size_t at = 0; out.size() < count;) {
      const std::size_t feed = std::min(joined.find('\n', at), joined.size());
      out.push_back(joined.substr(at, feed - at));
      at = feed + 1;
    }
    return out;
  };
  return {lines("left", 'a'), lines("right", 'r')};
}

std::vector<std::string> lines_of(const std::string& bytes) {
  const auto views = text::split_lines(bytes);
  return {views.begin(), views.end()};
}

// A line command takes the script of the diff the pane showed when that diff is held for the
// same texts. Twin repositories go through the same random edits; in one the file's diff is
// read (and held) before each command, in the other never. Now and then the file changes
// between the read and the command, so the held diff is out of date. Staging, unstaging and
// discarding random rows must leave both with the same index and the same file. The diffs read
// after it, whose versions the command may have left among the texts kept, show what git holds.
TEST(LineCommands, AfterTheDiffWasReadDoAsWithoutIt) {
  fixture::Repo read, unread;
  std::mt19937 random(17);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::vector<std::string> words{"a", "b", "c", "", "{", "}", "x = 1", "x = 2"};
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) lines.push_back(words[pick(words.size())]);
  const auto both = [&](const auto& act) {
    act(read);
    act(unread);
  };
  const auto edit = [&] {
    for (std::size_t e = 1 + pick(4); e > 0; --e) {
      const std::size_t at = pick(lines.size() + 1);
      switch (pick(3)) {
        case 0: lines.insert(lines.begin() + at, words[pick(words.size())]); break;
        case 1: if (at < lines.size() && lines.size() > 1) lines.erase(lines.begin() + at); break;
        default: if (at < lines.size()) lines[at] = words[pick(words.size())]; break;
      }
    }
    const std::string text = text_of(lines, pick(6) != 0);
    both([&](const fixture::Repo& repo) { repo.write("f.txt", text); });
  };
  edit();
  both([](const fixture::Repo& repo) { repo.git("add f.txt"), repo.git("commit -q -m base"); });
  int commands_run = 0;
  for (int round = 0; round < 60; ++round) {
    edit();
    if (pick(3) == 0) both([](const fixture::Repo& repo) { repo.git("add f.txt"); });
    const bool staged = pick(2) == 0;
    const Json shown = file_diff(read.root().string(), "f.txt", staged);
    if (pick(4) == 0) edit();
    // random rows of the diff shown, each with its lines on the sides it has
    Json old_lines = Json::array(), new_lines = Json::array();
    std::size_t old_at = 0, new_at = 0;
    for (const char kind : shown["rows"]["kinds"].get<std::string>()) {
      if (kind != 'u' && pick(3) == 0) {
        if (kind != 'a' && pick(4) != 0) old_lines.push_back(old_at);
        if (kind != 'r' && pick(4) != 0) new_lines.push_back(new_at);
      }
      old_at += kind != 'a';
      new_at += kind != 'r';
    }
    const char* command = staged ? "unstage_lines" : pick(3) == 0 ? "discard_lines" : "stage_lines";
    std::vector<bool> done;
    both([&](const fixture::Repo& repo) {
      done.push_back(commands_test::call_body(command, {{"root", repo.root().string()}, {"path", "f.txt"},
                                                        {"oldLines", old_lines}, {"newLines", new_lines}})
                         .has_value());
    });
    EXPECT_EQ(done[0], done[1]) << "round " << round << " " << command;
    // the index text a command leaves is kept for the diff read next, under git's own id for it
    if (done[0] && std::string(command) != "discard_lines") {
      std::string id = read.git("rev-parse :f.txt");
      id.pop_back();
      EXPECT_TRUE(git::diff::BlobTexts::shared().find(id)) << "round " << round << " " << command;
    }
    EXPECT_EQ(read.git("ls-files -s"), unread.git("ls-files -s")) << "round " << round << " " << command;
    ASSERT_EQ(read.read("f.txt"), unread.read("f.txt")) << "round " << round << " " << command;
    commands_run += done[0];
    const auto staged_sides = sides_of(file_diff(read.root().string(), "f.txt", true));
    const auto unstaged_sides = sides_of(file_diff(read.root().string(), "f.txt", false));
    const auto index = lines_of(read.git("show :f.txt"));
    EXPECT_EQ(staged_sides.first, lines_of(read.git("show HEAD:f.txt"))) << "round " << round;
    EXPECT_EQ(staged_sides.second, index) << "round " << round;
    EXPECT_EQ(unstaged_sides.first, index) << "round " << round;
    EXPECT_EQ(unstaged_sides.second, lines_of(read.read("f.txt"))) << "round " << round;
  }
  EXPECT_GT(commands_run, 30);
}

TEST(HeldAnswers, KeepTheLastTwoOfEachOfTheComparisonsHeldMostLately) {
  git::diff::HeldAnswers held(2);
  const auto hold = [&](const std::string& key) {
    auto rows = git::diff::rows_to_hold(key, "a\n", "b\n");
    rows->token = held.new_token();
    std::string token = rows->token;
    held.hold(std::move(rows));
    return token;
  };
  const std::string other = hold("other side");
  std::vector<std::string> tokens;
  for (int i = 0; i < 5; ++i) tokens.push_back(hold("pane"));
  // however often the pane's diff was read, the other side's answer stays
  EXPECT_TRUE(held.find(other, "other side"));
  EXPECT_FALSE(held.find(tokens[2], "pane"));
  EXPECT_TRUE(held.find(tokens[3], "pane"));
  EXPECT_TRUE(held.find(tokens[4], "pane"));
  EXPECT_FALSE(held.find(tokens[4], "other side"));
  // a third comparison pushes out the one held least lately
  hold("third");
  EXPECT_FALSE(held.find(other, "other side"));
  EXPECT_TRUE(held.find(tokens[4], "pane"));
}

}  // namespace
