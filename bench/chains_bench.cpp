// Chain assembly over the open changes of one busy repository: 300 requests in runs of one
// to eight layers with forks, the views the listing answers for them, and a fan-out where
// two requests share every head (the paths double at each layer and the walk's cap holds).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "stacks/chains.hpp"
#include "stacks/listing.hpp"

namespace {

using github::client::CheckState;
using github::client::MergeState;
using github::client::PullRequest;

PullRequest request(std::uint64_t number, std::string base, std::string head) {
  PullRequest pr;
  pr.number = number;
  pr.title = "Change " + std::to_string(number) + " to something ordinary";
  pr.base_ref_name = std::move(base);
  pr.head_ref_name = std::move(head);
  pr.author = "octo";
  pr.url = "https://github.com/octo/widgets/pull/" + std::to_string(number);
  pr.head_ref_oid = std::string(40, 'a');
  pr.merge_state = number % 7 == 0 ? MergeState::Blocked : MergeState::Clean;
  pr.check_state = number % 5 == 0 ? CheckState::Pending : CheckState::Passing;
  return pr;
}

// Runs of 1..8 layers on main; every fourth run forks at its second layer.
std::vector<PullRequest> busy_repository(std::uint64_t count) {
  std::vector<PullRequest> open;
  std::uint64_t number = 1;
  for (std::uint64_t run = 0; number <= count; ++run) {
    std::string base = "main";
    const std::uint64_t length = run % 8 + 1;
    for (std::uint64_t layer = 0; layer < length && number <= count; ++layer) {
      std::string head = "run" + std::to_string(run) + "/layer" + std::to_string(layer);
      open.push_back(request(number++, base, head));
      if (layer == 1 && run % 4 == 0 && number <= count) {
        open.push_back(request(number++, base, head + "-alt"));
      }
      base = std::move(head);
    }
  }
  return open;
}

void Assemble300(benchmark::State& state) {
  const auto open = busy_repository(300);
  for (auto _ : state) benchmark::DoNotOptimize(github::chains::assemble_chains(open));
}
BENCHMARK(Assemble300)->Unit(benchmark::kMillisecond);

void Views300(benchmark::State& state) {
  const auto open = busy_repository(300);
  const std::unordered_set<std::string> stacked{"run3/layer0", "run3/layer1", "run3/layer2", "run3/layer3"};
  for (auto _ : state) benchmark::DoNotOptimize(stacks::chain_views(github::chains::assemble_chains(open), stacked));
}
BENCHMARK(Views300)->Unit(benchmark::kMillisecond);

void FanOut300(benchmark::State& state) {
  std::vector<PullRequest> open;
  std::string base = "main";
  for (std::uint64_t level = 0; level < 150; ++level) {
    std::string head = "level" + std::to_string(level);
    open.push_back(request(2 * level + 1, base, head));
    open.push_back(request(2 * level + 2, base, head));
    base = std::move(head);
  }
  for (auto _ : state) benchmark::DoNotOptimize(github::chains::assemble_chains(open));
}
BENCHMARK(FanOut300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
