// Sample values of the records and enumerations the commands answer, each written to JSON by
// its own encoder. Every folder's tests build theirs; one test holds them all to the typed
// description, so a field an encoder writes and the description lacks (or the reverse) fails.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace encoding_samples {

struct Sample {
  std::string name;  // what the case shows
  std::string type;  // a type text of the description: "FileDiff", "PushOutcome[]"
  nlohmann::ordered_json json;
};

std::vector<Sample> repo();
std::vector<Sample> changes();
std::vector<Sample> merge();
std::vector<Sample> history();
std::vector<Sample> branches();
std::vector<Sample> worktrees();
std::vector<Sample> forge();
std::vector<Sample> stacks();
std::vector<Sample> shell();

}  // namespace encoding_samples
