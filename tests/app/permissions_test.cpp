// What a page may call: framework and plugin commands by window label and content, and the
// application's own commands only from the application's own pages.
#include <set>

#include <gtest/gtest.h>

#include "app/permissions.hpp"

namespace {

using permissions::Content;

// Two rules meet here. A framework or plugin command needs a granted name, a label of main or
// merge-* and local content. An application command needs local content only, whatever the label.
// The channel's fetch_data is the one row that passes with remote content.
TEST(Permissions, GrantsByLabelAndCommand) {
  struct Case {
    const char* command;
    const char* label;
    Content content;
    const char* refusal;  // nullptr: allowed
  };
  // Grants are for whole command names, not for plugins: restart passes while exit of the same
  // plugin is refused. "merge-" passes because the star may stand for nothing, and "main2" fails
  // because a label without a star must match in full. "nope" passes since this check does not ask
  // whether an application command exists; that is left to the dispatcher.
  const Case cases[] = {
      {"plugin:window|close", "main", Content::local, nullptr},
      {"plugin:window|close", "merge-src-main-rs", Content::local, nullptr},
      {"plugin:window|close", "merge-", Content::local, nullptr},
      {"plugin:window|close", "main2", Content::local, "Command plugin:window|close not allowed by ACL"},
      {"plugin:window|close", "settings", Content::local, "Command plugin:window|close not allowed by ACL"},
      {"plugin:event|listen", "settings", Content::local, "Command plugin:event|listen not allowed by ACL"},
      {"plugin:process|restart", "main", Content::local, nullptr},
      {"plugin:process|exit", "main", Content::local, "Command plugin:process|exit not allowed by ACL"},
      {"plugin:dialog|message", "main", Content::local, "Command plugin:dialog|message not allowed by ACL"},
      {"plugin:dialog|open", "main", Content::local, nullptr},
      {"plugin:window|minimize", "main", Content::local, "Command plugin:window|minimize not allowed by ACL"},
      {"plugin:window|maximize", "main", Content::local, "Command plugin:window|maximize not allowed by ACL"},
      {"plugin:window|hide", "main", Content::local, "Command plugin:window|hide not allowed by ACL"},
      {"plugin:window|internal_toggle_maximize", "main", Content::local, nullptr},
      {"plugin:webview|create_webview_window", "main", Content::local, nullptr},
      {"plugin:webview|create_webview", "main", Content::local, "Command plugin:webview|create_webview not allowed by ACL"},
      {"plugin:log|log", "main", Content::local, "Command plugin:log|log not allowed by ACL"},
      // Names no host answers are not granted either.
      {"plugin:app|version", "main", Content::local, "Command plugin:app|version not allowed by ACL"},
      {"plugin:window|title", "main", Content::local, "Command plugin:window|title not allowed by ACL"},
      {"plugin:path|join", "main", Content::local, "Command plugin:path|join not allowed by ACL"},
      {"plugin:updater|check", "merge-a", Content::local, nullptr},
      {"plugin:window|close", "main", Content::remote, "Command plugin:window|close not allowed by ACL"},
      // Application commands pass to the dispatcher from any label of our own pages...
      {"stage_lines", "main", Content::local, nullptr},
      {"stage_lines", "settings", Content::local, nullptr},
      {"nope", "main", Content::local, nullptr},
      // ...and from nowhere else.
      {"discard_changes", "main", Content::remote, "Command discard_changes not allowed by ACL"},
      {"plugin:__channel|fetch_data", "anything", Content::remote, nullptr},
  };
  for (const auto& c : cases) {
    auto refusal = permissions::check(c.command, c.label, c.content);
    // A null refusal has to be tested first, because building a std::string from a null pointer is
    // undefined.
    if (c.refusal) {
      EXPECT_EQ(refusal, std::optional<std::string>(c.refusal)) << c.command << " from " << c.label;
    } else {
      EXPECT_EQ(refusal, std::nullopt) << c.command << " from " << c.label;
    }
  }
}

TEST(Permissions, TheGrantHasDistinctPluginCommands) {
  const auto& all = permissions::granted_commands();
  // A set drops repeats, so equal sizes mean that no command is listed twice.
  std::set<std::string_view> distinct(all.begin(), all.end());
  EXPECT_EQ(distinct.size(), all.size());
  // A name without the prefix would be judged as an application command, so an entry for it in
  // this list would not belong.
  for (auto name : all) EXPECT_TRUE(name.starts_with("plugin:")) << name;
}

// A pattern has to cover the whole label, from first character to last: "main" matches neither
// "main2" nor "mai", and "merge-*" does not match in the middle of "xmerge-a".
TEST(Permissions, LabelGlobs) {
  EXPECT_TRUE(permissions::label_matches("main", "main"));
  EXPECT_FALSE(permissions::label_matches("main", "main2"));
  EXPECT_FALSE(permissions::label_matches("main", "mai"));
  EXPECT_TRUE(permissions::label_matches("merge-*", "merge-"));
  EXPECT_TRUE(permissions::label_matches("merge-*", "merge-a-b-3f2a"));
  EXPECT_FALSE(permissions::label_matches("merge-*", "xmerge-a"));
  // The first star takes "x", "-a" matches itself, the second star takes the other "a", and "b"
  // ends the label. The next label has no "b" to end on, so no split can succeed.
  EXPECT_TRUE(permissions::label_matches("*-a*b", "x-aab"));
  EXPECT_FALSE(permissions::label_matches("*-a*b", "x-aa"));
  // Labels come from pages: a mebibyte of one is matched in bounded time and stack.
  const std::string long_label = "merge-" + std::string(1 << 20, 'a');
  EXPECT_TRUE(permissions::label_matches("merge-*", long_label));
  // The costly case: "-a" is found early, but the 1048576 letters after the dash hold no "b". A
  // matcher that tried each split by recursion could go as deep as the label is long.
  EXPECT_FALSE(permissions::label_matches("*-a*b", long_label));
  // The same long label goes through the full check, which must accept it as a merge window's
  // label.
  EXPECT_EQ(permissions::check("plugin:window|close", long_label, Content::local), std::nullopt);
}

// This text differs from the "not allowed by ACL" refusal above, so a caller can tell an unknown
// command from a forbidden one.
TEST(Permissions, NotFoundText) { EXPECT_EQ(permissions::not_found("plugin:tray|new"), "Command plugin:tray|new not found"); }

}  // namespace
