// File search: the reader of git grep's output, the hit counter that ends a long run early,
// and search_files against real working trees.
#include <gtest/gtest.h>

#include "history/search.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"

namespace {

using commands::Json;
using commands_test::call_body;
using git::search::SearchHit;
using namespace std::string_literals;

TEST(ParseGrep, HitsAndSkippedLines) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<SearchHit> expected;
  };
  // Each hit is path, line number and text, split by nul bytes. The literals are broken up because
  // a digit right after \0 would be read as part of the escape, and the s suffix keeps the nuls in
  // the string. Only the first two nuls separate, so "p\0q" stays whole. Line numbers must fit 32
  // bits: 4294967295 is kept, and one more is skipped with its line while the lines after it still
  // count.
  const Case cases[] = {
      {"plain", "a.txt\0" "3\0" "hello\n"s, {{"a.txt", 3, "hello"}}},
      {"crlf loses its cr, last line without a line feed counts", "a\0" "1\0" "x\r\nb\0" "2\0" "y"s,
       {{"a", 1, "x"}, {"b", 2, "y"}}},
      {"empty text, further nuls kept", "a\0" "1\0\nb\0" "2\0" "p\0q\n"s, {{"a", 1, ""}, {"b", 2, "p\0q"s}}},
      {"two pieces skipped", "a\0" "1\n"s, {}},
      {"plus sign", "a\0+7\0t\n"s, {{"a", 7, "t"}}},
      {"largest number", "a\0" "4294967295\0t\n"s, {{"a", 4294967295u, "t"}}},
      {"bad numbers skipped, others kept",
       "a\0\0t\na\0+\0t\na\0-1\0t\na\0" "4294967296\0t\na\0" "1x\0t\na\0 1\0t\nz\0" "9\0ok\n"s,
       {{"z", 9, "ok"}}},
      {"blank lines", "\n\n"s, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(git::search::parse_grep(c.text), c.expected) << c.name;
}

TEST(HitCounter, CountsCompleteLinesOnceAsTheOutputGrows) {
  git::search::HitCounter counter;
  // One complete hit, one line without nuls that does not count, and the start of a third line.
  std::string output = "a\0" "1\0x\nbad\nb\0" "2\0"s;
  EXPECT_EQ(counter.count(output), 1u) << "the unfinished line waits";
  output += "y\r\n";
  EXPECT_EQ(counter.count(output), 2u);
  output += "c\0" "3\0z\n"s;
  EXPECT_EQ(counter.count(output), 3u);
  // The same output a second time adds nothing, so the counter remembers how far it has read and
  // can be called whenever more arrives.
  EXPECT_EQ(counter.count(output), 3u);
}

class SearchFiles : public ::testing::Test {
 protected:
  fixture::Repo repo;

  // A failed call is recorded and gives a null value, so the test can go on and its comparison
  // fails as well.
  Json search(const std::string& query, bool regex, bool case_sensitive) {
    auto answer = call_body("search_files", {{"root", repo.root().string()}, {"query", query}, {"isRegex", regex},
                                             {"isCaseSensitive", case_sensitive}});
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    return answer ? *answer : Json();
  }
};

TEST_F(SearchFiles, QueriesAsTextOrExpressionWithOrWithoutCase) {
  repo.write("src/a.txt", "Needle one\nneedle two\nnee.dle three\n--output=x\n");
  // The nul byte makes git treat the file as binary. It holds the word but is missing from every
  // expected list.
  repo.write("b.bin", "needle\0binary\n"s);
  repo.write("crlf.txt", "needle crlf\r\n");
  repo.git("add -A");
  repo.git("commit -q -m files");
  repo.write("untracked.txt", "needle untracked\n");
  // With this setting git grep adds a column number to each hit, which would end up in the text
  // unless the search turns it off.
  repo.git("config grep.column true");

  const auto paths_lines = [](const Json& hits) {
    std::vector<std::string> out;
    for (const auto& hit : hits) out.push_back(hit["path"].get<std::string>() + ":" + std::to_string(hit["line"].get<int>()));
    return out;
  };
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string query;
    bool regex, case_sensitive;
    Lines expected;
  };
  // Hits come in path order, then by line. The optional dot lets the expression match both "Needle
  // one" and "nee.dle three", while "needle two" fails at the ending. A broken expression and a
  // blank query both give an empty list, not an error.
  const Case cases[] = {
      {"case-sensitive text", "needle", false, true, {"crlf.txt:1", "src/a.txt:2"}},
      {"any case", "NEEDLE", false, false, {"crlf.txt:1", "src/a.txt:1", "src/a.txt:2"}},
      {"dot matched literally", "nee.dle", false, true, {"src/a.txt:3"}},
      {"extended expression", "^[Nn]ee.?dle (one|three)$", true, true, {"src/a.txt:1", "src/a.txt:3"}},
      {"query that looks like an option", "--output=x", false, true, {"src/a.txt:4"}},
      {"nothing matches", "haystack", false, true, {}},
      {"invalid expression", "(", true, true, {}},
      {"blank", "  \t", false, true, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_lines(search(c.query, c.regex, c.case_sensitive)), c.expected) << c.name;

  const Json hits = search("needle", false, true);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0], Json({{"path", "crlf.txt"}, {"line", 1}, {"text", "needle crlf"}}));
  EXPECT_EQ(hits[1]["text"], "needle two") << "the user's grep.column adds nothing to the text";
}

TEST_F(SearchFiles, AnswersTheFirstFiveHundredInGitsOrder) {
  std::string five_hundred_one;
  for (int i = 1; i <= 501; ++i) five_hundred_one += "match " + std::to_string(i) + "\n";
  // This single hit sorts before b.txt, so a limit of 500 leaves room for 499 of the 501 lines
  // there.
  repo.write("a.txt", "match in a\n");
  repo.write("b.txt", five_hundred_one);
  // Far more than anyone reads: the run ends once the first 500 are in.
  std::string many;
  for (int i = 0; i < 200000; ++i) many += "match\n";
  repo.write("c.txt", many);
  repo.git("add -A");

  const Json hits = search("match", false, true);
  ASSERT_EQ(hits.size(), 500u);
  EXPECT_EQ(hits[0], Json({{"path", "a.txt"}, {"line", 1}, {"text", "match in a"}}));
  EXPECT_EQ(hits[499], Json({{"path", "b.txt"}, {"line", 499}, {"text", "match 499"}}));

  // Without c.txt only 502 matches remain, so this output is short enough to be read to its end.
  // The cut must still fall at 500 and not depend on the run being stopped early.
  repo.git("rm -q --cached c.txt");
  const Json exact = search("match", false, true);
  ASSERT_EQ(exact.size(), 500u);
  EXPECT_EQ(exact[499]["text"], "match 499") << "the 501st is left out";
}

}  // namespace
