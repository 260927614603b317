// The commit log: the record format's parser, and commit_history and search_history against
// real repositories (merges, root commits, awkward messages, signature lines, revisions
// that look like options).
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "history/log.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"

namespace {

using commands::Json;
using commands_test::call_body;
using fixture::quote;
using git::history::Commit;
namespace fs = std::filesystem;

const std::string US = "\x1f";
const std::string RS = "\x1e";

// One commit as the log format writes it: every field closed by a NUL.
std::string record(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& field : fields) out += field + std::string(1, '\0');
  return out;
}

std::string line_of(const fixture::Repo& repo, const std::string& args) {
  std::string out = repo.git(args);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Commits with a message given verbatim, so tabs, blank lines and trailing blanks stay.
std::string commit_verbatim(const fixture::Repo& repo, const std::string& message) {
  fixture::write_file(repo.parent() / "message.txt", message);
  repo.git("commit -q --allow-empty --cleanup=verbatim -F " + quote((repo.parent() / "message.txt").string()));
  return repo.head();
}

Json history(const fixture::Checkout& repo, Json revision, unsigned limit = 100, unsigned skip = 0) {
  Json args{{"root", repo.root().string()}, {"limit", limit}, {"skip", skip}};
  if (!revision.is_discarded()) args["revision"] = std::move(revision);
  auto answer = call_body("commit_history", args);
  EXPECT_TRUE(answer) << (answer ? "" : answer.error());
  return answer ? *answer : Json();
}

std::vector<std::string> subjects(const Json& commits) {
  std::vector<std::string> out;
  for (const auto& commit : commits) out.push_back(commit["subject"]);
  return out;
}

TEST(ParseLog, RecordsAndTheirFields) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Commit> expected;
  };
  const std::string h1(40, 'a'), h2(40, 'b'), h3(40, 'c');
  const Case cases[] = {
      {"empty output", "", {}},
      {"one record, no body",
       record({h1, "aaaa", "Ada", "ada@x", "2024-05-01T10:00:00+02:00", "", "Subject", ""}),
       {{h1, "aaaa", "Subject", "", "Ada", "ada@x", "2024-05-01T10:00:00+02:00", {}}}},
      {"line feed between records, merge parents in order",
       record({h1, "a", "A", "a@x", "d", h2 + " " + h3, "Merge", "body\n\n"}) + "\n" +
           record({h2, "b", "B", "b@x", "d", "", "Root", ""}),
       {{h1, "a", "Merge", "body", "A", "a@x", "d", {h2, h3}}, {h2, "b", "Root", "", "B", "b@x", "d", {}}}},
      {"body trimmed at both ends, inner blank lines kept",
       record({h1, "a", "A", "a@x", "d", "", "S", "\n  first  \n\n  second  \n\n\n"}),
       {{h1, "a", "S", "first  \n\n  second", "A", "a@x", "d", {}}}},
      {"fields one to seven untrimmed", record({h1, "a", " A ", "a@x", "d", "", "\tS ", ""}),
       {{h1, "a", "\tS ", "", " A ", "a@x", "d", {}}}},
      {"separators and line feeds in free text stay text",
       record({h1, "a", "A" + RS + "n", "a@x", "d", "", "S" + US + "ub" + RS, "one" + RS + "\ntwo" + US}) + "\n" +
           record({h2, "b", "B", "b@x", "d", "", "S", ""}),
       {{h1, "a", "S" + US + "ub" + RS, "one" + RS + "\ntwo" + US, "A" + RS + "n", "a@x", "d", {}},
        {h2, "b", "S", "", "B", "b@x", "d", {}}}},
  };
  for (const auto& c : cases) {
    auto parsed = git::history::parse_log(c.text);
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().display();
    EXPECT_EQ(*parsed, c.expected) << c.name;
  }
}

TEST(ParseLog, AnIncompleteOrStrayRecordFailsTheWholeLog) {
  const std::string good = record({std::string(40, 'a'), "a", "A", "a@x", "d", "", "S", ""});
  auto short_last = git::history::parse_log(good + "\n" + record({"b", "y", "z"}));
  ASSERT_FALSE(short_last);
  EXPECT_EQ(short_last.error().display(), "unexpected output from git: log record has 4 fields, expected 8");
  auto stray = git::history::parse_log(good + "\nNo signature\n" + good);
  ASSERT_FALSE(stray);
  EXPECT_EQ(stray.error().display(), "unexpected output from git: log record does not start with a commit hash");
}

TEST(CommitHistory, ReadsCommitsAsGitWroteThem) {
  fixture::Repo repo;
  const std::string root = repo.commit_file("a.txt", "a\n", "Root commit");
  repo.git("switch -q -c feature");
  const std::string side = repo.commit_file("b.txt", "b\n", "On the side");
  repo.git("switch -q main");
  const std::string base = repo.commit_file("c.txt", "c\n", "On main");
  repo.git("merge -q --no-ff -m 'Merge feature' feature");
  const std::string merge = repo.head();
  const std::string body = commit_verbatim(repo, "Body with blanks\n\n  first line  \n\n\nlast line   \n\n\n");
  const std::string odd = commit_verbatim(repo, "Tab\there \xE2\x80\x94 \xC3\xBCn\xC3\xAF" "c\xC3\xB8" "de \x1d\x1d\n");

  const Json commits = history(repo, nullptr);
  ASSERT_EQ(commits.size(), 6u);
  EXPECT_EQ(commits[0]["hash"], odd);
  EXPECT_EQ(commits[0]["subject"], "Tab\there \xE2\x80\x94 \xC3\xBCn\xC3\xAF" "c\xC3\xB8" "de \x1d\x1d");
  EXPECT_EQ(commits[1]["hash"], body);
  EXPECT_EQ(commits[1]["subject"], "Body with blanks");
  EXPECT_EQ(commits[1]["body"], "first line  \n\n\nlast line");
  EXPECT_EQ(commits[2]["hash"], merge);
  EXPECT_EQ(commits[2]["parentHashes"], Json({base, side}));
  EXPECT_EQ(commits[5]["hash"], root);
  EXPECT_EQ(commits[5]["parentHashes"], Json::array());
  EXPECT_EQ(commits[5]["body"], "");

  // Every key in the record's order, and the fields git itself prints for the commit.
  const Json& first = commits[5];
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"hash", "shortHash", "subject", "body", "authorName", "authorEmail", "date",
                                            "parentHashes"}));
  EXPECT_EQ(first["shortHash"], line_of(repo, "log -1 --format=%h " + root));
  EXPECT_EQ(first["authorName"], "Test Author");
  EXPECT_EQ(first["authorEmail"], "author@example.com");
  EXPECT_EQ(first["date"], line_of(repo, "log -1 --format=%aI " + root));
}

// The log's own separators in a message or a name are text like any other: anyone can push
// such a commit, and every page holding it must still read.
TEST(CommitHistory, SeparatorCharactersInMessagesAndNames) {
  fixture::Repo repo;
  repo.commit_file("a.txt", "a\n", "before");
  const std::string odd = commit_verbatim(repo, "Sub" + RS + "ject" + US + " here\n\nbody " + RS + "\n" + US + " two\n");
  repo.git("commit -q --allow-empty -m after --author=" + quote("Ann " + US + RS + " Lee <ann@x>"));
  const std::string after = repo.head();

  for (unsigned skip : {0u, 1u}) {
    const Json commits = history(repo, nullptr, 2, skip);
    ASSERT_EQ(commits.size(), 2u) << skip;
    EXPECT_EQ(commits[1 - skip]["hash"], odd);
    EXPECT_EQ(commits[1 - skip]["subject"], "Sub" + RS + "ject" + US + " here");
    EXPECT_EQ(commits[1 - skip]["body"], "body " + RS + "\n" + US + " two");
  }
  const Json newest = history(repo, nullptr, 1);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0]["hash"], after);
  EXPECT_EQ(newest[0]["authorName"], line_of(repo, "log -1 --format=%an " + after));
  EXPECT_EQ(newest[0]["authorName"], "Ann " + US + RS + " Lee");
}

// The same for the other lists that show a message: the reflog, the stashes and the tags.
TEST(CommitHistory, SeparatorCharactersInTheReflogStashesAndTags) {
  fixture::Repo repo;
  auto body = [&](const char* command, Json args) {
    args["root"] = repo.root().string();
    auto answer = call_body(command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    return answer ? *answer : Json();
  };
  repo.commit_file("a.txt", "a\n", "before");
  const std::string odd = "Odd " + US + " one " + RS + " here";
  commit_verbatim(repo, odd + "\n");
  const Json reflog = body("reflog", {{"limit", 10}});
  ASSERT_EQ(reflog.size(), 2u);
  EXPECT_EQ(reflog[0]["subject"], odd);
  EXPECT_EQ(reflog[0]["action"], "commit");
  EXPECT_EQ(reflog[0]["detail"], odd);
  EXPECT_EQ("commit: " + odd, line_of(repo, "reflog -1 --format=%gs")) << "git's own reflog message";

  repo.git("tag -a v1 -m " + quote(odd));
  repo.write("a.txt", "changed\n");
  repo.git("stash push -q -m " + quote(odd));
  const Json stashes = body("stashes", Json::object());
  ASSERT_EQ(stashes.size(), 1u);
  EXPECT_EQ(stashes[0]["message"], odd);
  const Json tags = body("tags", Json::object());
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0]["message"], odd);
}

TEST(CommitHistory, SignatureLinesNeverReachTheRecords) {
  fixture::Repo repo;
  repo.sign_with_ssh();
  repo.commit_file("a.txt", "a\n", "Unsigned");
  repo.write("b.txt", "b\n");
  repo.git("add b.txt");
  repo.git("commit -q -S -m Signed");
  const std::string signed_hash = repo.head();
  repo.git("config log.showSignature true");
  ASSERT_NE(repo.git("log -1 --format=%H"), signed_hash + "\n") << "the user's setting shows signatures";

  const Json commits = history(repo, nullptr);
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_EQ(commits[0]["hash"], signed_hash);
  EXPECT_EQ(subjects(commits), (std::vector<std::string>{"Signed", "Unsigned"}));
}

TEST(CommitHistory, RevisionsPagesAndWhatGitCannotRead) {
  fixture::Repo empty;
  EXPECT_EQ(history(empty, nullptr), Json::array()) << "no commits yet";

  fixture::Repo repo;
  for (int i = 1; i <= 5; ++i) repo.commit_file("f.txt", std::to_string(i) + "\n", "c" + std::to_string(i));
  repo.git("tag v1 HEAD~2");
  repo.git("update-ref refs/remotes/origin/feat/thing HEAD~3");
  repo.git("switch -q -c topic HEAD~1");
  repo.commit_file("g.txt", "g\n", "on topic");
  repo.git("switch -q main");
  // A file named like a revision: the revision still wins.
  repo.commit_file("v1", "not a tag\n", "c6");
  const fs::path outside = repo.parent() / "written-by-git";

  struct Case {
    const char* name;
    Json revision;  // discarded: the key is left out
    unsigned limit, skip;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"missing key is HEAD", Json(Json::value_t::discarded), 3, 0, {"c6", "c5", "c4"}},
      {"null is HEAD", nullptr, 2, 0, {"c6", "c5"}},
      {"a page further on", nullptr, 2, 2, {"c4", "c3"}},
      {"skip past the end", nullptr, 10, 50, {}},
      {"limit 0", nullptr, 0, 0, {}},
      {"branch not checked out", "topic", 2, 0, {"on topic", "c4"}},
      {"tag, though a file has its name", "v1", 10, 0, {"c3", "c2", "c1"}},
      {"remote-tracking branch", "origin/feat/thing", 10, 0, {"c2", "c1"}},
      {"range", "main..topic", 10, 0, {"on topic"}},
      {"hash", line_of(repo, "rev-parse HEAD~5"), 10, 0, {"c1"}},
      {"unknown revision", "no-such-branch", 10, 0, {}},
      {"empty revision", "", 10, 0, {}},
      {"option-like revision", "--output=" + outside.string(), 10, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(subjects(history(repo, c.revision, c.limit, c.skip)), c.expected) << c.name;
  EXPECT_FALSE(fs::exists(outside));
}

// A history of branches and merges whose commit dates repeat and run out of order, written
// with fast-import: `commits` commits on main, some on side branches merged back.
void tangled_history(const fixture::Repo& repo, int commits, unsigned seed) {
  std::mt19937 random(seed);
  std::string stream;
  std::vector<int> marks;
  for (int n = 1; n <= commits; ++n) {
    const std::string when = std::to_string(1700000000 + 60 * (n + static_cast<int>(random() % 40)) / 2) + " +0000";
    const bool side = n > 3 && random() % 4 == 0;
    stream += "commit refs/heads/" + std::string(side ? "side" : "main") + "\nmark :" + std::to_string(n) + "\n";
    const std::string message = "commit " + std::to_string(n);
    stream += "committer C <c@example.com> " + when + "\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
    if (side) stream += "from :" + std::to_string(marks[random() % marks.size()]) + "\n";
    if (!side && marks.size() > 2 && random() % 5 == 0) stream += "merge :" + std::to_string(marks[random() % marks.size()]) + "\n";
    stream += "M 100644 inline f.txt\ndata " + std::to_string(std::to_string(n).size() + 1) + "\n" + std::to_string(n) + "\n\n";
    marks.push_back(n);
  }
  fixture::write_file(repo.parent() / "stream", stream);
  repo.git("fast-import --quiet < " + quote((repo.parent() / "stream").string()));
  repo.git("reset -q --hard main");
}

std::vector<std::string> hashes(const Json& commits) {
  std::vector<std::string> out;
  for (const auto& commit : commits) out.push_back(commit["hash"]);
  return out;
}

std::vector<std::string> git_page(const fixture::Checkout& repo, const std::string& revision, unsigned limit, unsigned skip) {
  std::vector<std::string> out;
  std::istringstream lines(repo.git("log --format=%H --max-count=" + std::to_string(limit) + " --skip=" +
                                    std::to_string(skip) + " " + quote(revision) + " --"));
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

// Pages read one after another, and by jumps back and forth, are git log's own pages: through
// merges and dates out of order, after a commit lands between two pages, and for a range and a
// shallow repository (which the pages after the first read differently).
TEST(CommitHistory, PagesAreTheLogsPages) {
  fixture::Repo repo;
  tangled_history(repo, 400, 5);
  std::mt19937 random(9);
  const auto same_pages = [&](const std::string& revision, Json asked, int pages) {
    for (int k = 0; k < pages; ++k) {
      const unsigned limit = 1 + random() % 30;
      const unsigned skip = k < pages / 2 ? k * 23 : random() % 420;
      ASSERT_EQ(hashes(history(repo, asked, limit, skip)), git_page(repo, revision, limit, skip))
          << revision << " limit " << limit << " skip " << skip;
    }
  };
  same_pages("HEAD", nullptr, 40);
  same_pages("side", "side", 20);
  same_pages("main~30..main", "main~30..main", 10);
  repo.commit_file("new.txt", "new\n", "landed between pages");
  same_pages("HEAD", nullptr, 20);

  fixture::Repo shallow;
  shallow.git("clone -q --depth 40 " + quote("file://" + repo.root().string()) + " " + quote(shallow.root().string()) +
              "-clone");
  const fixture::Checkout clone(shallow.root().string() + "-clone");
  for (const unsigned skip : {0u, 10u, 30u, 45u}) {
    EXPECT_EQ(hashes(history(clone, nullptr, 10, skip)), git_page(clone, "HEAD", 10, skip)) << "shallow, skip " << skip;
  }
}

// A first page asked deep into a long history, then the pages after it, others near it and back
// towards the top, are git log's own: the first is read while the order is walked beside it,
// the later ones from that order once it is kept (or read as the first was while it is not).
TEST(CommitHistory, DeepPagesAskedFirstAreTheLogsPages) {
  fixture::Repo repo;
  tangled_history(repo, 1500, 11);
  const unsigned total = static_cast<unsigned>(std::stoul(line_of(repo, "rev-list --count main")));
  std::mt19937 random(13);
  struct Jump {
    const char* revision;
    unsigned skip;
  };
  // each revision's order is walked afresh: its first page is a first jump
  for (const auto& [revision, skip] : {Jump{"main", total * 4 / 5}, Jump{"HEAD", total / 2}, Jump{"main~1", total - 30},
                                       Jump{"main~2", total + 10}}) {
    for (int k = 0; k < 10; ++k) {
      const unsigned at = k < 5 ? skip + 50 * k : static_cast<unsigned>(random() % (total + 50));
      ASSERT_EQ(hashes(history(repo, revision, 50, at)), git_page(repo, revision, 50, at))
          << revision << " skip " << at << (k == 0 ? " (the first jump)" : "");
    }
  }
}

// A first deep page is read before its revision's order is walked for the pages after it: walked
// beside it, the two git runs went through the same history at once and the page took longer.
// A git first on the search path notes each run's start and end; its log is held a moment so
// that a walk begun beside it would show.
TEST(CommitHistory, AFirstDeepPageIsReadBeforeTheOrderIsWalked) {
  fixture::Repo repo;
  tangled_history(repo, 600, 3);
  fixture::TempDir tools;
  std::string real = fixture::sh(tools.path(), "command -v git");
  while (!real.empty() && real.back() == '\n') real.pop_back();
  const fs::path runs = tools.path() / "runs";
  fixture::write_file(tools.path() / "git",
                      "#!/bin/sh\n"
                      "echo \"start $*\" >> " + quote(runs.string()) + "\n"
                      "case \" $* \" in *' log '*) sleep 0.3 ;; esac\n" +
                          quote(real) + " \"$@\"; code=$?\n"
                      "echo \"end $*\" >> " + quote(runs.string()) + "\n"
                      "exit $code\n");
  fs::permissions(tools.path() / "git", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (tools.path().string() + ":" + path).c_str(), 1);
  const Json page = history(repo, "main", 50, 400);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(hashes(page), git_page(repo, "main", 50, 400));

  std::istringstream lines(fixture::read_file(runs));
  bool reading = false, read = false;
  for (std::string line; std::getline(lines, line);) {
    const bool log = line.find(" log ") != std::string::npos;
    if (line.starts_with("start") && log) reading = true;
    if (line.starts_with("end") && log) reading = false, read = true;
    if (reading && line.starts_with("start") && !log) ADD_FAILURE() << "run beside the page's log: " << line;
  }
  EXPECT_TRUE(read);
}

TEST(SearchHistory, FindsTheCommitsThatAddedOrRemovedText) {
  fixture::Repo repo;
  repo.commit_file("a.txt", "one\n", "start");
  repo.commit_file("a.txt", "one\nneedle here\n", "add needle");
  repo.commit_file("a.txt", "one\nneedle here\nmore\n", "unrelated");
  repo.commit_file("a.txt", "one\nmore\n", "remove needle");
  repo.commit_file("b.txt", "needle2 -S\n", "option-like text");

  const auto search = [&](const std::string& query, bool regex, unsigned limit = 50) {
    auto answer = call_body("search_history", {{"root", repo.root().string()}, {"query", query}, {"isRegex", regex},
                                               {"limit", limit}});
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    return answer ? subjects(*answer) : std::vector<std::string>{};
  };
  EXPECT_EQ(search("needle here", false), (std::vector<std::string>{"remove needle", "add needle"}));
  EXPECT_EQ(search("needle here", false, 1), (std::vector<std::string>{"remove needle"}));
  EXPECT_EQ(search("ne+dle h", true), (std::vector<std::string>{"remove needle", "add needle"}));
  EXPECT_EQ(search("ne+dle h", false), std::vector<std::string>{}) << "fixed text";
  EXPECT_EQ(search(" -S", false), (std::vector<std::string>{"option-like text"})) << "blanks kept, no option";
  EXPECT_EQ(search("(", true), std::vector<std::string>{}) << "invalid expression";

  // A blank query answers at once: not even a missing folder is noticed.
  auto blank = call_body("search_history", {{"root", (repo.parent() / "gone").string()}, {"query", " \t\n"},
                                            {"isRegex", false}, {"limit", 5}});
  ASSERT_TRUE(blank);
  EXPECT_EQ(*blank, Json::array());
  auto missing = call_body("search_history", {{"root", (repo.parent() / "gone").string()}, {"query", "x"},
                                              {"isRegex", false}, {"limit", 5}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("could not run git in ")) << missing.error();
}

}  // namespace
