// The repository reads end to end, through velmor-cli and the real dispatcher.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixture.hpp"
#include "support/programs.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Drives the commands through velmor-cli on repositories and folders made for each test, and
// compares the JSON that comes back with git's own output or with text written out here. call()
// builds one shell line from a command name and a JSON object, then folds the result into an
// Answer: a parsed value after exit status 0, and the standard error text in either case. A test
// asserts `ok` before it reads `value`, which stays null after a failure. Objects keep their keys
// in the order printed, so comparing dump() checks that order too.
struct Answer {
  bool ok = false;
  Json value;
  std::string error;
};

// Runs one command; its standard output is the answer, its standard error the failure.
Answer call(const std::string& command, const Json& args) {
  fixture::TempDir scratch;
  const fs::path err = scratch.path() / "err";
  // The shell's last step prints the exit status behind the answer, so one string carries both:
  // `"main"` and a newline, then `#0` and a newline.
  const std::string line = fixture::quote(programs::velmor_cli()) +
                           " call " + command + " " + fixture::quote(args.dump()) + " 2>" +
                           fixture::quote(err.string()) + "; echo \"#$?\"";
  const std::string out = fixture::sh(scratch.path(), line);
  // Searching from the end finds the status mark even when the answer itself holds a '#', since
  // only digits and a newline follow the mark.
  const std::size_t mark = out.rfind('#');
  Answer answer;
  answer.ok = mark != std::string::npos && out.substr(mark) == "#0\n";
  if (answer.ok) answer.value = Json::parse(out.substr(0, mark));
  answer.error = fixture::read_file(err);
  while (!answer.error.empty() && answer.error.back() == '\n') answer.error.pop_back();
  return answer;
}

TEST(ReadsThroughCli, SnapshotStatusesMatchGit) {
  fixture::Repo repo;
  repo.commit_file("tracked file.txt", "1\n");
  repo.commit_file("old.txt", "a rename needs enough content to be recognised\n");
  repo.write("tracked file.txt", "2\n");
  repo.git("mv old.txt 'new\tname.txt'");
  // The byte 0xff never occurs in UTF-8, so this name cannot go into JSON as it is; the answer is
  // expected to hold U+FFFD (EF BF BD) in its place.
  repo.write("bad\xff.txt", "x");
  repo.write("dir/line\nbreak", "x");
  const auto answer = call("repository_snapshot", {{"root", repo.root().string()}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value["root"], repo.root().string());
  EXPECT_EQ(answer.value["branch"], "main");
  const Json& statuses = answer.value["statuses"];
  // The rename counts once, with its old path inside the entry, and the untracked file in `dir` is
  // listed by its own path rather than as the folder.
  ASSERT_EQ(statuses.size(), 4u) << statuses.dump();
  // git's own order: ordinary and renamed entries first, then untracked ones.
  EXPECT_EQ(statuses[0]["path"], "new\tname.txt");
  EXPECT_EQ(statuses[0]["originalPath"], "old.txt");
  EXPECT_EQ(statuses[0]["indexChange"], "renamed");
  EXPECT_EQ(statuses[1]["path"], "tracked file.txt");
  EXPECT_EQ(statuses[1]["worktreeChange"], "modified");
  EXPECT_EQ(statuses[2]["path"], "bad\xEF\xBF\xBD.txt");
  EXPECT_EQ(statuses[3]["path"], "dir/line\nbreak");
  EXPECT_EQ(statuses[3]["conflict"], nullptr);

  fixture::TempDir plain;
  const auto refused = call("repository_snapshot", {{"root", plain.path().string()}});
  ASSERT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("not a git repository"), std::string::npos) << refused.error;
}

// velmor-cli prints a long answer as it is written, in pieces: the diff of a rewritten file
// and the merge view of a long conflicted file must come out whole, each side's lines as git
// holds them, across a line longer than a piece and escapes at the seams.
TEST(ReadsThroughCli, LongAnswersArePrintedWhole) {
  fixture::Repo repo;
  // The quote and backslash at the end need escaping in JSON, which puts escapes right behind
  // 150,000 plain characters.
  const std::string long_line = std::string(150000, 'y') + "\"\\";
  const auto version = [&](int every, const std::string& side) {
    std::string text;
    for (int i = 0; i < 12000; ++i) {
      text += i % every == 0 ? side + " " + std::to_string(i) + " \"q\" \\\n" : "line " + std::to_string(i) + "\n";
      if (i == 6000) text += long_line + side + "\n";
    }
    return text;
  };
  // The rows of an answer's side, one line each, as the file's text.
  const auto side_text = [](const Json& rows, const char* side) {
    std::string text;
    for (const Json& row : rows) {
      // A side is null in a row where only the other side has a line; skipping it leaves that
      // side's lines in file order.
      if (!row[side].is_null()) text += row[side].get<std::string>() + "\n";
    }
    return text;
  };
  const std::string old_revision = repo.commit_file("long.txt", version(5, "old"));
  const std::string new_revision = repo.commit_file("long.txt", version(3, "new"));
  const auto diff = call("file_diff_between", {{"root", repo.root().string()}, {"path", "long.txt"},
                                               {"oldRevision", old_revision}, {"newRevision", new_revision}});
  ASSERT_TRUE(diff.ok) << diff.error;
  EXPECT_EQ(side_text(diff.value["rows"], "left"), repo.git("show " + old_revision + ":long.txt"));
  EXPECT_EQ(side_text(diff.value["rows"], "right"), repo.git("show " + new_revision + ":long.txt"));

  // Branching from the old revision makes it the merge base, so both branches have changed the
  // long line in their own way and the merge must stop in a conflict.
  repo.git("checkout -q -b other " + old_revision);
  repo.commit_file("long.txt", version(4, "theirs"));
  repo.git("checkout -q main");
  repo.git("merge -q other", true);
  const auto view = call("merge_view", {{"root", repo.root().string()}, {"path", "long.txt"}, {"resolutions", Json::object()}});
  ASSERT_TRUE(view.ok) << view.error;
  // A pane's own lines are its rows that are not fillers.
  const auto pane_text = [&](const char* pane) {
    std::string text;
    for (const Json& row : view.value["layout"][pane]) {
      if (!row["isFiller"].get<bool>()) text += row["text"].get<std::string>() + "\n";
    }
    return text;
  };
  // During a conflict the index holds our version as stage 2 and theirs as stage 3, untouched by
  // the markers git writes into the file.
  EXPECT_EQ(pane_text("ours"), repo.git("show :2:long.txt"));
  EXPECT_EQ(pane_text("theirs"), repo.git("show :3:long.txt"));
}

TEST(ReadsThroughCli, PendingWorkInOrder) {
  fixture::Repo clean;
  clean.commit_file("a", "1\n");
  fixture::Repo dirty;
  dirty.write("a", "x");
  fixture::TempDir dir;
  const std::string missing = (dir.path() / "gone").string();
  const auto answer = call("pending_work", {{"roots", {clean.root().string(), dirty.root().string(), missing}}});
  ASSERT_TRUE(answer.ok) << answer.error;
  // The clean repository gets no entry, while the missing folder does, flagged by isMissing. The
  // other two keep the order they were asked in.
  EXPECT_EQ(answer.value.dump(), R"([{"root":")" + dirty.root().string() +
                                     R"(","hasChanges":true,"changedFiles":1,"hasConflicts":false,"isMissing":false},)"
                                     R"({"root":")" + missing +
                                     R"(","hasChanges":false,"changedFiles":0,"hasConflicts":false,"isMissing":true}])");
}

TEST(ReadsThroughCli, CloneAndCreateRefuseSafely) {
  fixture::TempDir dir;
  const fs::path marker = dir.path() / "ran";
  // Read as an option, this URL would have git clone run `touch`, so the marker file would show
  // that it was taken as one. The parent folder must not appear either: the refusal comes before
  // anything is made.
  const auto clone = call("clone_repository", {{"url", "--upload-pack=touch " + marker.string()},
                                               {"parent", (dir.path() / "p").string()},
                                               {"name", "x"}});
  ASSERT_FALSE(clone.ok);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(dir.path() / "p"));

  // Git allows no ".." in a branch name. The retry changes nothing but the branch, so its success
  // shows that the name was the reason, and it also has the missing parent folder made.
  const Json create{{"parent", (dir.path() / "q").string()}, {"name", "repo"}, {"initialBranch", "bad..name"}};
  ASSERT_FALSE(call("create_repository", create).ok);
  EXPECT_FALSE(fs::exists(dir.path() / "q"));
  Json retry = create;
  retry["initialBranch"] = "trunk";
  const auto made = call("create_repository", retry);
  ASSERT_TRUE(made.ok) << made.error;
  EXPECT_EQ(made.value, (dir.path() / "q" / "repo").string());
}

TEST(ReadsThroughCli, IdentityScopes) {
  fixture::Repo repo;
  repo.git("config --global user.name 'Everywhere'");
  const auto set = call("set_git_identity", {{"root", repo.root().string()},
                                             {"scope", "repository"},
                                             {"name", ""},
                                             {"email", " here@example.com "}});
  ASSERT_TRUE(set.ok) << set.error;
  // The empty name leaves the global one showing through, and the email has lost the spaces around
  // it.
  EXPECT_EQ(set.value.dump(), R"({"name":"Everywhere","email":"here@example.com","isLocal":true})");
  // A scope may be a plain string, as above, or an object with the scope as its key; the global
  // one works with a blank root.
  const auto global = call("git_identity", {{"root", "  "}, {"scope", {{"global", nullptr}}}});
  ASSERT_TRUE(global.ok) << global.error;
  EXPECT_EQ(global.value["name"], "Everywhere");
  // True for the global scope as well, so isLocal does not by itself mean that a repository's own
  // configuration holds the value.
  EXPECT_EQ(global.value["isLocal"], true);
}

}  // namespace
