/*
 * Holds the fixed list of branch-name prefixes and turns a single entry into a JSON object.
 */
#include "commands/defaults.hpp"

#include <nlohmann/json.hpp>

namespace commands {

const std::vector<PrefixChoice>& branch_prefixes() {
  // Built on the first call and shared afterwards, so callers may keep the reference. The entries
  // view string literals, which outlive them.
  static const std::vector<PrefixChoice> prefixes{
      {"build", "Packaging and dependencies"},
      {"chore", "Housekeeping with no visible effect"},
      {"ci", "Build and automation"},
      {"docs", "Documentation only"},
      {"feat", "A new capability"},
      {"fix", "A defect repaired"},
      {"hotfix", "A defect repaired urgently, against a release"},
      {"nit", "A small tidy nobody needs to review closely"},
      {"perf", "Faster, with no change in behaviour"},
      {"refactor", "Restructuring, with no change in behaviour"},
      {"release", "Preparing a version"},
      {"revert", "Undoing an earlier change"},
      {"spike", "Finding something out; the code is not meant to survive"},
      {"style", "Formatting and whitespace, with no change in behaviour"},
      {"test", "Tests only"},
  };
  return prefixes;
}

// The JSON library finds this overload by argument type, so a whole vector of choices converts
// too.
void to_json(nlohmann::ordered_json& json, const PrefixChoice& choice) {
  // The ordered type keeps name ahead of explanation in the output.
  json = nlohmann::ordered_json{{"name", choice.name}, {"explanation", choice.explanation}};
}

}  // namespace commands
