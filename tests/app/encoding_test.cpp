// Every encoder against the typed description: each folder's sample values, written by their
// own encoders, must show exactly the keys, order, tags and spellings the description gives,
// and between them reach every named type the commands answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/registration.hpp"
#include "commands/catalogue.hpp"
#include "commands/description.hpp"
#include "commands/registry.hpp"
#include "support/encoding_samples.hpp"

namespace {

namespace description = commands::description;

std::vector<encoding_samples::Sample> all_samples() {
  std::vector<encoding_samples::Sample> all;
  for (auto* folder : {encoding_samples::repo, encoding_samples::changes, encoding_samples::merge,
                       encoding_samples::history, encoding_samples::branches, encoding_samples::worktrees,
                       encoding_samples::forge, encoding_samples::stacks, encoding_samples::shell}) {
    auto samples = folder();
    all.insert(all.end(), std::make_move_iterator(samples.begin()), std::make_move_iterator(samples.end()));
  }
  return all;
}

// The named types a description type mentions, directly or through the fields and variants of
// the types it names.
void reach(const nlohmann::ordered_json& type, std::set<std::string>& reached) {
  if (type.is_object()) {
    if (type.value("kind", "") == "reference") {
      const std::string name = type["name"].get<std::string>();
      if (!reached.insert(name).second) return;
      const auto* named = description::find_type(name);
      if (!named) return;
      for (const auto& field : named->fields) reach(description::type_json(field.type), reached);
      for (const auto& variant : named->variants) {
        if (!variant.value.empty()) reach(description::type_json(variant.value), reached);
        for (const auto& field : variant.fields) reach(description::type_json(field.type), reached);
      }
      return;
    }
  }
  if (type.is_structured()) {
    for (const auto& item : type) reach(item, reached);
  }
}

// The named types some command with a body answers or takes; a type only commands still
// without a body reach has no encoder yet.
std::set<std::string> reached_by_built_commands() {
  std::set<std::string> reached;
  const auto json = description::to_json(description::get());
  for (const auto& command : json["commands"]) {
    if (!app::registry().find(command["name"].get<std::string>())) continue;
    reach(command["arguments"], reached);
    reach(command["result"], reached);
  }
  return reached;
}

TEST(Encoding, EveryEncoderWritesWhatTheDescriptionSays) {
  std::vector<std::string> seen;
  for (const auto& sample : all_samples()) {
    auto error = description::check_value(sample.type, sample.json, &seen);
    EXPECT_FALSE(error) << sample.name << ": " << *error << "\n" << sample.json.dump();
  }
  // Between them the samples reach every named type, except those only ever sent by the
  // interface: the dispatcher decodes them against the catalogue's own tables, which their
  // descriptions are built from.
  const auto built = reached_by_built_commands();
  for (const auto& type : description::get().types) {
    if (std::find(seen.begin(), seen.end(), type.name) != seen.end()) continue;
    if (!built.contains(std::string(type.name))) continue;
    const bool decoded = commands::catalogue::enumeration(type.name) || commands::catalogue::record(type.name);
    EXPECT_TRUE(decoded) << type.name << " has no sample value";
  }
}

}  // namespace
