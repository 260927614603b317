// The dispatcher end to end: matching, when bodies run, answering once, and the commands
// this component answers itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>

#include "commands/builtin.hpp"
#include "commands/catalogue.hpp"
#include "commands/defaults.hpp"
#include "git/runner.hpp"
#include "support/test_host.hpp"
#include "base/text.hpp"

namespace {

using commands::Answer;
using commands::Call;
using commands::Json;

// What test bodies saw; bodies are plain functions, so they report through globals.
std::atomic<int> runs{0};
// Atomic because the test sets it on its own thread while `held_async` polls it from the runtime.
std::atomic<bool> release{false};

// Answers with the arguments it was given, so a test can read from the answer what decoding passed
// to the body.
Answer echo_sync(Call& c) {
  ++runs;
  return c.args;
}

// The call is taken by value and so lives in the coroutine's frame. A reference could outlive the
// request, because `dispatch` returns without waiting for the task.
runtime::Task<Answer> echo_async(Call c) {
  ++runs;
  co_return c.args;
}

// Waits on the runtime until the test lets it go.
runtime::Task<Answer> held_async(Call c) {
  while (!release.load()) co_await runtime::sleep_for(std::chrono::milliseconds(2));
  co_return Json("held");
}

Answer throws_sync(Call&) { throw std::runtime_error("boom"); }

// Sleeping first makes the exception come after a suspension, out of a resumed task, and not from
// the call that created it.
runtime::Task<Answer> throws_async(Call) {
  co_await runtime::sleep_for(std::chrono::milliseconds(1));
  throw std::runtime_error("bang");
}

// Null is a successful answer here, unlike the `std::unexpected` that the next body returns.
Answer answers_nothing(Call&) { return Json(nullptr); }

Answer git_failure(Call&) { return std::unexpected(commands::failed(git::GitError::message("no such remote"))); }

// The literal is split because a hex escape takes as many hex digits as follow it, and `b` is one.
// The byte 0xFF cannot occur in valid UTF-8.
Answer invalid_utf8(Call&) { return Json(std::string("a\xff" "b")); }

// Text the JSON library would never write itself (an escaped é, odd spacing), so an answer
// that was decoded and encoded again would show.
const char* const written_text = R"({"z":1, "a":["caf\u00e9","\t"]})";

runtime::Task<commands::EncodedAnswer> encoded_text(Call) { co_return commands::EncodedJson{written_text}; }

// Fails with a plain text, not with JSON; the dispatcher has to do the quoting for an encoded
// body's error.
runtime::Task<commands::EncodedAnswer> encoded_failure(Call) { co_return std::unexpected(std::string("no view")); }

runtime::Task<commands::EncodedAnswer> encoded_throws(Call) {
  co_await runtime::sleep_for(std::chrono::milliseconds(1));
  throw std::runtime_error("crash");
}

class Dispatcher : public ::testing::Test {
 protected:
  // The host and the registry are new for each test, but the globals are not, so they are reset
  // here. Tests then add bodies on top of the built-in ones, which works only for names
  // `register_commands` leaves free, since a second body for a name ends the program.
  void SetUp() override {
    runs = 0;
    release = false;
    commands::register_commands(registry);
  }
  testhost::Host host;
  commands::Registry registry;
};

TEST_F(Dispatcher, MatchesExactNamesOnly) {
  registry.add("stage", echo_async);
  const std::string long_name(42, 'a');
  for (std::string name : {std::string("Stage"), std::string("stage "), std::string("stag"), std::string(""),
                           std::string("abc"), long_name, std::string("plugin:stage")}) {
    // A channel of its own for each name keeps the answer count of one request apart from the
    // others.
    auto channel = std::make_shared<testhost::Channel>();
    commands::Request request{.name = name, .args = Json{{"root", "/r"}, {"paths", Json::array()}},
                              .reply = testhost::reply_to(channel)};
    // The request is passed as an rvalue, yet an unknown name must not be moved from: the lines
    // below still use its name and its reply.
    EXPECT_FALSE(commands::dispatch(registry, host, std::move(request))) << name;
    EXPECT_EQ(channel->answers, 0) << name;
    // Left untouched, so the host can answer it itself.
    EXPECT_EQ(request.name, name);
    // Plays the host's part. Without an answer here the reply would send an error of its own when
    // the request is destroyed.
    request.reply.error(commands::not_found_text(name));
    EXPECT_EQ(channel->value, "Command " + name + " not found");
  }
  EXPECT_EQ(runs, 0);
  // The same registry and arguments with the exact name do run the body, so the refusals above
  // were down to the names.
  auto handled = testhost::call(registry, host, "stage", Json{{"root", "/r"}, {"paths", Json::array()}});
  EXPECT_TRUE(handled.handled);
  EXPECT_TRUE(handled.ok);
  EXPECT_EQ(runs, 1);
}

TEST_F(Dispatcher, SynchronousCommandAnswersBeforeReturning) {
  registry.add("open_in_editor", echo_sync);
  auto channel = std::make_shared<testhost::Channel>();
  commands::Request request{.name = "open_in_editor",
                            .args = Json{{"preferred", "vim"}, {"path", "a.txt"}, {"root", "/r"}, {"x", 1}},
                            .reply = testhost::reply_to(channel)};
  ASSERT_TRUE(commands::dispatch(registry, host, std::move(request)));
  // Checked without any wait: the answer has to be there by the time `dispatch` returns.
  ASSERT_EQ(channel->answers, 1);
  // The reply was called on the caller's own thread. The asynchronous refusal in the next test
  // arrives on a different one.
  EXPECT_EQ(channel->thread, std::this_thread::get_id());
  EXPECT_TRUE(channel->ok);
  // Comparing the text shows the order as well. The keys were sent as preferred, path, root, and
  // the body receives them in the command's declared order, with the unknown `x` gone.
  EXPECT_EQ(channel->value.dump(), R"({"root":"/r","path":"a.txt","preferred":"vim"})");
}

TEST_F(Dispatcher, BadArgumentsStopTheBody) {
  registry.add("open_in_editor", echo_sync);
  registry.add("stage", echo_async);

  // The next calls supply one more argument each time, and the error moves from `root` to `path`
  // to `preferred`: decoding reports the first missing key in declared order.
  auto first = testhost::call(registry, host, "open_in_editor", Json::object());
  EXPECT_FALSE(first.ok);
  EXPECT_NE(first.value.get<std::string>().find("`root`"), std::string::npos);
  auto second = testhost::call(registry, host, "open_in_editor", Json{{"root", "/r"}});
  EXPECT_NE(second.value.get<std::string>().find("`path`"), std::string::npos);
  auto third = testhost::call(registry, host, "open_in_editor", Json{{"root", "/r"}, {"path", "p"}});
  EXPECT_NE(third.value.get<std::string>().find("`preferred`"), std::string::npos);
  // The values are complete and in the right order, but the arguments as a whole cannot be given
  // by position the way a single record can.
  auto non_object = testhost::call(registry, host, "open_in_editor", Json::array({"/r", "p", "vim"}));
  EXPECT_NE(non_object.value.get<std::string>().find("`root`"), std::string::npos);

  // An asynchronous command is reported handled at once and refuses from its task.
  auto channel = std::make_shared<testhost::Channel>();
  commands::Request request{.name = "stage", .args = Json{{"root", "/r"}, {"paths", "a"}},
                            .reply = testhost::reply_to(channel)};
  // True means that the command was recognised, not that its arguments were good; the refusal of
  // `paths` comes later through the channel.
  ASSERT_TRUE(commands::dispatch(registry, host, std::move(request)));
  ASSERT_TRUE(channel->wait());
  EXPECT_FALSE(channel->ok);
  EXPECT_NE(channel->thread, std::this_thread::get_id());
  EXPECT_NE(channel->value.get<std::string>().find("`paths`"), std::string::npos);
  // Covers both commands at once, since the two bodies count in the same global.
  EXPECT_EQ(runs, 0);
}

TEST_F(Dispatcher, FoldersMustBeAbsolute) {
  // Relative ones would be taken from wherever the program started.
  const std::pair<const char*, Json> calls[] = {
      {"create_repository", {{"parent", "made-here"}, {"name", "x"}, {"initialBranch", "main"}}},
      {"clone_repository", {{"url", "https://example.com/r.git"}, {"parent", "."}, {"name", "x"}}},
      {"repositories_in", {{"folder", "projects"}}},
      {"stage", {{"root", "repo"}, {"paths", Json::array()}}},
      {"stage", {{"root", ""}, {"paths", Json::array()}}},
  };
  for (const auto& [name, args] : calls) {
    // The folder goes by the name `parent`, `folder` or `root` depending on the command. An empty
    // `root` counts as relative too.
    auto decoded = commands::decode_arguments(name, args);
    ASSERT_FALSE(decoded) << name;
    EXPECT_NE(decoded.error().find("is not an absolute path"), std::string::npos) << decoded.error();
  }
  // The same empty `paths` with an absolute root decodes, so the refusals of `stage` above came
  // from its folder.
  EXPECT_TRUE(commands::decode_arguments("stage", {{"root", "/r"}, {"paths", Json::array()}}));
}

// A valid value of a catalogue type, and the same value once for each text inside it with
// a NUL put in that text (map keys are texts too).
Json sample_of(std::string_view type) {
  // Cuts the two characters of the `[]` suffix, so `string[]` is sampled as a list holding one
  // `string`.
  if (type.ends_with("[]")) return Json::array({sample_of(type.substr(0, type.size() - 2))});
  // The five characters dropped are `map<` and the closing bracket: `map<string>` is 11 long, and
  // 6 characters from offset 4 give `string`.
  if (type.starts_with("map<")) return Json{{"k", sample_of(type.substr(4, type.size() - 5))}};
  // Starts with a slash so that it also passes for arguments that must be an absolute folder.
  if (type == "string") return "/v";
  if (type == "boolean") return false;
  if (type == "u32" || type == "u64") return 0;
  if (const auto* e = commands::catalogue::enumeration(type)) return std::string(e->variants.front());
  Json out = Json::object();
  // Whatever reaches this line has to be a record, so a new kind of catalogue type needs its own
  // branch above. Nested types are sampled by the same function.
  for (const auto& field : commands::catalogue::record(type)->fields) out[std::string(field.key)] = sample_of(field.type);
  return out;
}

// Follows the same branches as `sample_of`, but returns a list, which stays empty for a type
// without free text such as `u32` or `boolean`.
std::vector<Json> with_nul(std::string_view type) {
  // The length of 4 counts the slash, the `v`, the NUL and the `z`. Built without it, the string
  // would stop at `/v` and be a valid value.
  const std::string nul_text("/v\0z", 4);
  std::vector<Json> out;
  if (type.ends_with("[]")) {
    const std::string_view inner_type = type.substr(0, type.size() - 2);
    // A valid element goes first, so a check that looked at the first element alone would be
    // caught.
    for (auto& inner : with_nul(inner_type)) out.push_back(Json::array({sample_of(inner_type), inner}));
  } else if (type.starts_with("map<")) {
    const std::string_view inner_type = type.substr(4, type.size() - 5);
    for (auto& inner : with_nul(inner_type)) out.push_back(Json{{"k", inner}});
    // The key is tried as well, with a valid value under it, so a map yields a case even when its
    // values hold no free text.
    out.push_back(Json{{nul_text, sample_of(inner_type)}});
  } else if (type == "string") {
    out.push_back(nul_text);
  } else if (const auto* r = commands::catalogue::record(type)) {
    for (const auto& field : r->fields) {
      for (auto& inner : with_nul(field.type)) {
        // Starts from a complete valid record and spoils one field, so neither a missing field nor
        // a second bad text can be what gets refused.
        Json value = sample_of(type);
        value[std::string(field.key)] = inner;
        out.push_back(std::move(value));
      }
    }
  }
  return out;
}

// Git and the system read a text up to its first NUL: "feat\0-not-this" deleted feat. Every
// text of every command is refused before a body runs.
TEST_F(Dispatcher, TextsHoldingNulAreRefusedForEveryCommand) {
  std::size_t refused = 0;
  for (const auto& command : commands::catalogue::all()) {
    Json args = Json::object();
    for (const auto& argument : command.args) args[std::string(argument.key)] = sample_of(argument.type);
    // The baseline: the untouched samples must decode, otherwise the refusals below could have
    // some other cause.
    ASSERT_TRUE(commands::decode_arguments(command.name, args)) << command.name;
    for (const auto& argument : command.args) {
      for (const Json& value : with_nul(argument.type)) {
        // A fresh copy for each value keeps one spoiled argument from carrying over into the next
        // case.
        Json changed = args;
        changed[std::string(argument.key)] = value;
        auto decoded = commands::decode_arguments(command.name, changed);
        ASSERT_FALSE(decoded) << command.name << " " << value.dump();
        EXPECT_NE(decoded.error().find("contains a NUL character"), std::string::npos) << decoded.error();
        // The error names the argument, even when the NUL sits deeper, in a list element, a map
        // key or a record's field.
        EXPECT_NE(decoded.error().find("`" + std::string(argument.key) + "`"), std::string::npos) << decoded.error();
        ++refused;
      }
    }
  }
  // Keeps the test from passing on nothing: if the helper stopped producing values, the loops
  // would run without checking anything.
  EXPECT_GT(refused, 200u);

  registry.add("delete_branches", echo_async);
  // The same rule through the dispatcher with a complete message. The length of 14 is 4 for
  // `feat`, 1 for the NUL and 9 for the rest, and the NUL comes back escaped, so the error can be
  // shown in full.
  auto answer = testhost::call(registry, host, "delete_branches",
                               Json{{"root", "/r"},
                                    {"branches", Json::array({std::string("feat\0-not-this", 14)})},
                                    {"force", Json::array()}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "invalid args `branches` for command `delete_branches`: string \"feat\\u0000-not-this\" "
                          "contains a NUL character");
  EXPECT_EQ(runs, 0);
}

TEST_F(Dispatcher, OptionalNullAndAbsentGiveTheSameCall) {
  registry.add("commit_history", echo_async);
  auto absent = testhost::call(registry, host, "commit_history", Json{{"root", "/r"}, {"limit", 5}, {"skip", 0}});
  auto null = testhost::call(registry, host, "commit_history", Json{{"root", "/r"}, {"revision", nullptr}, {"limit", 5}, {"skip", 0}});
  ASSERT_TRUE(absent.ok);
  // The body echoes its arguments, so equal answers mean that it could not tell the two calls
  // apart.
  EXPECT_EQ(absent.value, null.value);
  EXPECT_EQ(runs, 2);
}

TEST_F(Dispatcher, CommandWithoutBodyIsNotBuiltYetAfterDecoding) {
  // Nothing in this test program registers `ignore_path` or `stage`.
  auto sync = testhost::call(registry, host, "ignore_path", Json{{"root", "/r"}, {"pattern", "*.o"}});
  EXPECT_TRUE(sync.handled);
  // The catalogue knows the name, so the request counts as handled and gets an answer of its own,
  // not the text for an unknown command.
  EXPECT_EQ(sync.value, "ignore_path is not built yet");
  // Decoding comes first even without a body: the caller hears about the missing `pattern` and not
  // about the missing body.
  auto bad = testhost::call(registry, host, "ignore_path", Json{{"root", "/r"}});
  EXPECT_NE(bad.value.get<std::string>().find("`pattern`"), std::string::npos);
  auto async = testhost::call(registry, host, "stage", Json{{"root", "/r"}, {"paths", Json::array()}});
  EXPECT_FALSE(async.ok);
  EXPECT_EQ(async.value, "stage is not built yet");
  // A fresh registry shows what `register_commands` contributes by itself, apart from anything a
  // test adds to the fixture's.
  commands::Registry builtin;
  commands::register_commands(builtin);
  EXPECT_FALSE(builtin.find("stage"));
  EXPECT_TRUE(builtin.find("git_version"));
}

TEST_F(Dispatcher, NeverWaitsForAnAsynchronousCommand) {
  registry.add("fetch", held_async);
  registry.add("pull", echo_async);
  auto slow = std::make_shared<testhost::Channel>();
  auto fast = std::make_shared<testhost::Channel>();
  // Started first and unable to finish until `release` is set, so `fast` can only answer if
  // neither `dispatch` nor the runtime waits for it.
  ASSERT_TRUE(commands::dispatch(registry, host, {.name = "fetch", .args = Json{{"root", "/r"}}, .reply = testhost::reply_to(slow)}));
  ASSERT_TRUE(commands::dispatch(registry, host, {.name = "pull", .args = Json{{"root", "/r"}}, .reply = testhost::reply_to(fast)}));
  // The second request answers while the first is still running: no order between them.
  ASSERT_TRUE(fast->wait());
  EXPECT_EQ(slow->answers, 0);
  // Has to come before the wait below, because the held body keeps polling until it sees this.
  release = true;
  ASSERT_TRUE(slow->wait());
  EXPECT_EQ(slow->value, "held");
}

TEST_F(Dispatcher, ThrowingBodyStillAnswersOnce) {
  registry.add("open_in_browser", throws_sync);
  registry.add("fetch", throws_async);
  // Covers both routes: `open_in_browser` throws from a synchronous body and `fetch` from a
  // resumed task. The last item is the exception's text, expected in the error beside the
  // command's name.
  for (auto [name, args, word] : {std::tuple{"open_in_browser", Json{{"url", "https://x"}}, "boom"},
                                  std::tuple{"fetch", Json{{"root", "/r"}}, "bang"}}) {
    auto channel = std::make_shared<testhost::Channel>();
    ASSERT_TRUE(commands::dispatch(registry, host, {.name = name, .args = args, .reply = testhost::reply_to(channel)}));
    ASSERT_TRUE(channel->wait()) << name;
    // Once the request is over, its reply (which holds the channel) is gone: no answer can
    // follow the one counted.
    for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         channel.use_count() > 1 && std::chrono::steady_clock::now() < give_up;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A count of one means that this test holds the last reference. Should the loop above have
    // given up after its 20 seconds, this check reports it.
    EXPECT_EQ(channel.use_count(), 1) << name << ": the request never ended";
    std::lock_guard lock(channel->mutex);
    EXPECT_EQ(channel->answers, 1) << name;
    EXPECT_FALSE(channel->ok);
    EXPECT_NE(channel->value.get<std::string>().find(name), std::string::npos);
    EXPECT_NE(channel->value.get<std::string>().find(word), std::string::npos);
  }
}

TEST_F(Dispatcher, AnswersAreEncodedAsGiven) {
  registry.add("reveal_in_file_manager", answers_nothing);
  registry.add("open_in_browser", git_failure);
  registry.add("folder_name_for_url", invalid_utf8);
  auto null = testhost::call(registry, host, "reveal_in_file_manager", Json{{"root", "/r"}, {"path", "p"}});
  EXPECT_TRUE(null.ok);
  EXPECT_TRUE(null.value.is_null());
  // An error's display text, with nothing added.
  auto error = testhost::call(registry, host, "open_in_browser", Json{{"url", "u"}});
  EXPECT_FALSE(error.ok);
  // Built from the same `GitError` that the body used, so any prefix such as the command's name
  // would make the two differ.
  EXPECT_EQ(error.value, git::GitError::message("no such remote").display());
  auto replaced = testhost::call(registry, host, "folder_name_for_url", Json{{"url", "u"}});
  EXPECT_TRUE(replaced.ok);
  // The three bytes are U+FFFD, the replacement character, standing where 0xFF was; the letters on
  // either side survive and the call still succeeds.
  EXPECT_EQ(replaced.value, "a\xEF\xBF\xBD" "b");
}

TEST_F(Dispatcher, EncodedAnswersAreSentAsWritten) {
  registry.add("fetch", encoded_text);
  registry.add("stage", encoded_failure);
  registry.add("merge_view", encoded_throws);
  // `json` is the raw text handed to the reply, so an error is expected with its JSON quotes.
  struct Case {
    const char* name;
    Json args;
    bool ok;
    std::string json;
  };
  const Case cases[] = {
      {"fetch", Json{{"root", "/r"}}, true, written_text},
      {"stage", Json{{"root", "/r"}, {"paths", Json::array()}}, false, R"("no view")"},
      {"merge_view", Json{{"root", "/r"}, {"path", "p"}, {"resolutions", Json::object()}}, false,
       R"("merge_view failed unexpectedly: crash")"},
  };
  for (const auto& c : cases) {
    // A `std::promise` cannot be copied, so the callback shares it through a pointer, which also
    // keeps it alive for an answer that arrives late. The test takes the text straight from
    // `Reply` because a channel offers a JSON value, in which spacing and escapes would be lost.
    auto sent = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    commands::Request request{.name = c.name, .args = c.args, .reply = commands::Reply([sent](bool ok, std::string json) {
                                sent->set_value({ok, std::move(json)});
                              })};
    ASSERT_TRUE(commands::dispatch(registry, host, std::move(request))) << c.name;
    auto answer = sent->get_future();
    // `get` would block for good if no answer came, so the test gives up here instead.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.name;
    EXPECT_EQ(answer.get(), std::pair(c.ok, c.json)) << c.name;
  }
  // Arguments are still checked before an encoded body runs.
  auto refused = testhost::call(registry, host, "fetch", Json::object());
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.value.get<std::string>().find("`root`"), std::string::npos);
}

TEST_F(Dispatcher, ManagedStateMustBeRegistered) {
  registry.add("menu_actions", echo_sync);
  auto missing = testhost::call(registry, host, "menu_actions");
  EXPECT_FALSE(missing.ok);
  // The state is looked for before the body runs, as the run count below confirms, and its absence
  // becomes an error answer even for a command the catalogue calls infallible.
  EXPECT_EQ(missing.value, host.missing_state_text("menu_actions", "MenuActions"));
  EXPECT_EQ(runs, 0);
  host.manage(commands::state::menu_actions, std::make_shared<int>(7));
  EXPECT_TRUE(testhost::call(registry, host, "menu_actions").ok);
  EXPECT_EQ(*host.state<int>(commands::state::menu_actions), 7);
  // The stored type is part of the lookup: asking for the same key as `long` gives null and not
  // the `int` under another type.
  EXPECT_EQ(host.state<long>(commands::state::menu_actions), nullptr);
}

TEST(Registration, RefusesNamesOutsideTheCatalogueAtStartUp) {
  // In this style googletest starts the test program again for each death test instead of going on
  // from a bare fork, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  commands::Registry registry;
  // Takes the name for the last check below. Each `EXPECT_DEATH` statement runs in a child
  // process, so nothing it does reaches this registry.
  registry.add("git_version", echo_async);
  EXPECT_DEATH(registry.add("stage_al", echo_sync), "`stage_al`: it is not in the catalogue");
  EXPECT_DEATH(registry.add("stage", echo_sync), "`stage`: the catalogue declares it asynchronous");
  // The body has the right mode and the name is in the catalogue, which leaves the earlier
  // registration as the only reason to refuse.
  EXPECT_DEATH(registry.add("git_version", echo_async), "`git_version`: it already has one");
}

TEST(Reply, AnswersOnceAndNeverLeavesACallPending) {
  auto channel = std::make_shared<testhost::Channel>();
  {
    commands::Reply reply = testhost::reply_to(channel);
    // Copies share one answer: after the copy has sent 1, the original counts as answered and its
    // `late` error goes nowhere.
    commands::Reply copy = reply;
    copy.value(Json(1));
    reply.error("late");
    EXPECT_TRUE(reply.answered());
  }
  EXPECT_EQ(channel->answers, 1);
  EXPECT_EQ(channel->value, 1);

  auto dropped = std::make_shared<testhost::Channel>();
  { commands::Reply reply = testhost::reply_to(dropped); }
  // The reply left its scope without being used, and its destruction sent the error, so the caller
  // is not left waiting.
  EXPECT_EQ(dropped->answers, 1);
  EXPECT_FALSE(dropped->ok);
}

TEST_F(Dispatcher, DefaultHookPathsIgnoreTheirArguments) {
  const std::pair<const char*, const char*> table[] = {
      {"default_worktree_hook_path", ".velmor/hooks/post-worktree-create"},
      {"default_worktree_move_hook_path", ".velmor/hooks/post-worktrees-setup"},
      {"default_worktree_flatten_hook_path", ".velmor/hooks/post-worktrees-flatten"},
      {"default_worktree_before_flatten_hook_path", ".velmor/hooks/pre-worktrees-flatten"},
      {"default_worktree_remove_hook_path", ".velmor/hooks/pre-worktree-remove"},
  };
  for (auto [name, path] : table) {
    // The second and third values would be refused by a command that reads `path` as text or needs
    // an object. These commands declare no arguments, so nothing is looked at.
    for (const Json& args : {Json::object(), Json{{"root", "/r"}, {"path", 3}}, Json("x")}) {
      auto answer = testhost::call(registry, host, name, args);
      EXPECT_TRUE(answer.ok) << name;
      EXPECT_EQ(answer.value, path) << name;
    }
  }
}

TEST_F(Dispatcher, BranchPrefixesInOrder) {
  auto answer = testhost::call(registry, host, "branch_prefixes");
  ASSERT_TRUE(answer.ok);
  ASSERT_EQ(answer.value.size(), 15u);
  std::string names;
  for (const auto& choice : answer.value) names += choice["name"].get<std::string>() + " ";
  // The loop adds a space after each name, the last one included, hence the space at the end of
  // the expected text.
  EXPECT_EQ(names, "build chore ci docs feat fix hotfix nit perf refactor release revert spike style test ");
  EXPECT_EQ(answer.value[0].dump(), R"({"name":"build","explanation":"Packaging and dependencies"})");
  EXPECT_EQ(answer.value[12]["explanation"], "Finding something out; the code is not meant to survive");
  EXPECT_EQ(answer.value[14].dump(), R"({"name":"test","explanation":"Tests only"})");
  // Asking again gives the same list, so the first answer did not use it up.
  EXPECT_EQ(testhost::call(registry, host, "branch_prefixes").value, answer.value);
}

// Returns the raw output, final newline included, which is why the caller trims it. Lines longer
// than the buffer arrive in pieces and are joined again.
std::string shell(const char* command) {
  std::string out;
  FILE* pipe = popen(command, "r");
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

TEST_F(Dispatcher, VersionsOfGitAndTheApplication) {
  auto git = testhost::call(registry, host, "git_version");
  ASSERT_TRUE(git.ok) << git.value;
  // Compares with what the `git` found by the shell prints, so the test needs one installed and
  // both sides must reach the same one.
  EXPECT_EQ(git.value, std::string(text::trim(shell("git --version"))));
  auto app = testhost::call(registry, host, "app_version");
  ASSERT_TRUE(app.ok);
  EXPECT_EQ(app.value, host.app_version());
  // Without this the comparison above would also hold for two empty texts.
  EXPECT_FALSE(host.app_version().empty());
}

}  // namespace
