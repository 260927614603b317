#include "git/runner.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include "base/files.hpp"
#include "base/process.hpp"
#include "git/local_limit.hpp"
#include "support/fixture.hpp"

namespace {

using namespace std::chrono_literals;
using git::GitError;
using git::runner::describe_failure;
using git::runner::GitRunner;
using git::runner::Output;
using git::runner::RunOptions;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

template <class F>
void wait_until(F done, std::chrono::milliseconds limit = 3s) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "condition never became true";
    std::this_thread::sleep_for(2ms);
  }
}

git::Result<Output> run(const GitRunner& runner, Strings args, const fs::path& dir, RunOptions options = {}) {
  return runtime::block_on(runner.run(std::move(args), dir, std::move(options)));
}

git::Result<Output> run_allowing_failure(const GitRunner& runner, Strings args, const fs::path& dir,
                                         RunOptions options = {}) {
  return runtime::block_on(runner.run_allowing_failure(std::move(args), dir, std::move(options)));
}

// Writes an executable shell script standing in for git.
fs::path write_script(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  fixture::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

std::vector<long long> read_numbers(const fs::path& file) {
  std::vector<long long> out;
  std::istringstream in(fixture::read_file(file));
  for (long long value; in >> value;) out.push_back(value);
  return out;
}

long long wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const std::string lock_message =
    "fatal: Unable to create '/work/repo/.git/index.lock': File exists.\n\n"
    "Another git process seems to be running in this repository, e.g.\n"
    "an editor opened by 'git commit'. Please make sure all processes\n"
    "are terminated then try again.";

// ---------------------------------------------------------------------------------------
// Pure rules

TEST(WritesIndex, OnlyTheFirstArgumentDecides) {
  struct Case {
    const char* name;
    Strings args;
    bool writes;
  };
  const Case cases[] = {
      {"empty", {}, false},
      {"status", {"status", "--porcelain=v2"}, false},
      {"case differs", {"Commit"}, false},
      {"leading -c", {"-c", "core.editor=true", "commit"}, false},
      {"stash list still writes", {"stash", "list"}, true},
      {"checkout anything", {"checkout", "--", "file"}, true},
      {"add", {"add", "x"}, true},
      {"cherry-pick", {"cherry-pick", "abc"}, true},
      {"update-index", {"update-index", "--refresh"}, true},
      {"read-tree", {"read-tree", "HEAD"}, true},
      {"am", {"am"}, true},
      {"apply", {"apply", "--cached"}, true},
      {"diff", {"diff"}, false},
      {"config", {"config", "--get", "x.y"}, false},
      {"fetch", {"fetch"}, false},
      {"push", {"push"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(git::runner::writes_index(c.args), c.writes) << c.name;
}

TEST(DescribeFailure, ShowsTheFirstNonEmptyOutputThenTheCommand) {
  struct Case {
    const char* name;
    GitError::Failed failure;
    std::string text;
  };
  const Case cases[] = {
      {"stderr first", {{"push", "origin"}, "fatal: no", "ignored out", 1}, "fatal: no\n\ngit push origin"},
      {"stdout when stderr empty", {{"commit"}, "", "  nothing to commit \n", 1}, "nothing to commit\n\ngit commit"},
      {"neither", {{"merge", "topic"}, "", "", 2}, "git merge topic exited 2"},
      {"signal", {{"gc"}, "", "", -1}, "git gc exited -1"},
      {"white space argument quoted", {{"commit", "-m", "two words"}, "", "", 1}, "git commit -m \"two words\" exited 1"},
      {"tab counts", {{"a\tb"}, "", "", 1}, "git \"a\tb\" exited 1"},
      {"empty argument", {{"log", "", "x"}, "", "", 1}, "git log  x exited 1"},
      {"quote not escaped", {{"say \"hi\""}, "", "", 1}, "git \"say \"hi\"\" exited 1"},
      {"quote without space unchanged", {{"a\"b"}, "", "", 1}, "git a\"b exited 1"},
      {"stderr trimmed", {{"x"}, "\n err \n", "", 1}, "err\n\ngit x"},
      {"no arguments", {{}, "", "", 3}, "git  exited 3"},
      {"credentials masked",
       {{"clone", "https://alice:s3cret@example.com/r.git"},
        "fatal: could not read from https://alice:s3cret@example.com/r.git",
        "",
        128},
       "fatal: could not read from https://***@example.com/r.git\n\ngit clone https://***@example.com/r.git"},
      {"token masked in stdout", {{"push"}, "", "to https://ghp_abc@github.com/o/r", 1},
       "to https://***@github.com/o/r\n\ngit push"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_failure(c.failure), c.text) << c.name;
    EXPECT_EQ(GitError(c.failure).display(), c.text) << c.name;
  }
}

TEST(MaskUrlCredentials, HidesUserInfoOnly) {
  struct Case {
    const char* input;
    const char* shown;
  };
  const Case cases[] = {
      {"https://example.com/a@b", "https://example.com/a@b"},
      {"https://u:p@h/x https://t@h2", "https://***@h/x https://***@h2"},
      {"ssh://git@host:22/r", "ssh://***@host:22/r"},
      {"git@github.com:o/r.git", "git@github.com:o/r.git"},
      {"'https://u:p@h'", "'https://***@h'"},
      {"https://u:p@a@h/x", "https://***@h/x"},
      {"no url", "no url"},
      {"://@", "://***@"},
      {"https://al/ice:token@host/r", "https://***@host/r"},
      {"fatal: al/ice:token@host not found", "fatal: ***@host not found"},
      {"user:token@host:path/r.git", "***@host:path/r.git"},
      {"stash@{0} HEAD@{1}", "stash@{0} HEAD@{1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(git::runner::mask_url_credentials(c.input), c.shown) << c.input;
}

TEST(GitError, DisplayTexts) {
  const std::error_code missing(ENOENT, std::system_category());
  const std::error_code denied(EACCES, std::system_category());
  struct Case {
    const char* name;
    GitError error;
    std::string text;
  };
  const Case cases[] = {
      {"spawn", GitError(GitError::Spawn{"/r/x", missing}),
       "could not run git in /r/x: No such file or directory (os error 2)"},
      {"io", GitError::io(denied), "Permission denied (os error 13)"},
      {"io with message", GitError(GitError::Io{denied, "could not write the patch"}), "could not write the patch"},
      {"unexpected", GitError::unexpected("bad line"), "unexpected output from git: bad line"},
      {"message", GitError::message("Nothing to push"), "Nothing to push"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text) << c.name;
}

TEST(OutputReaders, DecodeAndCut) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    Strings lines;
    Strings nul;
    Strings content;
  };
  const std::string nul(1, '\0');
  const Case cases[] = {
      {"empty", "", "", {}, {}, {}},
      {"one line feed", "\n", "", {}, {"\n"}, {""}},
      {"word with spaces", "  word \n", "word", {"  word "}, {"  word \n"}, {"  word "}},
      {"crlf and bare cr", "a\r\n\r\n  \nlast\r", "a\r\n\r\n  \nlast", {"a", "  ", "last\r"}, {"a\r\n\r\n  \nlast\r"},
       {"a\r", "\r", "  ", "last\r"}},
      {"blank line kept in content", "one\n\ntwo\n", "one\n\ntwo", {"one", "two"}, {"one\n\ntwo\n"}, {"one", "", "two"}},
      {"only one cr removed", "x\r\r\n", "x", {"x\r"}, {"x\r\r\n"}, {"x\r\r"}},
      {"nul fields", nul + "a" + nul + nul + "b" + nul, nul + "a" + nul + nul + "b" + nul, {nul + "a" + nul + nul + "b" + nul},
       {"a", "b"}, {nul + "a" + nul + nul + "b" + nul}},
      {"nul without end", "a" + nul + "b", "a" + nul + "b", {"a" + nul + "b"}, {"a", "b"}, {"a" + nul + "b"}},
      {"invalid utf-8", "\xFFok\n", "\xEF\xBF\xBDok", {"\xEF\xBF\xBDok"}, {"\xEF\xBF\xBDok\n"}, {"\xEF\xBF\xBDok"}},
  };
  for (const auto& c : cases) {
    Output output{c.bytes, "", 0};
    EXPECT_EQ(output.text(), c.text) << c.name;
    EXPECT_EQ(output.lines(), c.lines) << c.name;
    EXPECT_EQ(output.nul_separated(), c.nul) << c.name;
    EXPECT_EQ(output.content_lines(), c.content) << c.name;
    EXPECT_EQ(output.stdout_, c.bytes) << c.name << ": readers never change the raw bytes";
  }
}

TEST(IndexWriters, KeysCompareByComponents) {
  using git::runner::index_writer_for;
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/r/repo", "/r/repo/", true},
      {"/r/repo", "/r//repo", true},
      {"/r/repo", "/r/./repo", true},
      {"/r/repo", "/r/repo/.", true},
      {"/r/repo", "//r/repo//", true},
      {"/r/repo", "/r/x/../repo", false},
      {"/r/repo", "/r/Repo", false},
      {"/r/repo", "r/repo", false},
      {"r/repo", "r/./repo/", true},
      {"./r", "r", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index_writer_for(c.a) == index_writer_for(c.b), c.same) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(index_writer_for("/r/repo"), index_writer_for("/r/repo")) << "an entry is kept";
}

TEST(RetrySchedule, WaitsDoubleToFourHundredAndStopBeforeTheDeadline) {
  using Clock = git::runner::RetrySchedule::Clock;
  const auto start = Clock::time_point{} + 1h;
  git::runner::RetrySchedule schedule(start);
  std::vector<long> waits;
  auto now = start;
  while (auto wait = schedule.next(now)) {
    waits.push_back(static_cast<long>(wait->count()));
    now += *wait + 1ms;  // each attempt takes a millisecond
  }
  EXPECT_EQ(waits, (std::vector<long>{40, 80, 160, 320, 400, 400, 400, 400, 400}));

  // No wait starts that would end at or after the deadline, counted from `start`.
  git::runner::RetrySchedule late(start);
  EXPECT_FALSE(late.next(start + 2960ms));
  git::runner::RetrySchedule just(start);
  EXPECT_EQ(just.next(start + 2959ms), 40ms);
}

// ---------------------------------------------------------------------------------------
// Real children

TEST(Spawn, BothPipesAreDrainedWhileWaiting) {
  fixture::TempDir dir;
  const GitRunner sh("sh");
  // Several MiB on each pipe, interleaved: either pipe alone would fill if not read.
  Strings args{"-c",
               "i=0; while [ $i -lt 4 ]; do head -c 1500000 /dev/zero | tr '\\0' e >&2; "
               "head -c 1500000 /dev/zero | tr '\\0' o; i=$((i+1)); done"};
  auto output = run_allowing_failure(sh, args, dir.path());
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->code, 0);
  EXPECT_EQ(output->stdout_.size(), 6000000u);
  EXPECT_EQ(output->stderr_.size(), 6000000u);
  EXPECT_EQ(output->stdout_.find_first_not_of('o'), std::string::npos);
}

TEST(Spawn, RawStdoutLossyTrimmedStderrAndExitCodes) {
  fixture::TempDir dir;
  const GitRunner sh("sh");
  Strings args{"-c", "printf '\\377raw\\n'; printf '  \\376err\\n\\n' >&2; exit 3"};
  auto output = run_allowing_failure(sh, args, dir.path());
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->stdout_, "\xFFraw\n");
  EXPECT_EQ(output->text(), "\xEF\xBF\xBDraw");
  EXPECT_EQ(output->stderr_, "\xEF\xBF\xBD" "err");
  EXPECT_EQ(output->code, 3);

  auto failed = run(sh, args, dir.path());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "\xEF\xBF\xBD" "err\n\ngit -c \"printf '\\377raw\\n'; printf '  \\376err\\n\\n' >&2; exit 3\"");

  Strings killed{"-c", "kill -9 $$"};
  auto signalled = run(sh, killed, dir.path());
  ASSERT_FALSE(signalled);
  EXPECT_EQ(signalled.error().display(), "git -c \"kill -9 $$\" exited -1");
  auto as_data = run_allowing_failure(sh, killed, dir.path());
  ASSERT_TRUE(as_data);
  EXPECT_EQ(as_data->code, -1);
}

TEST(Spawn, EnoughEndsTheChildAndKeepsWhatWasRead) {
  fixture::TempDir dir;
  const GitRunner sh("sh");
  // Without the stop this writes lines for ever.
  Strings args{"-c", "i=0; while :; do echo line $i; i=$((i+1)); done"};
  RunOptions options;
  options.enough = [](std::string_view out) { return std::count(out.begin(), out.end(), '\n') >= 1000; };
  auto output = run_allowing_failure(sh, args, dir.path(), std::move(options));
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_TRUE(output->stopped);
  EXPECT_EQ(output->code, -1);
  EXPECT_GE(std::count(output->stdout_.begin(), output->stdout_.end(), '\n'), 1000);
  EXPECT_TRUE(output->stdout_.starts_with("line 0\nline 1\n"));

  // A child that ignores the signal still ends: its next write finds the pipe closed.
  RunOptions stubborn;
  stubborn.enough = [](std::string_view out) { return out.size() >= 10; };
  auto ignored = run_allowing_failure(sh, {"-c", "trap '' TERM; while :; do echo more; done"}, dir.path(),
                                      std::move(stubborn));
  ASSERT_TRUE(ignored) << ignored.error().display();
  EXPECT_TRUE(ignored->stopped);

  RunOptions never;
  never.enough = [](std::string_view) { return false; };
  auto whole = run_allowing_failure(sh, {"-c", "echo a; exit 2"}, dir.path(), std::move(never));
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->stopped);
  EXPECT_EQ(whole->stdout_, "a\n");
  EXPECT_EQ(whole->code, 2);
}

TEST(Spawn, MissingFolderOrProgramIsASpawnError) {
  fixture::TempDir dir;
  const fs::path missing = dir.path() / "gone";
  auto no_folder = run(GitRunner(), {"status"}, missing);
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(std::holds_alternative<GitError::Spawn>(no_folder.error().value));
  EXPECT_EQ(no_folder.error().display(),
            "could not run git in " + missing.string() + ": No such file or directory (os error 2)");

  auto no_program = run_allowing_failure(GitRunner("velmor-no-such-program"), {"status"}, dir.path());
  ASSERT_FALSE(no_program);
  EXPECT_EQ(no_program.error().display(),
            "could not run git in " + dir.path().string() + ": No such file or directory (os error 2)");
}

TEST(Spawn, EnvironmentIsFixedAndStdinIsEmpty) {
  fixture::TempDir dir;
  ::setenv("GIT_DIR", "/elsewhere/.git", 1);
  ::setenv("GIT_INDEX_FILE", "/elsewhere/index", 1);
  ::setenv("GIT_EDITOR", "vi", 1);
  ::setenv("GIT_SEQUENCE_EDITOR", "vi", 1);
  ::setenv("GIT_TERMINAL_PROMPT", "1", 1);
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  ::setenv("VELMOR_KEPT", "yes", 1);
  RunOptions options;
  options.env = {{"GIT_LITERAL_PATHSPECS", "1"}, {"GIT_INDEX_FILE", "/chosen/index"}};
  Strings args{"-c", "env; echo stdin=$(cat)"};
  auto output = run(GitRunner("sh"), args, dir.path(), options);
  ::unsetenv("GIT_DIR");
  ::unsetenv("GIT_INDEX_FILE");
  ::unsetenv("GIT_EDITOR");
  ::unsetenv("GIT_SEQUENCE_EDITOR");
  ::unsetenv("GIT_TERMINAL_PROMPT");
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("VELMOR_KEPT");
  ASSERT_TRUE(output) << output.error().display();
  const auto lines = output->lines();
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  const auto names = [&](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  for (const char* line : {"GIT_TERMINAL_PROMPT=0", "GIT_HTTP_LOW_SPEED_LIMIT=1000", "GIT_HTTP_LOW_SPEED_TIME=30",
                           "GIT_OPTIONAL_LOCKS=0", "LC_ALL=C.UTF-8", "VELMOR_KEPT=yes", "GIT_LITERAL_PATHSPECS=1",
                           "GIT_INDEX_FILE=/chosen/index", "GIT_FLUSH=0", "stdin="}) {
    EXPECT_TRUE(has(line)) << line;
  }
  EXPECT_EQ(names("GIT_DIR="), 0);
  EXPECT_EQ(names("GIT_EDITOR="), 0);
  EXPECT_EQ(names("GIT_SEQUENCE_EDITOR="), 0);
  EXPECT_EQ(names("GIT_TERMINAL_PROMPT="), 1);
  EXPECT_EQ(names("GIT_INDEX_FILE="), 1);

  RunOptions input;
  input.input = std::string("fed\nin\0put", 10);
  Strings cat{"-c", "cat"};
  auto echoed = run(GitRunner("sh"), cat, dir.path(), input);
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->stdout_, std::string("fed\nin\0put", 10));

  // A run read as it comes has git write each record as it goes; a caller's own value stands.
  ::unsetenv("GIT_FLUSH");
  RunOptions read_as_it_comes;
  read_as_it_comes.enough = [](std::string_view) { return false; };
  Strings flush{"-c", "echo ${GIT_FLUSH-unset}"};
  auto streamed = run(GitRunner("sh"), flush, dir.path(), std::move(read_as_it_comes));
  ASSERT_TRUE(streamed);
  EXPECT_EQ(streamed->stdout_, "unset\n");
  RunOptions own;
  own.env = {{"GIT_FLUSH", "1"}};
  auto chosen = run(GitRunner("sh"), flush, dir.path(), own);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->stdout_, "1\n");
}

// The C library's heap trimming made every object git writes fault its pages in again; the
// threshold is added to what the user set, and the user's own threshold is kept.
TEST(Spawn, GitKeepsFreedHeapUnlessTheUserSaysOtherwise) {
  const char* before = std::getenv("GLIBC_TUNABLES");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  const struct {
    const char* user;
    const char* child;
  } cases[] = {
      {nullptr, "GLIBC_TUNABLES=glibc.malloc.trim_threshold=33554432"},
      {"glibc.malloc.arena_max=1", "GLIBC_TUNABLES=glibc.malloc.arena_max=1:glibc.malloc.trim_threshold=33554432"},
      {"glibc.malloc.trim_threshold=4096", "GLIBC_TUNABLES=glibc.malloc.trim_threshold=4096"},
  };
  for (const auto& c : cases) {
    if (c.user) ::setenv("GLIBC_TUNABLES", c.user, 1);
    else ::unsetenv("GLIBC_TUNABLES");
    const auto env = git::runner::child_environment({});
    EXPECT_EQ(std::count_if(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("GLIBC_TUNABLES="); }), 1);
    EXPECT_NE(std::find(env.begin(), env.end(), c.child), env.end()) << (c.user ? c.user : "unset");
  }
  if (saved) ::setenv("GLIBC_TUNABLES", saved->c_str(), 1);
  else ::unsetenv("GLIBC_TUNABLES");
}

TEST(Spawn, ChildStartsWithoutInheritedDescriptorsOrIgnoredSignals) {
  fixture::TempDir dir;
  // A descriptor the application opened without close-on-exec, and an ignored SIGPIPE, as
  // a toolkit might leave them.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  Strings args{"-c", "if [ -e /proc/self/fd/" + std::to_string(leaked) +
                         " ]; then echo leaked; fi; grep SigIgn /proc/self/status"};
  auto output = run(GitRunner("sh"), args, dir.path());
  ::sigaction(SIGPIPE, &previous, nullptr);
  ::close(leaked);
  ASSERT_TRUE(output) << output.error().display();
  const std::string text = output->text();
  ASSERT_TRUE(text.starts_with("SigIgn:\t")) << text;
  // Only the standard signals count: glibc itself leaves its two internal real-time
  // signals ignored in every posix_spawn child.
  const unsigned long long ignored = std::stoull(text.substr(8), nullptr, 16);
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << text;
}

TEST(Spawn, ManyConcurrentRunsLeaveNoDescriptorBehind) {
  fixture::TempDir dir;
  const auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  // Warm up the runtime first: its own descriptors (epoll, eventfd) are made once.
  ASSERT_TRUE(run(GitRunner("true"), {}, dir.path()));
  const auto before = open_descriptors();
  std::vector<runtime::Task<git::Result<Output>>> runs;
  const GitRunner sh("sh");
  for (int i = 0; i < 24; ++i) {
    runs.push_back(sh.run_allowing_failure({"-c", "echo " + std::to_string(i) + "; exit " + std::to_string(i % 3)},
                                           dir.path()));
  }
  runs.push_back(GitRunner("velmor-no-such-program").run_allowing_failure({}, dir.path()));
  auto results = runtime::block_on(runtime::all(std::move(runs), 8));
  for (int i = 0; i < 24; ++i) {
    ASSERT_TRUE(results[i]) << i;
    EXPECT_EQ(results[i]->text(), std::to_string(i));
    EXPECT_EQ(results[i]->code, i % 3);
  }
  EXPECT_FALSE(results.back());
  EXPECT_EQ(open_descriptors(), before);
}

// ---------------------------------------------------------------------------------------
// The index.lock retry, with a stand-in that fails a given number of times

struct LockStandIn {
  fixture::TempDir dir;
  fs::path log = dir.path() / "attempts";
  fs::path program;

  // Fails with `message` (and exit `code`) on the first `fails` attempts, then succeeds.
  // Bash builtins only, so an attempt stays cheap on a busy machine; logs each attempt's
  // start in milliseconds.
  LockStandIn(int fails, const std::string& message, int code = 128) {
    fixture::write_file(dir.path() / "message", message);
    program = dir.path() / "stand-in";
    fixture::write_file(program,
                        "#!/bin/bash\n"
                        "now=${EPOCHREALTIME/./}\n"
                        "echo \"${now:0:-3}\" >> '" + log.string() + "'\n"
                        "mapfile -t seen < '" + log.string() + "'\n"
                        "if [ ${#seen[@]} -le " + std::to_string(fails) + " ]; then\n"
                        "  mapfile message < '" + (dir.path() / "message").string() + "'\n"
                        "  printf '%s' \"${message[@]}\" >&2\n"
                        "  exit " + std::to_string(code) + "\n"
                        "fi\n"
                        "echo ok\n");
    ::chmod(program.c_str(), 0755);
  }
  std::vector<long long> attempts() const { return read_numbers(log); }
};

TEST(IndexLockRetry, RepeatsWithGrowingWaitsUntilItSucceeds) {
  LockStandIn stand_in(4, lock_message);
  // Five starts of the stand-in fit in the usual 3 s only on a machine that is not loaded.
  RunOptions patient;
  patient.lock_patience = std::chrono::minutes(1);
  auto output = run(GitRunner(stand_in.program.string()), {"commit", "-m", "x"}, stand_in.dir.path(), std::move(patient));
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->text(), "ok");
  EXPECT_EQ(output->stderr_, "") << "the failed attempts' output is discarded";
  const auto times = stand_in.attempts();
  ASSERT_EQ(times.size(), 5u);
  const long long waits[] = {40, 80, 160, 320};
  for (std::size_t i = 0; i < 4; ++i) {
    const long long gap = times[i + 1] - times[i];
    // Exact waits are the schedule's test; here only that they were waited for (a slow
    // machine makes the gaps longer, never shorter).
    EXPECT_GE(gap, waits[i]) << "wait " << i;
  }
}

TEST(IndexLockRetry, OnlyLockContentionIsRepeated) {
  struct Case {
    const char* name;
    std::string message;
    int code;
  };
  const Case cases[] = {
      {"exit 0 with the message", lock_message, 0},
      {"index.lock alone", "fatal: Unable to create '/r/.git/index.lock': Permission denied", 128},
      {"another process alone", "Another git process seems to be running", 128},
      {"other failure", "fatal: not a git repository", 128},
  };
  for (const auto& c : cases) {
    LockStandIn stand_in(1, c.message, c.code);
    auto output = run_allowing_failure(GitRunner(stand_in.program.string()), {"status"}, stand_in.dir.path());
    ASSERT_TRUE(output) << c.name;
    EXPECT_EQ(output->code, c.code) << c.name;
    EXPECT_EQ(stand_in.attempts().size(), 1u) << c.name;
  }
}

TEST(IndexLockRetry, GivesUpThreeSecondsAfterTheFolderLockWasObtained) {
  LockStandIn stand_in(1000, lock_message);
  const GitRunner runner(stand_in.program.string());
  const fs::path folder = stand_in.dir.path();
  // Another writer holds the folder for a second first; that time must not count.
  auto holder = runtime::block_on(git::runner::index_writer_for(folder)->lock());
  std::atomic<bool> finished{false};
  git::Result<Output> result = std::unexpected(GitError::message("not run"));
  runtime::spawn([](GitRunner r, fs::path dir, git::Result<Output>& out, std::atomic<bool>& done) -> runtime::Task<void> {
    Strings args{"add", "--", "file"};
    out = co_await r.run(std::move(args), dir);
    done = true;
  }(runner, folder, result, finished));
  wait_until([&] { return git::runner::index_writer_for(folder)->waiting() == 1; });
  std::this_thread::sleep_for(1s);
  const long long released = wall_ms();
  holder = runtime::FifoMutex::Guard();
  wait_until([&] { return finished.load(); }, 60s);
  const long long ended = wall_ms();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), std::string(git::runner::describe_failure(
                                          {{"add", "--", "file"}, lock_message, "", 128})));
  const auto times = stand_in.attempts();
  ASSERT_GE(times.size(), 2u);
  EXPECT_GE(times.front(), released - 5) << "no attempt before the folder lock";
  // The schedule (tested above) waits up to 400 ms, and only while the wait ends before the
  // deadline: the last attempt ended 2.6 s or more after the folder lock was obtained. A
  // deadline counted from the call would have stopped about a second sooner. A loaded machine
  // only makes it later.
  EXPECT_GE(ended - released, 2600);
  // No attempt is started at or after the deadline (3 s); the rest of the bound is a loaded
  // machine's time to start the last one.
  EXPECT_LT(times.back() - released, 6000);
  for (std::size_t i = 4; i + 1 < times.size(); ++i) EXPECT_GE(times[i + 1] - times[i], 400);
}

// ---------------------------------------------------------------------------------------
// The folder lock

TEST(IndexWriters, WritersInOneFolderRunInOrderWhileOthersProceed) {
  fixture::TempDir dir;
  const fs::path folder = dir.path() / "repo";
  const fs::path other = dir.path() / "other";
  fs::create_directories(folder);
  fs::create_directories(other);
  const fs::path log = dir.path() / "log";
  const fs::path program = write_script(dir.path(), "stand-in",
                                        "echo \"start $2\" >> '" + log.string() + "'\n"
                                        "sleep 0.05\n"
                                        "echo \"end $2\" >> '" + log.string() + "'\n");
  const GitRunner runner(program.string());
  auto mutex = git::runner::index_writer_for(folder);
  auto holder = runtime::block_on(mutex->lock());

  std::atomic<int> writers_done{0};
  auto writer = [](GitRunner r, fs::path dir, std::string name, std::atomic<int>& done) -> runtime::Task<void> {
    Strings args{"add", name};
    auto out = co_await r.run(std::move(args), dir);
    EXPECT_TRUE(out);
    ++done;
  };
  const Strings names{"first", "second", "third", "fourth"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    runtime::spawn(writer(runner, folder, names[i], writers_done));
    wait_until([&] { return mutex->waiting() == i + 1; });
  }
  // A reader in the same folder and a writer in another folder do not wait.
  EXPECT_TRUE(run(runner, {"status", "reader"}, folder));
  EXPECT_TRUE(run(runner, {"commit", "elsewhere"}, other));
  EXPECT_EQ(writers_done.load(), 0);
  holder = runtime::FifoMutex::Guard();
  wait_until([&] { return writers_done.load() == 4; }, 10s);

  EXPECT_EQ(fixture::read_file(log),
            "start reader\nend reader\nstart elsewhere\nend elsewhere\n"
            "start first\nend first\nstart second\nend second\n"
            "start third\nend third\nstart fourth\nend fourth\n");
}

TEST(IndexWriters, AnAbandonedRunReleasesTheFolderAndItsChildIsReaped) {
  fixture::TempDir dir;
  const fs::path pid_file = dir.path() / "pid";
  const fs::path done_file = dir.path() / "done";
  const fs::path program = write_script(dir.path(), "stand-in",
                                        "echo $$ > '" + pid_file.string() + "'\n"
                                        "sleep 1.5\n"
                                        "head -c 300000 /dev/zero\n"
                                        "echo finished > '" + done_file.string() + "'\n");
  const GitRunner runner(program.string());
  const fs::path folder = dir.path();
  auto abandoned = [](GitRunner r, fs::path dir) -> runtime::Task<void> {
    Strings args{"commit", "-m", "slow"};
    co_await r.run(std::move(args), dir);
    ADD_FAILURE() << "the run should have been abandoned";
  };
  EXPECT_FALSE(runtime::block_on(runtime::run_for(abandoned(runner, folder), 150ms)));

  auto mutex = git::runner::index_writer_for(folder);
  EXPECT_FALSE(mutex->is_locked()) << "the folder lock is released with the abandoned caller";
  auto take = [](std::shared_ptr<runtime::FifoMutex> m) -> runtime::Task<void> { auto guard = co_await m->lock(); };
  EXPECT_TRUE(runtime::block_on(runtime::run_for(take(mutex), 500ms)));
  EXPECT_FALSE(fs::exists(done_file)) << "the child is still running, not killed";

  wait_until([&] { return fs::exists(done_file); }, 5s);
  const std::string pid = fixture::read_file(pid_file);
  ASSERT_FALSE(pid.empty());
  const fs::path proc = fs::path("/proc") / pid.substr(0, pid.find('\n'));
  // Once drained and reaped, the child leaves no zombie behind.
  wait_until([&] { return !fs::exists(proc); }, 5s);
}

// ---------------------------------------------------------------------------------------
// Time limits

TEST(TimeLimit, AGitRunEndedAtItsLimitLeavesNoIndexLock) {
  fixture::Repo repo;
  repo.commit_file("a.txt", "a\n");
  repo.write("a.txt", "changed\n");
  // `commit -a` holds index.lock while its pre-commit hook runs: the hook never ends.
  const fs::path pid_file = repo.parent() / "hook-pid";
  const fs::path hook = write_script(repo.root() / ".git/hooks", "pre-commit",
                                     "echo $$ > '" + pid_file.string() + "'\nexec sleep 60\n");
  RunOptions options;
  options.time_limit = 1s;
  auto result = run(GitRunner(), {"commit", "-a", "-m", "never"}, repo.root(), std::move(options));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "git commit -a -m never timed out after 1 s");
  EXPECT_FALSE(fs::exists(repo.root() / ".git/index.lock"));
  const std::string pid = fixture::trimmed(fixture::read_file(pid_file));
  wait_until([&] { return !fs::exists(fs::path("/proc") / pid); }, 5s);
  // The next index write goes through.
  repo.git("add a.txt");
}

// A FIFO where git reads one of the repository's files holds git in its open() for ever:
// a run without a limit of its own still ends at the limit every run has.
TEST(TimeLimit, EveryRunHasOneAndAFifoInTheRepositoryEndsThere) {
  fixture::Repo repo;
  repo.commit_file("a.txt", "a\n");
  const fs::path head = repo.root() / ".git/HEAD";
  fs::remove(head);
  ASSERT_EQ(::mkfifo(head.c_str(), 0600), 0);
  git::runner::set_local_limit(1s);
  // A hang guard, should the limit be missing: the test then fails instead of waiting.
  auto answer = std::async(std::launch::async, [&] { return run(GitRunner(), {"rev-parse", "HEAD"}, repo.root()); });
  const bool ended = answer.wait_for(60s) == std::future_status::ready;
  git::runner::set_local_limit(git::runner::kLocalLimit);
  if (!ended) {
    // Opening the FIFO for writing lets the stuck git go on.
    files::ScopedFd(::open(head.c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "the run has no time limit";
  }
  auto result = answer.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "git rev-parse HEAD timed out after 1 s");
}

TEST(Spawn, AChildThatFloodsItsErrorOutputIsStoppedNotHeld) {
  fixture::TempDir dir;
  const fs::path program = write_script(dir.path(), "stand-in", "exec yes 'an error without end' >&2\n");
  auto result = run(GitRunner(program.string()), {"status", "--short"}, dir.path());
  ASSERT_FALSE(result);
  // Shown by the program's own name, as a gh or glab run is.
  EXPECT_EQ(result.error().display(), "stand-in status --short printed more than 64 MiB");
}

// Children that end just as their limit passes, some ending themselves, some ended: every
// run returns. A wait for the end raced against the limit's timer could lose the end and
// wait for ever, about once in a thousand such runs.
TEST(TimeLimit, ARunEndingAsItsLimitPassesAlwaysReturns) {
  fixture::TempDir dir;
  constexpr int kRounds = 60;
  constexpr int kLanes = 16;
  std::atomic<int> returned{0};
  std::atomic<bool> finished{false};
  // A lost end hangs block_on; the watchdog turns that into a failure that says so.
  std::thread watchdog([&] {
    const auto bound = std::chrono::steady_clock::now() + 10min;
    while (!finished && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(100ms);
    if (!finished) {
      std::fprintf(stderr, "a run never returned: %d of %d did\n", returned.load(), kRounds * kLanes);
      std::abort();
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    std::vector<runtime::Task<void>> lanes;
    for (int lane = 0; lane < kLanes; ++lane) {
      lanes.push_back([](fs::path folder, int k, std::atomic<int>* count) -> runtime::Task<void> {
        git::process::LaunchOptions launch;
        launch.program = "sh";
        // Odd lanes print without end and are stopped by `enough` or the limit, whichever
        // comes first; even ones sleep about as long as their limit.
        launch.args = {"-c", k % 2 ? "exec yes" : "exec sleep 0.0" + std::to_string(k % 10)};
        launch.dir = std::move(folder);
        launch.env = git::runner::child_environment({});
        launch.time_limit = std::chrono::milliseconds(5 + (k % 16) * 3);
        launch.grace = 300ms;
        launch.enough = [](std::string_view out) { return out.size() > (std::size_t{1} << 20); };
        auto exit = co_await git::process::run(std::move(launch));
        if (exit) ++*count;
      }(dir.path(), round + lane, &returned));
    }
    runtime::block_on_void(runtime::run_all(std::move(lanes), kLanes));
  }
  finished = true;
  watchdog.join();
  EXPECT_EQ(returned.load(), kRounds * kLanes);
}

TEST(TimeLimit, AGroupThatIgnoresTheGentleEndIsKilledAfterTheGrace) {
  fixture::TempDir dir;
  const fs::path pid_file = dir.path() / "pid";
  git::process::LaunchOptions launch;
  launch.program = "sh";
  launch.args = {"-c", "trap '' TERM; echo $$ > '" + pid_file.string() + "'; sleep 60 & wait"};
  launch.dir = dir.path();
  launch.env = git::runner::child_environment({});
  launch.time_limit = 300ms;
  launch.grace = 300ms;
  auto exit = runtime::block_on(git::process::run(std::move(launch)));
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->timed_out);
  EXPECT_EQ(exit->code, -1);
  const std::string pid = fixture::trimmed(fixture::read_file(pid_file));
  EXPECT_FALSE(fs::exists(fs::path("/proc") / pid));
}

}  // namespace
