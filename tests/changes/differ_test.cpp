#include "changes/commands.hpp"
#include "changes/differ.hpp"
#include "changes/bit_lcs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture.hpp"

namespace {

using git::diff::ChangedRegion;
using git::diff::Edit;
using git::diff::EditScript;

std::vector<std::string> items(const std::string& letters) {
  std::vector<std::string> out;
  std::istringstream in(letters);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// "=0,0 -1 +1 =2,2": one token per step.
std::string show(const EditScript& script) {
  std::string out;
  for (const Edit& e : script) {
    if (!out.empty()) out += ' ';
    if (e.is_equal()) out += "=" + std::to_string(e.old_index) + "," + std::to_string(e.new_index);
    if (e.is_delete()) out += "-" + std::to_string(e.old_index);
    if (e.is_insert()) out += "+" + std::to_string(e.new_index);
  }
  return out;
}

std::string show(const std::vector<ChangedRegion>& regions) {
  std::string out;
  for (const auto& r : regions) {
    if (!out.empty()) out += ' ';
    out += "[" + std::to_string(r.old_range.start) + "," + std::to_string(r.old_range.end) + ")/[" +
           std::to_string(r.new_range.start) + "," + std::to_string(r.new_range.end) + ")";
  }
  return out;
}

// The walk every consumer relies on: both lists covered in order, once, and every
// Equal pairing equal items.
template <typename T>
::testing::AssertionResult walks_both(const EditScript& script, const std::vector<T>& a,
                                      const std::vector<T>& b) {
  std::size_t i = 0, j = 0;
  for (const Edit& e : script) {
    if (e.is_equal()) {
      if (e.old_index != i || e.new_index != j)
        return ::testing::AssertionFailure() << "out of order at =" << i;
      if (!(a[i] == b[j])) return ::testing::AssertionFailure() << "unequal pair " << i << "," << j;
      ++i, ++j;
    } else if (e.is_delete()) {
      if (e.old_index != i) return ::testing::AssertionFailure() << "delete out of order at " << i;
      ++i;
    } else {
      if (e.new_index != j) return ::testing::AssertionFailure() << "insert out of order at " << j;
      ++j;
    }
  }
  if (i != a.size() || j != b.size()) return ::testing::AssertionFailure() << "script stops early";
  return ::testing::AssertionSuccess();
}

std::size_t changes(const EditScript& script) {
  return static_cast<std::size_t>(
      std::count_if(script.begin(), script.end(), [](const Edit& e) { return !e.is_equal(); }));
}

template <typename T>
std::size_t lcs_length(const std::vector<T>& a, const std::vector<T>& b) {
  std::vector<std::size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      next[j] = a[i] == b[j] ? row[j + 1] + 1 : std::max(row[j], next[j + 1]);
    }
    std::swap(row, next);
  }
  return row[0];
}

struct ScriptCase {
  const char* name;
  const char* old_items;
  const char* new_items;
  const char* script;
  const char* regions;
};

TEST(EditScript, ExactScriptsAndRegions) {
  const ScriptCase cases[] = {
      {"both empty", "", "", "", ""},
      {"all inserted", "", "a b c", "+0 +1 +2", "[0,0)/[0,3)"},
      {"all deleted", "a b c", "", "-0 -1 -2", "[0,3)/[0,0)"},
      {"identical", "a b c", "a b c", "=0,0 =1,1 =2,2", ""},
      {"one replaced", "a b c", "a x c", "=0,0 -1 +1 =2,2", "[1,2)/[1,2)"},
      {"one replaced by two", "a b c", "a x y c", "=0,0 +1 +2 -1 =2,3", "[1,2)/[1,3)"},
      {"two replaced by one", "a x y c", "a b c", "=0,0 -1 +1 -2 =3,2", "[1,3)/[1,2)"},
      {"prefix takes the first", "a a a", "a a", "=0,0 =1,1 -2", "[2,3)/[2,2)"},
      {"swap", "a b", "b a", "-0 =1,0 +1", "[0,1)/[0,0) [2,2)/[1,2)"},
      {"classic", "a b c a b b a", "c b a b a c", "-0 -1 =2,0 +1 =3,2 =4,3 -5 =6,4 +5",
       "[0,2)/[0,0) [3,3)/[1,2) [5,6)/[4,4) [7,7)/[5,6)"},
      {"inner swap", "x a b y", "x b a y", "=0,0 -1 =2,1 +2 =3,3", "[1,2)/[1,1) [3,3)/[2,3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = items(c.old_items), b = items(c.new_items);
    const EditScript script = git::diff::edit_script(a, b);
    EXPECT_EQ(show(script), c.script);
    EXPECT_EQ(show(git::diff::changed_regions(script)), c.regions);
    // Other item types intern to the same ids, so they must give the same script.
    std::vector<std::string_view> va(a.begin(), a.end()), vb(b.begin(), b.end());
    EXPECT_EQ(show(git::diff::edit_script(va, vb)), c.script);
    std::vector<char> ca, cb;
    for (const auto& s : a) ca.push_back(s[0]);
    for (const auto& s : b) cb.push_back(s[0]);
    EXPECT_EQ(show(git::diff::edit_script(ca, cb)), c.script);
  }
  // Nothing is normalised: a carriage return left by a CRLF file makes lines differ.
  const std::vector<std::string> lf{"a", "b"}, crlf{"a\r", "b"};
  EXPECT_EQ(show(git::diff::edit_script(lf, crlf)), "-0 +0 =1,1");
}

TEST(EditScript, RandomInputsGiveShortestValidScripts) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    const int alphabet = 1 + round % 5;
    std::uniform_int_distribution<int> length(0, 14), letter(0, alphabet - 1);
    std::vector<std::string> a(static_cast<std::size_t>(length(random))),
        b(static_cast<std::size_t>(length(random)));
    for (auto& s : a) s = std::string(1, char('a' + letter(random)));
    for (auto& s : b) s = std::string(1, char('a' + letter(random)));
    const EditScript script = git::diff::edit_script(a, b);
    ASSERT_TRUE(walks_both(script, a, b)) << show(script);
    ASSERT_EQ(changes(script), a.size() + b.size() - 2 * lcs_length(a, b)) << show(script);
    // Regions never touch: each is followed by an Equal step.
    const auto regions = git::diff::changed_regions(script);
    for (std::size_t r = 1; r < regions.size(); ++r) {
      ASSERT_LT(regions[r - 1].old_range.end, regions[r].old_range.start);
      ASSERT_LT(regions[r - 1].new_range.end, regions[r].new_range.start);
    }
  }
}

std::vector<std::string> distinct_lines(std::size_t count, const std::string& tag) {
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(tag + std::to_string(i));
  return out;
}

TEST(EditScript, MiddleAtTheLimitIsSearchedAndPastItWithoutAnchorsIsReplacedWhole) {
  // The one new middle line occurs twice on the old side, so it is no anchor: past the
  // limit the middle is answered deleted then inserted, at the limit it is searched.
  for (std::size_t middle : {git::diff::kMaxSearchedItems, git::diff::kMaxSearchedItems + 1}) {
    SCOPED_TRACE(middle);
    std::vector<std::string> a{"first"};
    auto body = distinct_lines(middle, "line ");
    body[5] = "twice";
    body[middle - 5] = "twice";
    a.insert(a.end(), body.begin(), body.end());
    a.push_back("last");
    const std::vector<std::string> b{"first", "twice", "last"};
    const EditScript script = git::diff::edit_script(a, b);
    ASSERT_TRUE(walks_both(script, a, b));
    if (middle == git::diff::kMaxSearchedItems) {
      EXPECT_EQ(changes(script), middle - 1);
    } else {
      EXPECT_EQ(changes(script), middle + 1);
      for (std::size_t i = 1; i <= middle; ++i) ASSERT_EQ(script[i], Edit::deletion(i));
      EXPECT_EQ(script[middle + 1], Edit::insertion(1));
      EXPECT_EQ(script[middle + 2], Edit::equal(middle + 1, 2));
    }
  }
}

TEST(EditScript, PastTheLimitUniqueLinesAnchorTheSearch) {
  // A long generated file with two one-line edits 28 000 lines apart.
  auto a = distinct_lines(30000, "entry ");
  for (std::size_t i = 0; i < a.size(); i += 7) a[i] = "}";  // repeated lines are not anchors
  auto b = a;
  b[1000] = "edited near the top";
  b[29000] = "edited near the bottom";
  const EditScript script = git::diff::edit_script(a, b);
  ASSERT_TRUE(walks_both(script, a, b));
  EXPECT_EQ(show(git::diff::changed_regions(script)), "[1000,1001)/[1000,1001) [29000,29001)/[29000,29001)");

  // The one new line is unique on both sides, so it pairs instead of being replaced.
  std::vector<std::string> c{"first"};
  auto body = distinct_lines(git::diff::kMaxSearchedItems + 1, "line ");
  c.insert(c.end(), body.begin(), body.end());
  c.push_back("last");
  const std::vector<std::string> d{"first", "line 7", "last"};
  const EditScript kept = git::diff::edit_script(c, d);
  ASSERT_TRUE(walks_both(kept, c, d));
  EXPECT_EQ(changes(kept), git::diff::kMaxSearchedItems);
  EXPECT_EQ(kept[8], Edit::equal(8, 1));
}

// The texts' script is the script of their ids, each distinct text numbered in order of first
// appearance: however the differ finds equal lines (most new lines are matched against the old
// line after the last one matched), equal texts must come out as one id. Files with repeated
// lines, moved blocks and scattered edits, some past the search limit.
TEST(EditScript, TextsDiffAsTheirIdsDo) {
  std::mt19937 random(31);
  const char* common[] = {"}", "", "  return 0;", "{"};
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const std::size_t size = round % 3 == 0 ? 30000 : 300 + random() % 3000;
    std::vector<std::string> a;
    for (std::size_t i = 0; i < size; ++i) {
      a.push_back(random() % 4 == 0 ? common[random() % 4] : "line " + std::to_string(random() % size));
    }
    std::vector<std::string> b = a;
    for (int edit = 0; edit < 40; ++edit) {
      const std::size_t at = random() % b.size();
      switch (random() % 4) {
        case 0: b[at] = "edited " + std::to_string(edit); break;
        case 1: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 2: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), common[random() % 4]); break;
        default: {  // a block moved further down
          const std::size_t length = std::min<std::size_t>(1 + random() % 50, b.size() - at);
          std::vector<std::string> block(b.begin() + static_cast<std::ptrdiff_t>(at),
                                         b.begin() + static_cast<std::ptrdiff_t>(at + length));
          b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + length));
          const std::size_t to = at + random() % (b.size() - at + 1);
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(to), block.begin(), block.end());
        }
      }
    }
    std::map<std::string, std::uint32_t> numbered;
    const auto ids = [&](const std::vector<std::string>& texts) {
      std::vector<std::uint32_t> out;
      for (const auto& text : texts) out.push_back(numbered.try_emplace(text, numbered.size()).first->second);
      return out;
    };
    const auto old_ids = ids(a);
    const auto new_ids = ids(b);
    ASSERT_EQ(show(git::diff::edit_script(a, b)), show(git::diff::edit_script_ids(old_ids, new_ids)));
  }
}

TEST(EditScript, WhitespaceHandlingComparesNormalisedCopies) {
  const std::vector<std::string> a{"x = 1;  ", "\ty\u00a0=2", "z"};
  const std::vector<std::string> b{"x = 1;", "y = 2", "  z"};
  using git::diff::WhitespaceHandling;
  EXPECT_EQ(show(git::diff::line_edit_script(a, b, WhitespaceHandling::Exact)), "-0 -1 -2 +0 +1 +2");
  EXPECT_EQ(show(git::diff::line_edit_script(a, b, WhitespaceHandling::IgnoreTrailing)), "=0,0 -1 -2 +1 +2");
  EXPECT_EQ(show(git::diff::line_edit_script(a, b, WhitespaceHandling::IgnoreAll)), "=0,0 =1,1 =2,2");
}

// Pairs of generated source-like files, diffed by git with --minimal as the oracle of
// the shortest script's size.
TEST(EditScript, CountsMatchGitMinimalOnLargeFiles) {
  fixture::TempDir dir;
  std::mt19937 random(7);
  const char* common[] = {"}", "", "  return 0;", "{", "  break;", "#include <x>"};
  for (unsigned pair = 0; pair < 3; ++pair) {
    SCOPED_TRACE(pair);
    const std::size_t size = 4000 + 3000 * std::size_t(pair);
    std::vector<std::string> a;
    for (std::size_t i = 0; i < size; ++i) {
      if (random() % 3 == 0) {
        a.push_back(common[random() % 6]);
      } else {
        a.push_back("statement " + std::to_string(random() % (size / 2)));
      }
    }
    std::vector<std::string> b;
    for (const auto& line : a) {
      const auto roll = random() % 100;
      if (roll < 3u + pair * 4u) continue;  // deleted
      if (roll < 6u + pair * 8u) b.push_back("new " + std::to_string(random() % 50));
      b.push_back(line);
      if (roll > 97) b.push_back(common[random() % 6]);
    }
    std::string ta, tb;
    for (const auto& l : a) ta += l + "\n";
    for (const auto& l : b) tb += l + "\n";
    fixture::write_file(dir.path() / "a", ta);
    fixture::write_file(dir.path() / "b", tb);
    const std::string numstat = fixture::sh(dir.path(), "git diff --no-index --minimal --numstat a b", true);
    std::size_t added = 0, deleted = 0;
    std::istringstream(numstat) >> added >> deleted;

    const EditScript script = git::diff::edit_script(a, b);
    ASSERT_TRUE(walks_both(script, a, b));
    const auto inserts =
        std::count_if(script.begin(), script.end(), [](const Edit& e) { return e.is_insert(); });
    const auto deletes =
        std::count_if(script.begin(), script.end(), [](const Edit& e) { return e.is_delete(); });
    EXPECT_EQ(std::size_t(inserts), added);
    EXPECT_EQ(std::size_t(deletes), deleted);
  }
}

// The search by columns, on its own: lists of every shape across word edges (64, 128 items),
// ids far apart, and rows kept whole or halved down to one word of table.
TEST(LongestCommonPairs, LongestRunAgainstTheTable) {
  std::mt19937 random(53);
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    const std::uint32_t alphabet = 1 + std::uint32_t(round % 23);
    // dense ids, sparse ones, and ones up to the largest there is
    auto id_of = [&](std::uint32_t l) { return round % 4 == 3 ? l * 1000003 : round % 4 == 2 ? 0xFFFFFFFFu - l : l; };
    std::uniform_int_distribution<std::size_t> length(0, round % 3 == 0 ? 200 : 70);
    std::uniform_int_distribution<std::uint32_t> letter(0, alphabet - 1);
    std::vector<std::uint32_t> a(length(random)), b(length(random));
    for (auto& id : a) id = id_of(letter(random));
    for (auto& id : b) id = id_of(letter(random));
    for (const std::size_t table_words : {git::diff::kLcsTableWords, std::size_t{1}}) {
      const auto pairs = git::diff::longest_common_pairs(a, b, table_words);
      ASSERT_EQ(pairs.size(), lcs_length(a, b));
      for (std::size_t k = 0; k < pairs.size(); ++k) {
        ASSERT_LT(pairs[k].first, a.size());
        ASSERT_LT(pairs[k].second, b.size());
        ASSERT_EQ(a[pairs[k].first], b[pairs[k].second]);
        if (k > 0) ASSERT_LT(pairs[k - 1].first, pairs[k].first);
        if (k > 0) ASSERT_LT(pairs[k - 1].second, pairs[k].second);
      }
    }
  }
}

// A C-like file and a heavily rewritten later version of it: functions dropped, moved as
// blocks, edited line by line, and more new ones than the old file had, all in one style, so
// braces, blank lines and common statements stand everywhere on both sides.
std::pair<std::vector<std::string>, std::vector<std::string>> rewritten_file(unsigned seed, std::size_t functions) {
  std::mt19937 random(seed);
  auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
  const char* words[] = {"diff", "options", "output", "line", "count", "name", "path", "flags", "size", "hunk"};
  const char* common[] = {"}", "", "\t}", "\treturn 0;", "\t\tbreak;", "\telse", "\t\t}", "\tint i;"};
  auto word = [&] { return std::string(words[pick(10)]); };
  auto statement = [&] {
    const std::size_t roll = pick(10);
    if (roll < 2) return std::string(common[pick(8)]);
    if (roll < 5) return "\t" + word() + "_" + word() + " = " + word() + "(" + word() + ", " + std::to_string(pick(40)) + ");";
    if (roll < 7) return "\tif (" + word() + "->" + word() + ")";
    return "\t\t" + word() + " += " + word() + "(" + word() + ");";
  };
  auto function = [&](std::size_t n) {
    std::vector<std::string> body{"static int " + word() + "_" + std::to_string(n) + "(struct options *o)", "{"};
    for (std::size_t k = 3 + pick(25); k > 0; --k) body.push_back(statement());
    body.insert(body.end(), {"\treturn 0;", "}", ""});
    return body;
  };
  std::vector<std::vector<std::string>> old_file, new_file;
  for (std::size_t n = 0; n < functions; ++n) old_file.push_back(function(n));
  for (const auto& body : old_file) {
    const std::size_t roll = pick(100);
    if (roll < 25) continue;
    if (roll >= 70) {
      new_file.push_back(body);
      continue;
    }
    std::vector<std::string> edited;
    for (const auto& line : body) {
      const std::size_t change = pick(100);
      if (change < 8) {
        edited.push_back(statement());
      } else if (change < 11) {
        continue;
      } else {
        edited.push_back(line);
        if (change < 16) edited.push_back(statement());
      }
    }
    new_file.push_back(edited);
  }
  for (std::size_t moves = functions / 15; moves > 0 && new_file.size() > 4; --moves) {
    const std::size_t from = pick(new_file.size() - 2);
    const std::size_t count = 1 + pick(2);
    std::vector<std::vector<std::string>> block(new_file.begin() + std::ptrdiff_t(from),
                                                new_file.begin() + std::ptrdiff_t(from + count));
    new_file.erase(new_file.begin() + std::ptrdiff_t(from), new_file.begin() + std::ptrdiff_t(from + count));
    const std::size_t to = pick(new_file.size() + 1);
    new_file.insert(new_file.begin() + std::ptrdiff_t(to), block.begin(), block.end());
  }
  for (std::size_t n = functions; n < functions + functions * 11 / 10; ++n) {
    new_file.insert(new_file.begin() + std::ptrdiff_t(pick(new_file.size() + 1)), function(n));
  }
  auto flat = [](const std::vector<std::vector<std::string>>& bodies) {
    std::vector<std::string> lines;
    for (const auto& body : bodies) lines.insert(lines.end(), body.begin(), body.end());
    return lines;
  };
  return {flat(old_file), flat(new_file)};
}

// Heavily rewritten files, where the diagonal search gives way to the search by columns: the
// script must take the old text to the new one, be no longer than git's own (its default
// algorithm), and be a shortest one.
TEST(EditScript, RewrittenFilesNoLongerThanGitsScript) {
  fixture::TempDir dir;
  struct Pair {
    const char* name;
    unsigned seed;
    std::size_t functions;
  };
  const Pair pairs[] = {{"small", 1, 30}, {"like diff.c", 2, 110}, {"like diff.c, another", 3, 120}, {"larger", 4, 200}};
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.name);
    const auto [a, b] = rewritten_file(pair.seed, pair.functions);
    std::string ta, tb;
    for (const auto& l : a) ta += l + "\n";
    for (const auto& l : b) tb += l + "\n";
    fixture::write_file(dir.path() / "a", ta);
    fixture::write_file(dir.path() / "b", tb);
    auto numstat = [&](const std::string& options) {
      std::size_t added = 0, deleted = 0;
      std::istringstream(fixture::sh(dir.path(), "git diff --no-index --numstat " + options + " a b", true)) >> added >> deleted;
      return added + deleted;
    };

    const EditScript script = git::diff::edit_script(a, b);
    ASSERT_TRUE(walks_both(script, a, b));
    EXPECT_LE(changes(script), numstat(""));
    EXPECT_EQ(changes(script), a.size() + b.size() - 2 * lcs_length(a, b));
  }
}

// Long lists of few distinct items, each the other edited at random: past the diagonal search's
// budget, where the script comes from the search by columns, it must still be a shortest one.
TEST(EditScript, LongListsFarApartGiveShortestScripts) {
  std::mt19937 random(11);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const std::size_t n = 1500 + random() % 2000, m = 1500 + random() % 2000;
    const unsigned alphabet = 2 + random() % (round % 2 == 0 ? 8 : 500);
    std::vector<std::string> a(n), b(m);
    for (auto& item : a) item = std::to_string(random() % alphabet);
    for (std::size_t j = 0; j < m; ++j) {
      b[j] = random() % 3 == 0 ? std::to_string(random() % alphabet) : a[(j * n / m + random() % 5) % n];
    }
    const EditScript script = git::diff::edit_script(a, b);
    ASSERT_TRUE(walks_both(script, a, b));
    EXPECT_EQ(changes(script), a.size() + b.size() - 2 * lcs_length(a, b));
  }
}

}  // namespace
