// The readers of gh's and glab's JSON: any bytes give records or an unexpected-output error,
// never a crash; finished changes never list a branch as both merged and closed, and every
// record can be written back as JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "forge/github/parse.hpp"
#include "forge/gitlab/parse.hpp"

namespace {

void check_finished(const git::Result<github::client::FinishedChanges>& finished) {
  if (!finished) return;
  for (const auto& [branch, number] : finished->merged) {
    if (finished->closed.contains(branch)) std::abort();
  }
}

void check_written(const git::Result<std::vector<github::client::PullRequest>>& requests) {
  if (!requests) return;
  const nlohmann::ordered_json written = *requests;
  if (!written.is_array() || written.size() != requests->size()) std::abort();
  (void)written.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  check_written(github::client::parse_pull_requests(output));
  check_written(gitlab::client::parse_merge_requests(output));
  check_finished(github::client::parse_finished_pull_requests(output));
  check_finished(gitlab::client::parse_finished_merge_requests(output));
  (void)github::client::parse_merge_methods(output);
  (void)github::client::requires_stack_merge(output);
  return 0;
}
