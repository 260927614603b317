// The typed description: its commands against the catalogue, its named types, their JSON
// rules, and the checker that holds an encoder's JSON to them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/catalogue.hpp"
#include "commands/description.hpp"

namespace {

using Json = nlohmann::ordered_json;
namespace description = commands::description;
namespace catalogue = commands::catalogue;

TEST(Description, DescribesEveryCommandInRegistrationOrder) {
  const auto& described = description::get();
  const auto& all = catalogue::all();
  ASSERT_EQ(described.commands.size(), 149u);
  int asynchronous = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& command = described.commands[i];
    EXPECT_EQ(command.name, all[i].name);
    // The description has a flag where the catalogue has a mode, so anything that is not `async`
    // has to come out as false.
    EXPECT_EQ(command.asynchronous, all[i].mode == catalogue::Mode::async) << command.name;
    asynchronous += command.asynchronous ? 1 : 0;
    // Declared names are snake_case; their camelCase form is the catalogue's wire key.
    ASSERT_EQ(command.arguments.size(), all[i].args.size()) << command.name;
    for (std::size_t a = 0; a < command.arguments.size(); ++a) {
      // For example `co_authors` must turn into `coAuthors`, the key that decoding looks up.
      // Renaming an argument on one side alone breaks this.
      EXPECT_EQ(description::camel_case(command.arguments[a].name), all[i].args[a].key) << command.name;
      // The comparison above sees the converted form only, so the declared name is separately
      // required to hold no capitals.
      EXPECT_EQ(command.arguments[a].name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    }
    // Written as an equality so that it works both ways: `toggle_devtools` must have no result,
    // and any other command must have one.
    EXPECT_EQ(command.result.has_value(), command.name != "toggle_devtools") << command.name;
  }
  // A running total kept beside the comparison by entry; 149 less 122 gives the 27 synchronous
  // commands that the catalogue test counts from its modes.
  EXPECT_EQ(asynchronous, 122);
  EXPECT_EQ(149 - asynchronous, 27);
}

TEST(Description, NamesArgumentsInSnakeCaseAndLeavesInjectedValuesOut) {
  std::map<std::string_view, const description::Command*> by_name;
  for (const auto& command : description::get().commands) by_name[command.name] = &command;
  // Looks the command up with `at`, which throws for an unknown name and so fails the test;
  // `operator[]` would insert a null pointer and the loop would then follow it.
  const auto names = [&](std::string_view command) {
    std::vector<std::string> out;
    for (const auto& argument : by_name.at(command)->arguments) out.push_back(argument.name);
    return out;
  };
  EXPECT_EQ(names("commit"), (std::vector<std::string>{"root", "message", "co_authors"}));
  EXPECT_EQ(names("stage_lines"), (std::vector<std::string>{"root", "path", "old_lines", "new_lines"}));
  EXPECT_EQ(names("prune_review"), (std::vector<std::string>{"root", "trunk", "stale_after_days", "forge"}));
  // `menu_actions` depends on managed state, as the dispatcher test shows, but that value comes
  // from the host and not from the caller, so the argument list stays empty.
  EXPECT_TRUE(names("menu_actions").empty());
  EXPECT_TRUE(names("app_version").empty());
  EXPECT_EQ(names("watch_changes"), (std::vector<std::string>{"root", "forge"}));
  EXPECT_EQ(names("review_cache"), (std::vector<std::string>{"repository", "number", "base_ref_name"}));

  const Json json = description::to_json(description::get());
  std::map<std::string, Json> commands;
  for (const auto& command : json["commands"]) commands[command["name"].get<std::string>()] = command;
  EXPECT_TRUE(commands["toggle_devtools"]["result"].is_null());
  // A command that can fail wraps its type in `result` with both outcomes, and having nothing to
  // return is written as `unit`. `branch_prefixes` is among the infallible ones, so its list
  // stands there without that wrapper.
  EXPECT_EQ(commands["stage"]["result"],
            (Json{{"kind", "result"}, {"ok", {{"kind", "unit"}}}, {"error", {{"kind", "string"}}}}));
  EXPECT_EQ(commands["branch_prefixes"]["result"],
            (Json{{"kind", "list"}, {"item", {{"kind", "reference"}, {"name", "PrefixChoice"}}}}));
  // Index 1 is the second argument, `forge`. Being optional is a layer around the reference, not a
  // property of the named type itself.
  EXPECT_EQ(commands["open_changes"]["arguments"][1]["type"],
            (Json{{"kind", "optional"}, {"item", {{"kind", "reference"}, {"name", "Forge"}}}}));
  EXPECT_EQ(commands["merge_view"]["arguments"][2]["type"]["kind"], "map");
}

TEST(Description, HoldsEachNamedTypeOnceWithItsJsonRules) {
  const auto& types = description::get().types;
  ASSERT_EQ(types.size(), 96u);
  std::set<std::string_view> names;
  // Each type falls into exactly one of these: records by their shape, then enumerations by
  // whether their variants are tagged. The three totals checked below, 70, 22 and 4, add up to the
  // 96 types.
  int records = 0, unit_enums = 0, data_enums = 0;
  for (const auto& type : types) {
    EXPECT_TRUE(names.insert(type.name).second) << type.name;
    EXPECT_FALSE(type.module.empty()) << type.name;
    // Three records and an enumeration carry no documentation of their own.
    EXPECT_EQ(type.doc.empty(), type.name == "PullRequest" || type.name == "StackView" || type.name == "FileStatus" ||
                                    type.name == "MergeMethod")
        << type.name;
    if (type.shape == description::Shape::record) {
      ++records;
      EXPECT_FALSE(type.fields.empty()) << type.name;
    } else if (type.tagging == description::Tagging::none) {
      // Without tagging a variant is written as a plain string, such as `"squash"` for
      // `MergeMethod`.
      ++unit_enums;
      EXPECT_FALSE(type.variants.empty()) << type.name;
    } else {
      ++data_enums;
    }
  }
  EXPECT_EQ(records, 70);
  EXPECT_EQ(unit_enums, 22);
  EXPECT_EQ(data_enums, 4);
  // Every type of the table is reached from some command.
  EXPECT_EQ(types.size(), description::named_types().size());

  // The renaming rule decides how declared names reach the JSON. With `none` they stay as
  // declared, which is why the checker test below refuses `secsSinceEpoch` for `Timestamp`.
  EXPECT_EQ(description::find_type("MergeMethod")->rename, description::Rename::lowercase);
  EXPECT_EQ(description::find_type("LineRange")->rename, description::Rename::none);
  EXPECT_EQ(description::find_type("Timestamp")->rename, description::Rename::none);
  // The two taggings differ in where a variant's data goes: `kind_only` puts named fields beside
  // the tag, as in `{"kind": "failed", "status": -1}`, and `kind_value` puts the data under
  // `value`.
  EXPECT_EQ(description::find_type("SetupOutcome")->tagging, description::Tagging::kind_only);
  for (auto name : {"PushOutcome", "PruneReason", "PruneRefusal"}) {
    EXPECT_EQ(description::find_type(name)->tagging, description::Tagging::kind_value) << name;
  }
  // The enumerations the dispatcher decodes carry the catalogue's spellings.
  const auto* decision = description::find_type("ReviewDecision");
  // Stops the test before `variants[1]` is read from a shorter list.
  ASSERT_EQ(decision->variants.size(), 3u);
  EXPECT_EQ(description::wire_name(*decision, decision->variants[1].name), "requestChanges");
  const auto* comment = description::find_type("PendingComment");
  // Guards the indexing below in the same way; index 3 is the fourth of five fields, so reordering
  // the record's fields breaks these checks too.
  ASSERT_EQ(comment->fields.size(), 5u);
  EXPECT_EQ(comment->fields[3].name, "start_line");
  EXPECT_EQ(comment->fields[3].type, "u64 | null");
}

TEST(Description, WritesDocumentationAsSpaceIndentedLines) {
  std::map<std::string_view, std::string> docs;
  for (const auto& command : description::get().commands) docs[command.name] = command.doc;
  // The space after the blank line matters as much as the first one: each paragraph's line carries
  // its own indentation.
  EXPECT_TRUE(docs["pending_work"].starts_with(" What is pending in each of these repositories.\n\n ")) << docs["pending_work"];
  EXPECT_EQ(docs["git_version"], "");
  const std::string& merge = docs["merge_stack"];
  EXPECT_TRUE(merge.starts_with(" Merges the stack through `gh stack merge`.\n\n It goes through")) << merge;
  // The catalogue's summary sentence is the first line wherever it has one.
  int undocumented = 0;
  for (const auto& command : catalogue::all()) {
    const std::string& doc = docs[command.name];
    if (doc.empty()) ++undocumented;
    if (!command.doc.empty()) {
      // Only the beginning is compared, because the full text may go on after the summary. A
      // command with a summary but an empty description fails here, so the 31 undocumented ones
      // have no summary either.
      EXPECT_TRUE(doc.starts_with(" " + std::string(command.doc))) << command.name << ": " << doc;
    }
  }
  EXPECT_EQ(undocumented, 31);
  for (const auto& [name, doc] : docs) {
    std::size_t start = 0;
    // Walks the text line by line. In `" A.\n\n B"` the first line runs from 0 to 3, the second is
    // empty at 4 and is skipped, and the third starts at 5 with its space.
    while (start < doc.size()) {
      auto end = doc.find('\n', start);
      // The last line has no newline. Left at `npos`, `end + 1` would wrap round to 0 and the walk
      // would start again without end.
      if (end == std::string::npos) end = doc.size();
      if (end > start) {
        EXPECT_EQ(doc[start], ' ') << name;
      }
      start = end + 1;
    }
  }
}

TEST(Description, CheckerCatchesWhatAnEncoderCouldGetWrong) {
  // The valid row that the variants below start from, each differing from it in one respect, so a
  // refusal can be traced to that difference.
  const Json row{{"left", "a"}, {"leftNumber", 1}, {"right", "b"}, {"rightNumber", 1}, {"kind", "changed"}};
  struct Case {
    const char* name;
    const char* type;
    Json value;
    bool accepted;
  };
  Json with_segments = row;
  with_segments["leftSegments"] = Json::array({{{"text", "a"}, {"isEmphasized", true}}});
  with_segments["rightSegments"] = Json::array();
  // An absent segment list is left out of the row and not written as null. `listing_row` shows the
  // other convention, where `author` and its neighbours are present with null.
  Json null_segments = row;
  null_segments["leftSegments"] = nullptr;
  Json extra = row;
  extra["note"] = "x";
  Json renamed = Json{{"left", "a"}, {"leftNo", 1}, {"right", "b"}, {"rightNumber", 1}, {"kind", "changed"}};
  // Differs from `row` only in the order of the first two keys. The test can express this because
  // `ordered_json` keeps keys as they were inserted.
  Json reordered = Json{{"leftNumber", 1}, {"left", "a"}, {"right", "b"}, {"rightNumber", 1}, {"kind", "changed"}};
  const Json listing_row{{"name", "topic"},
                         {"places", {{"local", true}, {"remote", false}}},
                         {"isCurrent", false},
                         {"lastCommit", 1},
                         {"author", nullptr},
                         {"ahead", nullptr},
                         {"behind", nullptr},
                         {"isMergedIntoTrunk", false},
                         {"isTrunk", false},
                         {"isRemoteDefault", false}};
  Json listing = listing_row;
  // These keys are appended after the flattened row's own, in the order the listing expects. Since
  // the checker refuses keys out of order, moving one here would turn an accepted case into a
  // refused one.
  for (auto [key, value] : std::initializer_list<std::pair<const char*, Json>>{
           {"pullRequest", 3}, {"checkState", "passing"}, {"finishedPullRequest", nullptr}, {"wasMerged", false},
           {"keepBecause", {{"kind", "unpushedCommits"}, {"value", 2}}}}) {
    listing[key] = value;
  }
  Json nested = listing_row;
  nested = Json{{"branch", listing_row}};
  const std::vector<Case> cases{
      {"segments left out", "SideBySideRow", row, true},
      {"segments written", "SideBySideRow", with_segments, true},
      {"absent segments written as null", "SideBySideRow", null_segments, false},
      {"a key the description lacks", "SideBySideRow", extra, false},
      {"a renamed key", "SideBySideRow", renamed, false},
      {"keys out of order", "SideBySideRow", reordered, false},
      {"an unknown variant", "RowKind", "moved", false},
      {"a flattened row", "BranchListing", listing, true},
      {"a row nested instead of flattened", "BranchListing", nested, false},
      {"a variant with its value", "PushOutcome", Json{{"kind", "tookInRemoteWorkFirst"}, {"value", 2}}, true},
      {"a variant without data", "PushOutcome", Json{{"kind", "pushed"}}, true},
      {"a data variant without its value", "PushOutcome", Json{{"kind", "needsResolving"}}, false},
      {"a plain string for a tagged variant", "PruneRefusal", "trunk", false},
      {"named fields beside the tag", "SetupOutcome", Json{{"kind", "failed"}, {"status", -1}}, true},
      {"the tag alone", "SetupOutcome", Json{{"kind", "succeeded"}}, true},
      {"named fields under value", "SetupOutcome", Json{{"kind", "failed"}, {"value", {{"status", 1}}}}, false},
      {"lowercase method", "MergeMethod", "squash", true},
      {"declared field names", "LineRange", Json{{"start", 0}, {"end", 2}}, true},
      {"camelCase on a type that keeps its names", "Timestamp", Json{{"secsSinceEpoch", 0}, {"nanosSinceEpoch", 0}},
       false},
      {"a pair", "FileDiff",
       Json{{"path", "a"}, {"rows", Json::array()}, {"collapsed", Json::array({Json::array({0, 8})})}, {"isBinary", false},
            {"leftLacksFinalNewline", false}, {"rightLacksFinalNewline", false}},
       true},
  };
  for (const auto& c : cases) {
    auto error = description::check_value(c.type, c.value);
    // `check_value` returns a text when it objects and nothing when it accepts, hence the
    // negation. The text is added to the failure message so that an unexpected refusal explains
    // itself.
    EXPECT_EQ(!error.has_value(), c.accepted) << c.name << (error ? ": " + *error : std::string());
  }
}

}  // namespace
