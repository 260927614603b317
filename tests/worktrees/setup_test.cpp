// The worktree setup commands and hooks: detection, runs with their streamed lines, the
// environment a hook is told, and the hook files that publishing writes and deleting takes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/call_body.hpp"
#include "support/fixture.hpp"
#include "support/test_host.hpp"
#include "worktrees/hook_files.hpp"
#include "worktrees/output_lines.hpp"
#include "worktrees/setup_run.hpp"

namespace {

namespace fs = std::filesystem;
using commands::Json;
using fixture::TempDir;
using fixture::read_file;
using fixture::write_file;

// A synchronous body called as the dispatcher would, arguments decoded first.
commands::Answer call_sync(const std::string& name, const Json& args) {
  // A decoding failure is returned as the answer itself, so a test meets it in the same place as
  // an error from the body. No host takes part on this route, so a test that needs the events a
  // command sends goes through dispatch instead.
  auto decoded = commands::decode_arguments(name, args);
  if (!decoded) return decoded;
  commands::Call call{*decoded, "main", nullptr};
  return commands_test::body(name).sync(call);
}

// One run dispatched as the interface would, with every event it sent.
struct Run {
  testhost::Outcome answer;
  std::vector<Json> lines;  // the worktree-setup payloads, in order
  // One pair of run name and outcome for each end event. It stays empty when the shell could not
  // be started.
  std::vector<Json> finished;
};

// Gives each call a host of its own, so events of one run cannot turn up in another, then sorts
// the recorded events into the two lists by name. Any other event is dropped.
Run dispatch(const std::string& name, Json args) {
  testhost::Host host;
  Run run;
  run.answer = testhost::call(commands_test::registry(), host, name, std::move(args));
  // The host guards its event list with this mutex, so it is held while the payloads are copied
  // out.
  std::lock_guard lock(host.mutex);
  for (auto& [event, payload] : host.events) {
    if (event == "worktree-setup") run.lines.push_back(payload);
    else if (event == "worktree-setup-finished") run.finished.push_back(payload);
  }
  return run;
}

// Picks out one stream, standard output by default and standard error with `errors` set. The order
// within that stream is kept, but how the two streams interleaved is lost.
std::vector<std::string> texts(const Run& run, bool errors = false) {
  std::vector<std::string> out;
  for (const Json& line : run.lines) {
    if (line["isError"].get<bool>() == errors) out.push_back(line["text"].get<std::string>());
  }
  return out;
}

// One folder serves as both repository and worktree, which is why the expected variables carry the
// same path twice. With `published` left null there is no hook file to look for, and the script
// passed as `stored` is the one that runs.
Run hook(const fs::path& dir, const std::string& script, Json facts = Json::object(), Json published = nullptr,
         const std::string& branch = "topic") {
  return dispatch("run_worktree_hook", {{"root", dir.string()},
                                        {"worktree", dir.string()},
                                        {"branch", branch},
                                        {"stored", script},
                                        {"published", published},
                                        {"run", "r1"},
                                        {"facts", facts}});
}

// The mode is set after writing and replaces whatever the umask left, so a case gets exactly the
// bits it names.
void make_file(const fs::path& path, const std::string& text, fs::perms perms) {
  fs::create_directories(path.parent_path());
  write_file(path, text);
  fs::permissions(path, perms);
}

// Every case starts from an empty folder of its own. A create command is expected only where the
// name leads to a regular file with at least one execute bit, whoever that bit belongs to, and a
// link counts as what it points to.
TEST(WorktreeSetup, DetectsRunnableScriptsOnly) {
  struct Case {
    const char* name;
    // A plain function pointer is enough here because none of the lambdas captures anything.
    void (*make)(const fs::path& root);
    bool runnable;
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, false},
      {"no execute bit",
       [](const fs::path& r) { make_file(r / "script/worktree-add", "#!/bin/sh\n", fs::perms(0644)); }, false},
      {"owner bit only",
       [](const fs::path& r) { make_file(r / "script/worktree-add", "#!/bin/sh\n", fs::perms(0700)); }, true},
      {"other bit only",
       [](const fs::path& r) { make_file(r / "script/worktree-add", "#!/bin/sh\n", fs::perms(0601)); }, true},
      {"link to an executable",
       [](const fs::path& r) {
         // The link below is resolved from the folder it lies in, so `../bin/add` inside `script`
         // means `bin/add` at the root.
         make_file(r / "bin/add", "#!/bin/sh\n", fs::perms(0755));
         fs::create_directories(r / "script");
         fs::create_symlink("../bin/add", r / "script/worktree-add");
       },
       true},
      {"dangling link",
       [](const fs::path& r) {
         fs::create_directories(r / "script");
         // Nothing is created at `bin/none`, so the link itself exists while its target does not.
         fs::create_symlink("../bin/none", r / "script/worktree-add");
       },
       false},
      {"folder of that name",
       [](const fs::path& r) {
         fs::create_directories(r / "script/worktree-add");
         // A folder normally carries execute bits, so looking at the mode alone would take it for
         // a script.
         fs::permissions(r / "script/worktree-add", fs::perms(0755));
       },
       false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.make(dir.path());
    auto answer = call_sync("detected_worktree_commands", {{"root", dir.path().string()}});
    ASSERT_TRUE(answer) << c.name;
    // Absence is reported as null rather than as an error or an empty string. The remove command
    // is null throughout because no case creates that script.
    const Json expected = c.runnable ? Json("script/worktree-add {branch}") : Json(nullptr);
    EXPECT_EQ((*answer)["create"], expected) << c.name;
    EXPECT_EQ((*answer)["remove"], nullptr) << c.name;
  }
  TempDir both;
  // Empty files are enough, since detection goes by the mode and not by the content.
  make_file(both.path() / "script/worktree-add", "", fs::perms(0755));
  make_file(both.path() / "script/worktree-remove", "", fs::perms(0755));
  EXPECT_EQ(git::setup::detect(both.path()),
            (git::setup::DetectedCommands{"script/worktree-add {branch}", "script/worktree-remove {branch}"}));
}

TEST(WorktreeSetup, OutputLinesAreCutAtLineFeeds) {
  struct Case {
    std::vector<std::string> chunks;  // as reads deliver them
    std::vector<std::string> lines;
  };
  // The literal is in two parts because the b would otherwise be read as a further hex digit of
  // the escape.
  const std::string invalid = "a\xff" "b";
  const Case cases[] = {
      {{"one\ntwo\n"}, {"one", "two"}},
      {{"crlf\r\n", "\r\n", "\n"}, {"crlf", "", ""}},
      {{"no end"}, {"no end"}},
      {{"spl", "it\nrest", " of it"}, {"split", "rest of it"}},
      {{"keeps\rinner\r\n"}, {"keeps\rinner"}},
      {{invalid + "\n"}, {"a\xEF\xBF\xBD" "b"}},
      // A character cut between two reads is whole again once the line ends.
      {{"\xC3", "\xA9\n"}, {"\xC3\xA9"}},
      {{""}, {}},
  };
  for (const Case& c : cases) {
    // `pending` carries the unfinished tail from one read to the next. take_lines removes the
    // finished lines from it, and passing true at the end hands out the tail as well. For "spl",
    // "it\nrest" and " of it" the calls give nothing, then "split", then nothing, and the last one
    // gives "rest of it".
    std::string pending;
    std::vector<std::string> lines;
    for (const std::string& chunk : c.chunks) {
      pending += chunk;
      for (auto& line : git::setup::take_lines(pending, false)) lines.push_back(line);
    }
    for (auto& line : git::setup::take_lines(pending, true)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.chunks.front();
    // The last call must leave nothing behind, or the end of a command's output would be lost.
    EXPECT_TRUE(pending.empty());
  }
  // A line that never ends is given out in bounded pieces, none of them split inside a
  // character.
  std::string pending(git::setup::kLongestLine - 1, 'x');
  // This two-byte character straddles the limit: its first byte is the last that would fit and its
  // second is one too many. The piece therefore ends one byte short of the limit, and the whole
  // character stays at the front of `pending` with the ten y's after it.
  pending += "\xC3\xA9";
  pending += std::string(10, 'y');
  auto lines = git::setup::take_lines(pending, false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), git::setup::kLongestLine - 1);
  EXPECT_EQ(pending, "\xC3\xA9" + std::string(10, 'y'));
}

// `{branch}` turns into the first parameter and `{path}` into the second, however often each
// occurs. The quotes are part of the result, so a value with blanks stays one word. Braces that do
// not spell a placeholder exactly are left as they were written.
TEST(WorktreeSetup, PlaceholdersBecomePositionalParameters) {
  const std::pair<std::string, std::string> cases[] = {
      {"script/worktree-add {branch}", "script/worktree-add \"$1\""},
      {"make {branch} in {path} for {branch}", "make \"$1\" in \"$2\" for \"$1\""},
      {"{branch}{path}", "\"$1\"\"$2\""},
      {"{branc} {path", "{branc} {path"},
      {"", ""},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(git::setup::positional_command(command), expected);
}

TEST(WorktreeSetup, BranchAndPathReachTheCommandExactlyAndNeverRunAsShellText) {
  TempDir dir;
  // Pasted into the command as text, the first three names would create files through a
  // substitution, a separator or backticks. The last one shows that a value already put in is not
  // searched for placeholders again.
  const std::vector<std::string> branches = {"feat/$(touch pwned)", "a;touch pwned2|x", "it's \"quoted\" `touch pwned3`",
                                             "{path}"};
  for (const std::string& branch : branches) {
    // printf repeats its format for each argument, so two parameters give exactly two bracketed
    // lines. A value split at its blank would give more.
    auto run = dispatch("run_worktree_setup", {{"root", dir.path().string()},
                                               {"command", "printf '[%s]\\n' {branch} {path}"},
                                               {"branch", branch},
                                               {"path", "with a blank/wt"},
                                               {"run", branch}});
    ASSERT_TRUE(run.answer.ok) << run.answer.value;
    EXPECT_EQ(run.answer.value, Json({{"kind", "succeeded"}}));
    EXPECT_EQ(texts(run), (std::vector<std::string>{"[" + branch + "]", "[with a blank/wt]"})) << branch;
    // The run name is the branch here, so this also shows that odd characters in it come back
    // unchanged on every line.
    for (const Json& line : run.lines) EXPECT_EQ(line["run"], branch);
    ASSERT_EQ(run.finished.size(), 1u);
    EXPECT_EQ(run.finished[0], Json::array({branch, {{"kind", "succeeded"}}}));
  }
  // Commands start in the root, so a `touch` that ran would have left its file in this folder.
  EXPECT_TRUE(fs::is_empty(dir.path())) << "a branch name ran as shell text";
}

TEST(WorktreeSetup, OutcomesAndStreams) {
  TempDir dir;
  struct Case {
    std::string command;
    Json outcome;
    std::vector<std::string> out, err;
  };
  // In the second case the shell kills itself, so there is no exit status and -1 takes its place.
  // In the third, the byte \377 is not valid UTF-8 and becomes the replacement character, the
  // carriage return goes with its line feed, the empty line is kept, and "last" arrives although
  // no line feed follows it. The folder in the fourth is made canonical because the temporary path
  // may lead through a link.
  const Case cases[] = {
      {"echo out; echo err >&2; exit 3", {{"kind", "failed"}, {"status", 3}}, {"out"}, {"err"}},
      {"kill -9 $$", {{"kind", "failed"}, {"status", -1}}, {}, {}},
      {"printf 'bad \\377 byte\\r\\n\\nlast'", {{"kind", "succeeded"}}, {"bad \xEF\xBF\xBD byte", "", "last"}, {}},
      {"pwd", {{"kind", "succeeded"}}, {fs::canonical(dir.path()).string()}, {}},
  };
  for (const Case& c : cases) {
    auto run = dispatch("run_worktree_setup", {{"root", dir.path().string()},
                                               {"command", c.command},
                                               {"branch", "b"},
                                               {"path", ""},
                                               {"run", "b"}});
    // A command that exits with an error still counts as an answered call; the failure is told by
    // `kind`. The answer itself is an error only when the shell could not be started, as in the
    // last part of this test.
    ASSERT_TRUE(run.answer.ok) << c.command << run.answer.value;
    EXPECT_EQ(run.answer.value, c.outcome) << c.command;
    EXPECT_EQ(texts(run), c.out) << c.command;
    EXPECT_EQ(texts(run, true), c.err) << c.command;
    ASSERT_EQ(run.finished.size(), 1u);
    EXPECT_EQ(run.finished[0][1], c.outcome);
  }
  // A shell that cannot start in a missing folder fails the command and sends no end.
  auto missing = dispatch("run_worktree_setup", {{"root", (dir.path() / "gone").string()},
                                                 {"command", "true"},
                                                 {"branch", "b"},
                                                 {"path", ""},
                                                 {"run", "b"}});
  EXPECT_FALSE(missing.answer.ok);
  EXPECT_TRUE(missing.finished.empty());
}

TEST(WorktreeSetup, ManyLinesArriveCompleteAndInOrder) {
  TempDir dir;
  // The numbers alone come to 588,895 bytes, far more than a pipe usually holds at once, so they
  // arrive over many reads and a line can be cut between two of them.
  auto run = hook(dir.path(), "seq 1 100000; echo tail >&2");
  ASSERT_TRUE(run.answer.ok) << run.answer.value;
  const auto out = texts(run);
  ASSERT_EQ(out.size(), 100000u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // FAIL leaves the test at the first wrong line. A single lost line shifts all that follow, and
    // each of them would otherwise be reported too.
    if (out[i] != std::to_string(i + 1)) FAIL() << "line " << i << " is " << out[i];
  }
  EXPECT_EQ(texts(run, true), std::vector<std::string>{"tail"});
}

// The hook's variables among what `env | sort` printed (the test runner sets others).
std::vector<std::string> velmor_variables(const Run& run) {
  // The equals sign makes each entry match a whole variable name, not merely the beginning of a
  // longer one.
  static const std::vector<std::string> names = {"VELMOR_WORKTREE=", "VELMOR_BRANCH=", "VELMOR_REPOSITORY=",
                                                 "VELMOR_PREVIOUS=", "VELMOR_URL=",    "VELMOR_HOME=",
                                                 "VELMOR_MOVED="};
  std::vector<std::string> out;
  for (const std::string& line : texts(run)) {
    if (std::ranges::any_of(names, [&](const std::string& name) { return line.starts_with(name); })) {
      out.push_back(line);
    }
  }
  return out;
}

TEST(WorktreeHook, IsToldTheMomentThroughVariables) {
  TempDir dir;
  // One the application itself carries must not leak into a moment without that fact.
  fixture::ScopedEnv leaked("VELMOR_URL", "https://leaked.test");
  const std::string root = dir.path().string();
  // `env` promises no order, so the output is sorted and the expected lists below are
  // alphabetical.
  const std::string script = "env | grep '^VELMOR_' | sort";
  struct Case {
    Json facts;
    std::string branch;
    std::vector<std::string> expected;
  };
  // An empty or null fact leaves its variable unset, so the second case shows neither VELMOR_URL
  // nor VELMOR_HOME, even though the process itself has a VELMOR_URL. The branch is treated
  // differently: when empty it is still set, to nothing. The tab in the third case has to come
  // through unchanged.
  const Case cases[] = {
      {Json::object(), "topic",
       {"VELMOR_BRANCH=topic", "VELMOR_REPOSITORY=" + root, "VELMOR_WORKTREE=" + root}},
      {{{"previous", "/old/place"}, {"url", ""}, {"home", nullptr}, {"unknown", "x"}}, "",
       {"VELMOR_BRANCH=", "VELMOR_PREVIOUS=/old/place", "VELMOR_REPOSITORY=" + root, "VELMOR_WORKTREE=" + root}},
      {{{"home", "/c/worktrees"}, {"url", "https://a.test"}, {"moved", "/a\t/b"}}, "x",
       {"VELMOR_BRANCH=x", "VELMOR_HOME=/c/worktrees", "VELMOR_MOVED=/a\t/b", "VELMOR_REPOSITORY=" + root,
        "VELMOR_URL=https://a.test", "VELMOR_WORKTREE=" + root}},
  };
  for (const Case& c : cases) {
    auto run = hook(dir.path(), script, c.facts, nullptr, c.branch);
    ASSERT_TRUE(run.answer.ok) << run.answer.value;
    EXPECT_EQ(velmor_variables(run), c.expected) << c.facts;
  }
  // bash, not sh: arrays and pipefail work.
  auto bashisms = hook(dir.path(), "set -euo pipefail\nwords=(a b c)\necho \"${#words[@]}\"");
  EXPECT_EQ(texts(bashisms), std::vector<std::string>{"3"});
}

TEST(WorktreeHook, ScriptsLongerThanOneArgumentRun) {
  TempDir dir;
  // The padding brings the script past 300 KiB, while Linux takes at most 128 KiB in a single
  // argument, so the text cannot simply be handed to the shell as one.
  std::string script = "echo \"start $VELMOR_BRANCH\"\n";
  while (script.size() < 300 * 1024) script += "# " + std::string(76, 'p') + "\n";
  // The loop and the exit status stand behind the padding, so "end 2" and status 4 come back only
  // if the script was read to its last line.
  script += "for a in 1 2; do echo \"end $a\"; done\nexit 4\n";
  auto run = hook(dir.path(), script);
  ASSERT_TRUE(run.answer.ok) << run.answer.value;
  EXPECT_EQ(run.answer.value, Json({{"kind", "failed"}, {"status", 4}}));
  EXPECT_EQ(texts(run), (std::vector<std::string>{"start topic", "end 1", "end 2"}));
  EXPECT_EQ(texts(run, true), std::vector<std::string>{});
}

TEST(WorktreeHook, ThePublishedFileAsItIsNowRunsElseTheStoredScript) {
  TempDir dir;
  const std::string root = dir.path().string();
  const std::string path = ".velmor/hooks/post-worktree-create";
  auto published = call_sync("publish_worktree_hook",
                                            {{"root", root}, {"path", path}, {"script", "echo first"}});
  ASSERT_TRUE(published) << published.error();
  // Edited a moment before the run, by something other than this application.
  write_file(dir.path() / path, "echo edited");
  // Neither "first", which was published, nor "stored" may appear: the file's content at the
  // moment of the run takes precedence over both.
  EXPECT_EQ(texts(hook(dir.path(), "echo stored", Json::object(), path)), std::vector<std::string>{"edited"});
  // No file, a path outside, no path at all, a file that is not text: the stored script.
  write_file(dir.path() / "binary", "\xff\xfe");
  // These four fall back without any error. A link that leads out of the repository is treated
  // otherwise and refuses the run, as the last test in this file shows.
  for (const Json& fallback : {Json("missing/hook"), Json("../outside"), Json(nullptr), Json("binary")}) {
    EXPECT_EQ(texts(hook(dir.path(), "echo stored", Json::object(), fallback)), std::vector<std::string>{"stored"})
        << fallback;
  }
}

TEST(HookFiles, PublishReadAndDelete) {
  TempDir dir;
  const std::string root = dir.path().string();
  // The blanks around the path are trimmed, while the `./` survives in the path that is answered.
  // Both spellings name the same file, so the checks below use the plain one.
  auto written = call_sync(
      "publish_worktree_hook", {{"root", root}, {"path", " ./.velmor/hooks/pre-worktree-remove "}, {"script", "x"}});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, Json(root + "/./.velmor/hooks/pre-worktree-remove"));
  const fs::path file = dir.path() / ".velmor/hooks/pre-worktree-remove";
  EXPECT_EQ(read_file(file), "x");
  // The mask covers the set-id and sticky bits as well, so any bit beyond 0755 fails the
  // comparison too.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms(0755));
  EXPECT_EQ(*call_sync("published_worktree_hook",
                                      {{"root", root}, {"path", ".velmor/hooks/pre-worktree-remove"}}),
            Json("x"));
  // Publishing again replaces it whole.
  ASSERT_TRUE(call_sync("publish_worktree_hook",
                                       {{"root", root}, {"path", ".velmor/hooks/pre-worktree-remove"}, {"script", ""}}));
  // The new script is empty, so the earlier "x" would still be there if the file were overwritten
  // without being cut to length.
  EXPECT_EQ(read_file(file), "");
  // The second round finds no file and must still succeed with the same null answer, so deleting
  // can be repeated.
  for (int twice = 0; twice < 2; ++twice) {
    auto deleted =
        call_sync("delete_worktree_hook", {{"root", root}, {"path", ".velmor/hooks/pre-worktree-remove"}});
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(*deleted, nullptr);
  }
  EXPECT_FALSE(fs::exists(file));
  // Reading a path where nothing lies gives null and not an error, which lets a caller tell a
  // missing hook from a refused one.
  EXPECT_EQ(*call_sync("published_worktree_hook", {{"root", root}, {"path", "nothing/here"}}), nullptr);
}

TEST(HookFiles, NothingOutsideTheRepositoryIsReadRunWrittenOrDeleted) {
  TempDir repo, elsewhere;
  const std::string root = repo.path().string();
  const fs::path outside_file = elsewhere.path() / ".bashrc";
  write_file(outside_file, "mine");
  fs::create_symlink(elsewhere.path(), repo.path() / "linked-folder");
  fs::create_symlink(outside_file, repo.path() / "linked-file");
  // The target does not exist yet, so a check that only looks at existing files would miss that
  // writing through this link creates one outside.
  fs::create_symlink(elsewhere.path() / "not-yet", repo.path() / "dangling");
  fs::create_directories(repo.path() / "inner");
  // This target is resolved from `inner`, so it reaches `linked-folder` in the repository and
  // leaves through that second link. Looking at the first link alone would not show it.
  fs::create_symlink("../linked-folder/.bashrc", repo.path() / "inner/relative");
  fs::create_symlink("inner", repo.path() / "inside-link");
  // Tidied up as text this would be ./.bashrc; the system leaves the linked folder first.
  fs::create_directories(elsewhere.path() / "deep");
  fs::create_symlink(elsewhere.path() / "deep", repo.path() / "deep-link");
  // Followed step by step, `deep-link` leads to `deep` in the other folder and `..` then climbs to
  // that folder itself, so the link ends at the outside `.bashrc`.
  fs::create_symlink("deep-link/../.bashrc", repo.path() / "climbing");
  const std::vector<std::string> through_links{"linked-folder/.bashrc", "linked-file", "dangling", "inner/relative",
                                                "climbing", "linked-folder/new/hook"};
  // The first six go through links; the others are outside or empty as written. In `a/../../x` the
  // first `..` cancels `a` and the second climbs above the root. In `linked-folder/new/hook` the
  // folder `new` does not exist, so publishing must refuse before creating any folders.
  for (const std::string path : {"linked-folder/.bashrc", "linked-file", "dangling", "inner/relative", "climbing",
                                 "linked-folder/new/hook", "../x", "/etc/x", "", "  ", "a/../../x"}) {
    // Reading and running refuse a link that leads out as publishing does; a path that is
    // outside as written is no published hook at all.
    const bool linked = std::ranges::find(through_links, path) != through_links.end();
    auto read = call_sync("published_worktree_hook", {{"root", root}, {"path", path}});
    const auto ran = hook(repo.path(), "echo stored", Json::object(), path);
    if (linked) {
      ASSERT_FALSE(read) << path;
      EXPECT_EQ(read.error(), path + " is not a path inside this repository");
      EXPECT_FALSE(ran.answer.ok) << path;
      EXPECT_EQ(ran.answer.value, path + " is not a path inside this repository");
      // A refusal must not turn into a fallback: the stored script did not run either.
      EXPECT_TRUE(ran.lines.empty()) << path;
    } else {
      ASSERT_TRUE(read) << path;
      EXPECT_EQ(*read, nullptr) << path;
      EXPECT_EQ(texts(ran), std::vector<std::string>{"stored"}) << path;
    }
    // Writing and deleting make no distinction between the two groups and refuse every path in the
    // list. The message repeats the path as it was passed, blanks included.
    auto published = call_sync("publish_worktree_hook", {{"root", root}, {"path", path}, {"script", "evil"}});
    ASSERT_FALSE(published) << path;
    EXPECT_EQ(published.error(), path + " is not a path inside this repository");
    auto deleted = call_sync("delete_worktree_hook", {{"root", root}, {"path", path}});
    ASSERT_FALSE(deleted) << path;
    EXPECT_EQ(deleted.error(), path + " is not a path inside this repository");
  }
  EXPECT_EQ(read_file(outside_file), "mine");
  // The two entries are `.bashrc` and `deep`, which the test put there itself. A third, such as
  // `not-yet` or `new`, would have been created through a link. The count does not descend into
  // folders, so `deep` is checked separately.
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 2);
  EXPECT_TRUE(fs::is_empty(elsewhere.path() / "deep"));
  // A link that stays inside the repository is followed.
  ASSERT_TRUE(call_sync("publish_worktree_hook",
                                       {{"root", root}, {"path", "inside-link/hook"}, {"script", "ok"}}));
  // Read through the real folder, which shows that the file was written where the link points.
  EXPECT_EQ(read_file(repo.path() / "inner/hook"), "ok");
  EXPECT_EQ(*call_sync("published_worktree_hook", {{"root", root}, {"path", "inside-link/hook"}}), Json("ok"));
}

}  // namespace
