// Argument safety: which values are refused, and in whose words. Each command has always
// answered its own refusal text; the checks behind them are shared, the texts must not.
#include "git/arguments.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "git/repository.hpp"
#include "support/fixture.hpp"

namespace {

using namespace git::arguments;
using namespace std::string_literals;

std::optional<std::string> shown(const std::optional<git::GitError>& error) {
  if (!error) return std::nullopt;
  return error->display();
}

TEST(ArgumentSafety, PathsThatLeaveTheRoot) {
  for (const char* bad : {"", "/etc/passwd", "..", "../x", "a/../../x", "a/..", "a/../b"}) {
    EXPECT_TRUE(leaves_the_root(bad)) << bad;
  }
  for (const char* good : {"a.txt", "dir/a.txt", "..a", "a..", "x[12].txt", ".hidden/f", "a/./b", "-x"}) {
    EXPECT_FALSE(leaves_the_root(good)) << good;
  }
}

TEST(ArgumentSafety, RefusalsAnswerEachCallersText) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"diff path: empty", shown(refuse_unsafe_path("")), "\"\" is not a path inside the repository"},
      {"diff path: absolute", shown(refuse_unsafe_path("/etc/passwd")),
       "\"/etc/passwd\" is not a path inside the repository"},
      {"diff path: parent", shown(refuse_unsafe_path("a/../../x")),
       "\"a/../../x\" is not a path inside the repository"},
      {"diff path: fine", shown(refuse_unsafe_path("..a/b")), std::nullopt},
      {"merge path: empty", path_refusal(""), "no path was given"},
      {"merge path: absolute", path_refusal("/x"), "/x is not a path inside the repository"},
      {"merge path: parent", path_refusal("a/.."), "a/.. is not a path inside the repository"},
      // The rest of the name would be cut off where git reads its arguments.
      {"merge path: NUL", path_refusal("a\0b"s), "a\0b is not a path inside the repository"s},
      {"merge path: shown decoded", path_refusal("/\xff"), "/\xEF\xBF\xBD is not a path inside the repository"},
      {"merge path: fine", path_refusal("dir/f.txt"), std::nullopt},
      {"revision: option", shown(refuse_option_like("--output=/tmp/x")), "\"--output=/tmp/x\" is not a revision"},
      {"revision: fine", shown(refuse_option_like("HEAD~1")), std::nullopt},
      {"revision: empty is git's to judge", shown(refuse_option_like("")), std::nullopt},
      {"branch: empty", shown(refuse_branch_name("")), "\"\" is not a branch name"},
      {"branch: option", shown(refuse_branch_name("-x")), "\"-x\" is not a branch name"},
      {"branch: fine", shown(refuse_branch_name("feature/-x")), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, c.expected) << c.name;
}

// A name with glob characters is that one file: without literal paths "x[12].txt" would
// also mean x1.txt and x2.txt.
TEST(ArgumentSafety, LiteralPathsNameOneFile) {
  fixture::Repo repo;
  for (const char* name : {"x1.txt", "x2.txt", "x[12].txt"}) repo.write(name, "x\n");
  repo.git("add -A");
  const git::Repository handle(repo.root());
  const auto listed = [&](git::runner::RunOptions options) {
    auto output = runtime::block_on(handle.git({"ls-files", "-z", "--", "x[12].txt"}, std::move(options)));
    if (!output) return output.error().display();
    return output->stdout_;
  };
  EXPECT_EQ(listed(literal_paths()), std::string("x[12].txt\0", 10));
  EXPECT_EQ(listed({}), std::string("x1.txt\0x2.txt\0x[12].txt\0", 24)) << "the glob the option guards against";
}

}  // namespace
