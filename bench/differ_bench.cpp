// The differ's budgets: a long file with one changed line, the worst case under the
// search limit (every line different on both sides), many scattered changes in a long file
// (past the limit, so split at unique lines), and word marks on one very long row.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "changes/diff.hpp"
#include "changes/differ.hpp"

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

}  // namespace

BENCHMARK_MAIN();
