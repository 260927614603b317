// The differ's budgets: a long file with one changed line, the worst case under the
// search limit (every line different on both sides), a heavily rewritten source file, many
// scattered changes in a long file
// (past the limit, so split at unique lines), word marks on one very long row and on a
// minified document's one line, the columns of a file whose every line changed, and the patch
// a line command builds in a long file.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "changes/diff.hpp"
#include "changes/diff_columns.hpp"
#include "changes/differ.hpp"
#include "changes/patch.hpp"

namespace {

std::vector<std::string> numbered(std::size_t count, const std::string& tag) {
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(tag + std::to_string(i) + " some ordinary source text;");
  return out;
}

void OneChangedLineIn100k(benchmark::State& state) {
  const auto a = numbered(100000, "line ");
  auto b = a;
  b[50000] = "changed";
  for (auto _ : state) benchmark::DoNotOptimize(git::diff::edit_script(a, b));
}
BENCHMARK(OneChangedLineIn100k)->Unit(benchmark::kMillisecond);

void AllDifferent20k(benchmark::State& state) {
  const auto a = numbered(20000, "old ");
  const auto b = numbered(20000, "new ");
  for (auto _ : state) benchmark::DoNotOptimize(git::diff::edit_script(a, b));
}
BENCHMARK(AllDifferent20k)->Unit(benchmark::kMillisecond)->Iterations(3);

void ThousandScatteredChangesIn100k(benchmark::State& state) {
  const auto a = numbered(100000, "line ");
  auto b = a;
  for (std::size_t i = 37; i < b.size(); i += 100) b[i] = "changed " + std::to_string(i);
  for (auto _ : state) benchmark::DoNotOptimize(git::diff::edit_script(a, b));
}
BENCHMARK(ThousandScatteredChangesIn100k)->Unit(benchmark::kMillisecond);

// A file rewritten over years, about 3 700 lines growing to 7 000: functions of common
// statements, braces and blank lines; a quarter of them dropped, half edited line by line, and
// more new ones than the old file had. The diagonal search's cost grows with the square of
// such differences.
void RewrittenFile(benchmark::State& state) {
  std::mt19937 random(static_cast<unsigned>(state.range(0)));
  auto pick = [&](unsigned n) { return random() % n; };
  const char* common[] = {"}", "", "\t}", "\treturn 0;", "\t\tbreak;", "\telse", "\t\t}", "\tint i;"};
  auto statement = [&] {
    if (pick(10) < 3) return std::string(common[pick(8)]);
    return "\tvalue_" + std::to_string(pick(30)) + " = call(" + std::to_string(pick(40)) + ");";
  };
  auto function = [&](unsigned n, std::vector<std::string>& out) {
    out.push_back("static int f" + std::to_string(n) + "(void)");
    out.push_back("{");
    for (unsigned k = 3 + pick(25); k > 0; --k) out.push_back(statement());
    out.insert(out.end(), {"\treturn 0;", "}", ""});
  };
  std::vector<std::string> a, b;
  for (unsigned n = 0; n < 110; ++n) {
    std::vector<std::string> body;
    function(n, body);
    a.insert(a.end(), body.begin(), body.end());
    const unsigned roll = pick(100);
    if (roll < 25) function(1000 + n, b);  // replaced
    if (roll >= 25 && roll < 70) {
      for (const auto& line : body) {
        if (pick(100) < 8) b.push_back(statement());
        else if (pick(100) >= 3) b.push_back(line);
      }
    }
    if (roll >= 70) b.insert(b.end(), body.begin(), body.end());
    if (pick(100) < 90) function(2000 + n, b);  // new
  }
  for (auto _ : state) benchmark::DoNotOptimize(git::diff::edit_script(a, b));
  state.counters["old"] = double(a.size());
  state.counters["new"] = double(b.size());
}
BENCHMARK(RewrittenFile)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// One changed row of 5 000 tokens per side (2 500 words and the blanks between them):
// both sides' word marks, as the diff view asks for them. Arg 0: every tenth word edited;
// arg 1: every word different.
void WordMarksOn5000TokenRow(benchmark::State& state) {
  std::string left, right;
  for (int i = 0; i < 2500; ++i) {
    left += "word" + std::to_string(i) + " ";
    const bool edited = state.range(0) == 1 || i % 10 == 3;
    right += (edited ? "other" : "word") + std::to_string(i) + " ";
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(git::diff::highlight_changed_words(left, right));
    benchmark::DoNotOptimize(git::diff::highlight_changed_words(right, left));
  }
}
BENCHMARK(WordMarksOn5000TokenRow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A minified document of about 5 MB on one line (two million tokens a side) with a few
// hundred values changed: both sides' marks, as the columns answer asks for them.
void WordMarksOnMinifiedLine(benchmark::State& state) {
  std::string left = "{", right = "{";
  for (int i = 0; i < 330000; ++i) {
    const std::string key = (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":";
    left += key + std::to_string(i);
    right += key + std::to_string(i % 1000 == 7 ? i + 1 : i);
  }
  left += "}";
  right += "}";
  for (auto _ : state) benchmark::DoNotOptimize(git::diff::changed_word_units(left, right));
}
BENCHMARK(WordMarksOnMinifiedLine)->Unit(benchmark::kMillisecond);

// A file of 100 000 lines, each of them edited: every row's marks and the rows' letters.
void ColumnsOfAllChanged100k(benchmark::State& state) {
  std::vector<std::string> old_lines, new_lines;
  for (int i = 0; i < 100000; ++i) {
    const std::string head = "export const value" + std::to_string(i) + " = compute(" + std::to_string(i);
    old_lines.push_back(head + ", \"same\")");
    new_lines.push_back(head + ", \"changed\") // edited");
  }
  const std::vector<std::string_view> old_views(old_lines.begin(), old_lines.end());
  const std::vector<std::string_view> new_views(new_lines.begin(), new_lines.end());
  for (auto _ : state) benchmark::DoNotOptimize(git::diff::column_rows(old_views, new_views));
}
BENCHMARK(ColumnsOfAllChanged100k)->Unit(benchmark::kMillisecond);

}  // namespace

// The patch that unstages one line of a 100 000-line file with 200 scattered changes: the
// script of the whole file and the marking, as a line command builds it.
void StagingPatchOfOneLineIn100k(benchmark::State& state) {
  std::string head, index;
  for (std::size_t i = 0; i < 100000; ++i) {
    const std::string line = "export const value" + std::to_string(i) + " = compute(" + std::to_string(i);
    head += line + ", \"same\")\n";
    index += line + (i % 500 == 250 ? ", \"changed\") // edited\n" : ", \"same\")\n");
  }
  for (auto _ : state) {
    const auto from = git::patch::split_views(index);
    const auto to = git::patch::split_views(head);
    benchmark::DoNotOptimize(git::patch::build_staging_patch("big.txt", from, to, {251}, {251}, 3,
                                                             git::patch::TargetSide::Right));
  }
}
BENCHMARK(StagingPatchOfOneLineIn100k)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
