// velmor-cli as a script sees it: exit statuses, standard output and standard error.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "support/fixture.hpp"
#include "support/programs.hpp"

namespace {

using Json = nlohmann::ordered_json;

// Each test hands one argument string to cli(), which runs the program through the shell with a
// private HOME and no system git configuration, sends both output streams to files and returns
// their text with the exit status. The tests then compare exact text or parse standard output as
// JSON. Calls share one scratch folder, so they have to run one after another. The catalogue's
// counts and positions are written out as numbers, so adding or moving a command means changing
// them here too.
struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

// `before` runs first in the same shell (to change folder, for instance).
Run cli(const std::string& arguments, const std::string& before = "") {
  static fixture::TempDir scratch;
  const auto out = scratch.path() / "out";
  const auto err = scratch.path() / "err";
  const std::string program = programs::velmor_cli();
  // `arguments` goes in unquoted, so a caller quotes its own JSON for the shell. The assignments
  // stand after `before` and reach the program alone.
  const std::string line = before + "HOME=" + fixture::quote(fixture::private_home().string()) + " GIT_CONFIG_NOSYSTEM=1 " +
                           fixture::quote(program) + " " + arguments + " >" + fixture::quote(out.string()) + " 2>" +
                           fixture::quote(err.string());
  Run run;
  const int raw = std::system(line.c_str());
  // std::system answers an encoded status (exit 2 is 512 on Linux), hence the macros; a shell
  // ended by a signal gives -1, which no exit status can equal.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = fixture::read_file(out);
  run.err = fixture::read_file(err);
  return run;
}

// The newline at the end adds no empty line: "a\nb\n" gives two, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Cli, ListsTheCatalogue) {
  auto run = cli("list");
  ASSERT_EQ(run.status, 0) << run.err;
  auto rows = lines(run.out);
  ASSERT_EQ(rows.size(), 149u);
  int sync = 0;
  for (const auto& row : rows) sync += row.ends_with("\tsync");
  EXPECT_EQ(sync, 27);
  EXPECT_EQ(rows.front(), "1\tgit_version\tasync");
  EXPECT_EQ(rows[1], "2\tapp_version\tsync");
  EXPECT_EQ(rows.back(), "149\tignored_in_worktree\tasync");

  auto missing = lines(cli("list --missing").out);
  EXPECT_LT(missing.size(), 148u);
  for (const auto& row : missing) {
    // The tabs on both sides tie the match to a whole name, so a longer name containing it would
    // not count.
    EXPECT_EQ(row.find("\tgit_version\t"), std::string::npos);
    EXPECT_EQ(row.find("\tbranch_prefixes\t"), std::string::npos);
  }

  auto described = Json::parse(cli("list --json").out);
  ASSERT_EQ(described["commands"].size(), 149u);
  // The list counts from 1 and the array from 0, so this is command 14.
  const auto& commit = described["commands"][13];
  EXPECT_EQ(commit["name"], "commit");
  EXPECT_EQ(commit["mode"], "async");
  EXPECT_EQ(commit["args"][2].dump(), R"({"key":"coAuthors","type":"string[]","optional":false})");
  EXPECT_EQ(commit["result"], "null");
  EXPECT_EQ(commit["error"], "text");
  EXPECT_EQ(described["commands"][1]["doc"], "The version this app was built as.");
}

TEST(Cli, PrintsTheTypedDescription) {
  auto run = cli("describe");
  ASSERT_EQ(run.status, 0) << run.err;
  auto described = Json::parse(run.out);
  ASSERT_EQ(described["commands"].size(), 149u);
  EXPECT_EQ(described["types"].size(), 96u);
  const auto& commit = described["commands"][13];
  EXPECT_EQ(commit["name"], "commit");
  EXPECT_EQ(commit["asynchronous"], true);
  EXPECT_EQ(commit["arguments"][2]["name"], "co_authors");
  EXPECT_EQ(commit["arguments"][2]["key"], "coAuthors");
  // The whole documentation with its leading spaces, where `list --json` gives the first sentence
  // alone.
  EXPECT_EQ(described["commands"][1]["documentation"],
            " The version this app was built as.\n"
            "\n"
            " It comes from the app's own configuration, not from a second copy of the number kept in the\n"
            " interface.");
  EXPECT_NE(cli("describe extra").status, 0);
}

TEST(Cli, CallsCommands) {
  auto git = cli("call git_version");
  ASSERT_EQ(git.status, 0) << git.err;
  EXPECT_TRUE(Json::parse(git.out).get<std::string>().starts_with("git version ")) << git.out;

  auto path = cli("call default_worktree_hook_path '{\"ignored\":true}'");
  EXPECT_EQ(path.status, 0);
  EXPECT_EQ(path.out, "\".velmor/hooks/post-worktree-create\"\n");

  // Case counts in a name: `stage` is found below. Status 2 keeps an unknown command apart from
  // one that ran and failed, which is 1.
  auto unknown = cli("call Stage");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "Command Stage not found\n");
  EXPECT_EQ(unknown.out, "");

  // A failure is the error's text alone on standard error.
  auto refused = cli("call stage '{\"paths\":[]}'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("`root`"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.front(), 'i');
  EXPECT_EQ(refused.out, "");

  // git runs in the current folder; one that has gone is the system's error, not git's.
  fixture::TempDir gone;
  auto no_folder = cli("call git_version", "cd " + fixture::quote(gone.path().string()) + " && rmdir \"$PWD\" && ");
  EXPECT_EQ(no_folder.status, 1);
  EXPECT_EQ(no_folder.err, "No such file or directory (os error 2)\n");

  // Arguments that do not parse must not look like a command's own failure, so 1 is ruled out
  // along with 0.
  auto not_json = cli("call git_version '{'");
  EXPECT_NE(not_json.status, 0);
  EXPECT_NE(not_json.status, 1);

  // A call builds the menu only for a command that reads its list; this one does.
  auto menu = cli("call menu_actions");
  ASSERT_EQ(menu.status, 0) << menu.err;
  const auto actions = Json::parse(menu.out);
  ASSERT_TRUE(actions.is_array());
  EXPECT_FALSE(actions.empty());
}

}  // namespace
