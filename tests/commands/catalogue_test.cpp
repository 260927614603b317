// The catalogue's shape and the argument decoding every command goes through.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/catalogue.hpp"
#include "commands/dispatcher.hpp"

namespace {

using commands::Json;
namespace catalogue = commands::catalogue;

// Positions count from one, so the entry at index 0 must say 1 and the last must say 149.
// Inserting a command anywhere but at the end shifts the position of those after it, and the
// totals checked below have to follow.
TEST(Catalogue, HoldsEveryCommandOnceInPositionOrder) {
  const auto& all = catalogue::all();
  ASSERT_EQ(all.size(), 149u);
  std::set<std::string_view> names;
  int sync = 0;
  std::set<std::string_view> infallible;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& command = all[i];
    EXPECT_EQ(command.position, static_cast<int>(i + 1));
    // `insert` reports false in `second` when the name is already in the set, which is how a
    // duplicate shows.
    EXPECT_TRUE(names.insert(command.name).second) << command.name;
    EXPECT_GE(command.name.size(), catalogue::shortest_name);
    EXPECT_LE(command.name.size(), catalogue::longest_name);
    EXPECT_EQ(command.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos) << command.name;
    // Addresses are compared, not contents: the lookup has to hand back the catalogue's own entry,
    // so a copy with equal fields would fail here.
    EXPECT_EQ(catalogue::find(command.name), &command);
    if (command.mode == catalogue::Mode::sync) ++sync;
    // Reads as an implication: an asynchronous command must be fallible. The names collected as
    // infallible below can therefore only belong to commands of another mode.
    EXPECT_TRUE(command.mode != catalogue::Mode::async || command.fallible) << command.name;
    if (!command.fallible) infallible.insert(command.name);
    for (const auto& argument : command.args) {
      // Wire keys are camelCase: a snake_case key would never be sent by the interface.
      EXPECT_EQ(argument.key.find('_'), std::string_view::npos) << command.name;
    }
  }
  // 27 of 149 leaves 122, the number of asynchronous commands the description test counts on its
  // side; changing one command's mode changes both totals.
  EXPECT_EQ(sync, 27);
  // Both sides are sets, so this list need not follow the catalogue's order, but a command gaining
  // or losing its ability to fail has to be added or removed here.
  EXPECT_EQ(infallible, (std::set<std::string_view>{"branch_prefixes", "branch_name_preview", "folder_name_for_url",
                                                    "menu_actions", "window_chrome", "toggle_devtools",
                                                    "installed_terminals", "open_in_terminal", "installed_editors",
                                                    "open_in_editor"}));
  // The loop above accepts any order whose positions are numbered to match. Naming the two ends
  // catches a table that was reordered and renumbered there.
  EXPECT_EQ(all.front().name, "git_version");
  EXPECT_EQ(all.back().name, "ignored_in_worktree");
}

TEST(Catalogue, EveryArgumentTypeCanBeDecoded) {
  for (const auto& command : catalogue::all()) {
    for (const auto& argument : command.args) {
      // A value of the wrong kind for every type: the text must name the type's problem,
      // never say the type itself is unknown.
      Json args = {{std::string(argument.key), Json::array({Json::object()})}};
      // A list gets an inner array of numbers instead. That is neither a text nor a u32, and
      // because a record may be written by position, as `record_positional` shows, a menu
      // shortcut's `id` would meet 1 where it wants text.
      if (argument.type.ends_with("[]")) args[std::string(argument.key)] = Json::array({Json::array({1, 2, 3, 4, 5, 6})});
      auto decoded = commands::decode_arguments(command.name, args);
      // The message dereferences `decoded` only when the assertion fails, which is exactly when it
      // holds a value. Ending the test there also keeps `error()` below from being read on a
      // success.
      ASSERT_FALSE(decoded) << command.name << " took " << decoded->dump() << " for " << argument.key;
      EXPECT_EQ(decoded.error().find("cannot be decoded"), std::string::npos) << decoded.error();
    }
  }
}

TEST(Catalogue, FindsOnlyExactNames) {
  // Each text misses a command narrowly or is far too short: another case, a trailing space, a
  // cut-off name, nothing at all, and a real name with one letter added. The unaltered long name
  // is looked up afterwards, to show that the added letter was the reason.
  for (std::string_view name : {"Stage", "stage ", "stag", "", "abc", "default_worktree_before_flatten_hook_pathx"}) {
    EXPECT_EQ(catalogue::find(name), nullptr) << name;
  }
  EXPECT_NE(catalogue::find("default_worktree_before_flatten_hook_path"), nullptr);
  // The explicit length of 6 keeps the NUL inside the view. Without it the view would end before
  // the NUL, equal `stage`, and find that command.
  EXPECT_EQ(catalogue::find(std::string_view("stage\0", 6)), nullptr);
}

// One row serves both outcomes: `ok` decides whether `expected` is compared as a whole value or
// searched for as text in the error.
struct DecodeCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char* label;
  const char* command;
  Json args;
  // On success: the normalised arguments; on failure: a fragment the error must contain.
  bool ok;
  Json expected;
};

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, Case) {
  const auto& c = GetParam();
  auto decoded = commands::decode_arguments(c.command, c.args);
  if (c.ok) {
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // The whole value is compared, so a key that should have been dropped and a null that should
    // have been filled in both show.
    EXPECT_EQ(*decoded, c.expected);
    return;
  }
  ASSERT_FALSE(decoded.has_value()) << decoded->dump();
  // A failing row must give `expected` as a text; `get` throws on any other kind of JSON value.
  EXPECT_NE(decoded.error().find(c.expected.get<std::string>()), std::string::npos) << decoded.error();
  // The fragment in the table covers the argument or the value, while the command's own name is
  // required of each error here.
  EXPECT_NE(decoded.error().find(c.command), std::string::npos) << decoded.error();
}

const Json no_args = Json::object();

// The u32 rows sit on the edge: 4294967295 is the largest value that fits and 4294967296 is one
// too many, while 2.0 is refused for being a float although it is whole. Other rows pin the normal
// form: `{"hard": null}` becomes `"hard"`, the array `["a", "CmdOrCtrl+K"]` becomes a record with
// `id` and `shortcut`, and an absent optional becomes null. Arguments that are not an object fail
// on the first required key, yet pass for a command that takes none.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Decoding,
    ::testing::Values(
        DecodeCase{"missing_first_key", "ignore_path", no_args, false, "`root`"},
        DecodeCase{"missing_second_key", "ignore_path", {{"root", "/r"}}, false, "`pattern`"},
        DecodeCase{"null_required_text", "ignore_path", {{"root", nullptr}, {"pattern", "x"}}, false, "`root`"},
        DecodeCase{"number_for_text", "ignore_path", {{"root", 5}, {"pattern", "x"}}, false, "integer `5`"},
        DecodeCase{"array_for_text", "ignore_path", {{"root", Json::array()}, {"pattern", "x"}}, false, "sequence"},
        DecodeCase{"extra_keys_ignored", "ignore_path", {{"extra", 1}, {"pattern", "p"}, {"root", "/r"}}, true,
                   {{"root", "/r"}, {"pattern", "p"}}},
        DecodeCase{"snake_case_key_is_not_the_key", "commit",
                   {{"root", "/r"}, {"message", "m"}, {"co_authors", Json::array()}}, false, "`coAuthors`"},
        DecodeCase{"optional_absent", "commit_history", {{"root", "/r"}, {"limit", 1}, {"skip", 0}}, true,
                   {{"root", "/r"}, {"revision", nullptr}, {"limit", 1}, {"skip", 0}}},
        DecodeCase{"optional_null", "commit_history", {{"root", "/r"}, {"revision", nullptr}, {"limit", 1}, {"skip", 0}},
                   true, {{"root", "/r"}, {"revision", nullptr}, {"limit", 1}, {"skip", 0}}},
        DecodeCase{"optional_wrong_type", "commit_history", {{"root", "/r"}, {"revision", 1}, {"limit", 1}, {"skip", 0}},
                   false, "`revision`"},
        DecodeCase{"u32_largest", "reflog", {{"root", "/r"}, {"limit", 4294967295u}}, true,
                   {{"root", "/r"}, {"limit", 4294967295u}}},
        DecodeCase{"u32_too_large", "reflog", {{"root", "/r"}, {"limit", 4294967296u}}, false, "expected u32"},
        DecodeCase{"u32_negative", "reflog", {{"root", "/r"}, {"limit", -1}}, false, "expected u32"},
        DecodeCase{"u32_fraction", "reflog", {{"root", "/r"}, {"limit", 1.5}}, false, "floating point"},
        DecodeCase{"u32_whole_float", "reflog", {{"root", "/r"}, {"limit", 2.0}}, false, "floating point"},
        DecodeCase{"u32_as_text", "reflog", {{"root", "/r"}, {"limit", "3"}}, false, "expected u32"},
        DecodeCase{"optional_u32_null", "prune_review", {{"root", "/r"}, {"staleAfterDays", nullptr}}, true,
                   {{"root", "/r"}, {"trunk", nullptr}, {"staleAfterDays", nullptr}, {"forge", nullptr}}},
        DecodeCase{"enumeration_spelling", "remember_theme", {{"theme", "dark"}}, true, {{"theme", "dark"}}},
        DecodeCase{"enumeration_capitalised", "remember_theme", {{"theme", "Light"}}, false, "unknown variant `Light`"},
        DecodeCase{"enumeration_long_form", "reset_to_commit", {{"root", "/r"}, {"hash", "h"}, {"mode", {{"hard", nullptr}}}},
                   true, {{"root", "/r"}, {"hash", "h"}, {"mode", "hard"}}},
        DecodeCase{"enumeration_two_keys", "reset_to_commit",
                   {{"root", "/r"}, {"hash", "h"}, {"mode", {{"hard", nullptr}, {"soft", nullptr}}}}, false, "`mode`"},
        DecodeCase{"enumeration_number", "remember_theme", {{"theme", 1}}, false, "`theme`"},
        DecodeCase{"lowercase_merge_method", "merge_pull_request", {{"root", "/r"}, {"number", 7}, {"method", "Squash"}},
                   false, "unknown variant"},
        DecodeCase{"text_list_with_number", "stage", {{"root", "/r"}, {"paths", Json::array({"a", 1})}}, false, "`paths`"},
        DecodeCase{"u32_list", "stage_lines", {{"root", "/r"}, {"path", "p"}, {"oldLines", Json::array({1, 2})}, {"newLines", Json::array()}},
                   true, {{"root", "/r"}, {"path", "p"}, {"oldLines", Json::array({1, 2})}, {"newLines", Json::array()}}},
        DecodeCase{"map_of_enumerations", "merge_view", {{"root", "/r"}, {"path", "p"}, {"resolutions", {{"0", "ours"}, {"3", "both"}}}},
                   true, {{"root", "/r"}, {"path", "p"}, {"resolutions", {{"0", "ours"}, {"3", "both"}}}}},
        DecodeCase{"map_bad_value", "merge_view", {{"root", "/r"}, {"path", "p"}, {"resolutions", {{"0", "mine"}}}}, false,
                   "unknown variant `mine`"},
        DecodeCase{"record_object", "set_menu_shortcuts", {{"bound", {{{"id", "a"}, {"other", 1}}}}}, true,
                   {{"bound", {{{"id", "a"}, {"shortcut", nullptr}}}}}},
        DecodeCase{"record_positional", "set_menu_shortcuts", {{"bound", Json::array({Json::array({"a", "CmdOrCtrl+K"})})}}, true,
                   {{"bound", {{{"id", "a"}, {"shortcut", "CmdOrCtrl+K"}}}}}},
        DecodeCase{"record_missing_field", "set_menu_shortcuts", {{"bound", {{{"shortcut", "x"}}}}}, false,
                   "missing field `id`"},
        DecodeCase{"record_wrong_kind", "send_support_request", {{"message", "m"}, {"details", Json::array({5})}}, false,
                   "struct SupportDetail"},
        DecodeCase{"record_nested_enumeration", "submit_review",
                   {{"root", "/r"}, {"number", 1}, {"decision", "comment"}, {"body", ""},
                    {"comments", {{{"path", "a"}, {"line", 3}, {"side", "middle"}, {"body", "b"}}}}},
                   false, "unknown variant `middle`"},
        DecodeCase{"non_object_arguments", "ignore_path", Json::array({"/r", "p"}), false, "missing required key root"},
        DecodeCase{"text_arguments", "stage", "stage", false, "missing required key root"},
        DecodeCase{"no_arguments_needed", "default_worktree_hook_path", {{"anything", 1}}, true, Json::object()},
        DecodeCase{"no_arguments_non_object", "git_version", nullptr, true, Json::object()}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Decoding, RawBodyDecodesNoArgument) {
  // The last parameter marks the body as raw. The object holds both keys with valid values, yet
  // decoding must still fail on `root`, so its contents are not consulted.
  auto decoded = commands::decode_arguments("stage", Json{{"root", "/r"}, {"paths", Json::array()}}, true);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_NE(decoded.error().find("`root`"), std::string::npos);
  // With no argument to look for, a raw body is no obstacle.
  EXPECT_TRUE(commands::decode_arguments("git_version", Json::object(), true).has_value());
}

}  // namespace
