// The file-diff answer written as columns must carry exactly the rows of the plain answer,
// and the differ's both-ways scripts must be the two one-way scripts step for step.
#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "column_lines.hpp"
#include "changes/commands.hpp"
#include "changes/diff.hpp"
#include "changes/differ.hpp"

namespace {

using Json = nlohmann::ordered_json;

// UTF-16 code units of valid UTF-8, as ICU counts them.
std::uint32_t utf16_length(const std::string& text) {
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  return static_cast<std::uint32_t>(length);
}

// The emphasized pieces of a plain answer's segments, as code-unit offsets into the line.
std::vector<std::uint32_t> emphasized(const Json& segments) {
  std::vector<std::uint32_t> out;
  std::uint32_t at = 0;
  for (const auto& segment : segments) {
    const std::uint32_t length = utf16_length(segment["text"].get<std::string>());
    if (segment["isEmphasized"].get<bool>() && length > 0) {
      out.push_back(at);
      out.push_back(at + length);
    }
    at += length;
  }
  return out;
}

// Reads the columns back into rows, the way the interface's answer worker does, and holds
// them against the plain answer's rows.
void expect_same_answer(const std::vector<std::string>& old_lines, const std::vector<std::string>& new_lines,
                        bool is_binary = false, commands::FinalNewlines newlines = {}) {
  const std::vector<std::string_view> old_views(old_lines.begin(), old_lines.end());
  const std::vector<std::string_view> new_views(new_lines.begin(), new_lines.end());
  const Json plain = Json::parse(commands::encoded_file_diff("p.txt", old_views, new_views, is_binary, newlines));
  const Json columns =
      Json::parse(commands::encoded_file_diff_columns("p.txt", old_views, new_views, is_binary, newlines));
  for (const char* key : {"path", "collapsed", "isBinary", "leftLacksFinalNewline", "rightLacksFinalNewline"}) {
    EXPECT_EQ(columns[key], plain[key]) << key;
  }
  const std::string kinds = columns["rows"]["kinds"].get<std::string>();
  const Json& rows = plain["rows"];
  ASSERT_EQ(kinds.size(), rows.size());
  std::size_t lefts = 0, rights = 0;
  for (const char k : kinds) {
    lefts += k != 'a';
    rights += k != 'r';
  }
  const auto left = column_lines(columns["rows"]["left"].get<std::string>(), lefts);
  const auto right = column_lines(columns["rows"]["right"].get<std::string>(), rights);
  const std::vector<std::uint32_t> marks = columns["rows"]["marks"].get<std::vector<std::uint32_t>>();
  std::size_t l = 0, r = 0, m = 0;
  const auto next_marks = [&] {
    std::vector<std::uint32_t> out;
    const std::uint32_t pieces = marks.at(m++);
    for (std::uint32_t p = 0; p < 2 * pieces; ++p) out.push_back(marks.at(m++));
    return out;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const Json& row = rows[i];
    const char kind = row["kind"].get<std::string>()[0];
    ASSERT_EQ(kinds[i], kind);
    if (kind != 'a') {
      EXPECT_EQ(left.at(l), row["left"].get<std::string>());
      EXPECT_EQ(row["leftNumber"].get<std::size_t>(), ++l);
    }
    if (kind != 'r') {
      EXPECT_EQ(right.at(r), row["right"].get<std::string>());
      EXPECT_EQ(row["rightNumber"].get<std::size_t>(), ++r);
    }
    if (kind == 'c') {
      EXPECT_EQ(next_marks(), emphasized(row["leftSegments"]));
      EXPECT_EQ(next_marks(), emphasized(row["rightSegments"]));
    }
  }
  EXPECT_EQ(m, marks.size());
}

TEST(DiffColumns, CarryThePlainAnswersRows) {
  std::string controls;
  // every control character but the line feed, which no line holds
  for (int c = 1; c < 0x20; ++c) {
    if (c != '\n') controls += static_cast<char>(c);
  }
  const std::vector<std::string> tricky = {
      "plain", "say \"hi\" \\ path", controls, "tab\there\r", "",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 na\xc3\xafve",  // characters past U+FFFF take two units
      "bad \xff byte \xc3 cut", std::string("nul\0inside", 10),
  };
  auto edited = tricky;
  edited[1] = "say \"bye\" \\ path";
  edited[5] = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x81 na\xc3\xafve x";
  edited[6] = "bad \xfe byte \xc3 cut";
  edited.push_back("added");
  edited.erase(edited.begin() + 3);
  std::vector<std::string> long_file;
  for (int i = 0; i < 40; ++i) long_file.push_back("line " + std::to_string(i));
  auto long_edited = long_file;
  long_edited[20] = "changed 20";
  const std::vector<std::string> none, one_empty{""};
  struct Case {
    const char* name;
    std::vector<std::string> old_lines, new_lines;
    bool is_binary = false;
    commands::FinalNewlines newlines{};
  };
  const Case cases[] = {
      {"tricky lines", tricky, edited},
      {"added file", none, tricky},
      {"deleted file", tricky, none},
      {"one empty line against none", one_empty, none},
      {"none against one empty line", none, one_empty},
      {"folded", long_file, long_edited},
      {"binary", tricky, edited, true, {true, false}},
      {"empty", none, none},
      {"the new side lacks its final newline", tricky, edited, false, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_answer(c.old_lines, c.new_lines, c.is_binary, c.newlines);
  }
}

// Random files of lines made from a few words, blanks, symbols and wide characters, edited
// at random: every row, number and marked word must come back.
TEST(DiffColumns, CarryThePlainAnswersRowsOfRandomEdits) {
  std::mt19937 random(45);
  const std::vector<std::string> words = {"a", "b", "foo", " ", "  ", "(", ")", "=", "\xc3\xa9t\xc3\xa9", "\xf0\x9f\x98\x80", "_x1", "\t"};
  const auto line = [&] {
    std::string out;
    const int tokens = std::uniform_int_distribution<int>(0, 8)(random);
    for (int t = 0; t < tokens; ++t) out += words[random() % words.size()];
    return out;
  };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> old_lines(std::uniform_int_distribution<int>(0, 40)(random));
    for (auto& l : old_lines) l = line();
    std::vector<std::string> new_lines;
    for (const auto& l : old_lines) {
      const int roll = random() % 6;
      if (roll == 0) continue;                      // deleted
      if (roll == 1) new_lines.push_back(line());  // inserted before
      new_lines.push_back(roll == 2 ? line() : l);  // changed or kept
    }
    expect_same_answer(old_lines, new_lines);
  }
}

// Token lists short and long enough to be searched on two threads and past the search limit.
TEST(DiffColumns, BothWaysScriptsAreTheOneWayScripts) {
  std::mt19937 random(7);
  for (const std::size_t size : {0u, 5u, 300u, 30000u}) {
    SCOPED_TRACE(size);
    std::vector<std::string> a(size), b;
    for (auto& item : a) item = std::to_string(random() % (size / 3 + 2));
    for (const auto& item : a) {
      if (random() % 7 == 0) continue;
      if (random() % 7 == 0) b.push_back(std::to_string(random() % 1000000));
      b.push_back(item);
    }
    const std::vector<std::string_view> av(a.begin(), a.end()), bv(b.begin(), b.end());
    const auto [forwards, backwards] = git::diff::edit_scripts_both_ways(av, bv);
    EXPECT_EQ(forwards, git::diff::edit_script(av, bv));
    EXPECT_EQ(backwards, git::diff::edit_script(bv, av));
  }
  const std::string left = "let x = f(a, b); // caf\xc3\xa9", right = "let y = f(a, c); // caf\xc3\xa8 \xff";
  const auto row = git::diff::highlight_changed_row(left, right);
  EXPECT_EQ(row.left, git::diff::highlight_changed_words(left, right));
  EXPECT_EQ(row.right, git::diff::highlight_changed_words(right, left));
}

}  // namespace
