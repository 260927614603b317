/*
 * Pins how free text becomes a branch name: slug turns one piece of text into a name part, and
 * preview_name joins a slugged prefix and title with a slash.
 */
#include "branches/naming.hpp"

#include <gtest/gtest.h>

namespace {

using github::branch_naming::preview_name;
using github::branch_naming::slug;

// One lock suffix is removed, so "a.lock.lock" gives "a.lock". In "x.lock-" the trailing dash goes
// and so does the suffix behind it, leaving "x".
TEST(BranchNaming, Slug) {
  const struct {
    const char* text;
    const char* expected;
  } cases[]{
      {"Fix the Login Page!", "fix-the-login-page"},
      {"  --hello__world--  ", "hello-world"},
      {"Release 1.2 / beta", "release-1.2-beta"},
      {"a..b", "a.b"},
      {".hidden", "hidden"},
      {"a/./b", "a/b"},
      {"config.lock", "config"},
      {"a.lock.lock", "a.lock"},
      {"x.lock-", "x"},
      {"x-.lock", "x-lock"},
      {"Ärger über Öl", "ärger-über-öl"},
      // Full case mapping: one capital becomes two characters (i and a combining dot).
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},
      {"STRASSE ẞ", "strasse-ß"},
      {"ΣΊΣΥΦΟΣ", "σίσυφος"},
      {"- _ . / ~^:?*[]\\\t\n\r\x7f'\"`$&()<>|;!", ""},
      {"a#b{c}+d=e", "a#b{c}+d=e"},
      {"feat: add (new) thing", "feat-add-new-thing"},
      {"path/to//thing/", "path/to/thing"},
      {"", ""},
  };
  for (const auto& row : cases) EXPECT_EQ(slug(row.text), row.expected) << row.text;
}

TEST(BranchNaming, Preview) {
  EXPECT_EQ(preview_name("feat", "New login"), "feat/new-login");
  // A prefix with no title keeps its slash, while an empty prefix adds none.
  EXPECT_EQ(preview_name("feat", ""), "feat/");
  EXPECT_EQ(preview_name("", "New login"), "new-login");
  EXPECT_EQ(preview_name("", ""), "");
  EXPECT_EQ(preview_name(" Fix! ", "  "), "fix/");
}

}  // namespace
