// Support details and requests: the facts in their order, the system's name from os-release,
// and the request posted to a loopback server (its body, the answers that count as filed,
// a server that never answers, a refused connection).
#include "shell/support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "forge/locate.hpp"
#include "support/call_body.hpp"
#include "support/fixture.hpp"
#include "support/http_server.hpp"

namespace {

using nlohmann::ordered_json;
using support::SupportDetail;

TEST(Support, FactsInReadingOrder) {
  struct Case {
    const char* name;
    support::Facts facts;
    std::vector<SupportDetail> expected;
  };
  // The two flags are gh and glab, in that order. An absent git drops its line, while the Forge
  // tools line stays and says so when both flags are false.
  const Case cases[] = {
      {"everything known",
       {"2.3.0", "Debian GNU/Linux 12", "git version 2.39.5", true, true},
       {{"Velmor", "2.3.0"}, {"Platform", "Debian GNU/Linux 12"}, {"git", "git version 2.39.5"}, {"Forge tools", "gh, glab"}}},
      {"no git: the line is left out",
       {"2.3.0", "Linux", std::nullopt, false, true},
       {{"Velmor", "2.3.0"}, {"Platform", "Linux"}, {"Forge tools", "glab"}}},
      {"only gh", {"2.3.0", "Linux", std::nullopt, true, false}, {{"Velmor", "2.3.0"}, {"Platform", "Linux"}, {"Forge tools", "gh"}}},
      {"neither tool",
       {"2.3.0", "Linux", std::nullopt, false, false},
       {{"Velmor", "2.3.0"}, {"Platform", "Linux"}, {"Forge tools", "neither installed"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(support::gather(c.facts), c.expected) << c.name;
}

TEST(Support, PlatformFromOsRelease) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // NAME and VERSION_ID are joined and PRETTY_NAME is passed over, so the first case ends in 12
  // without the bookworm. A missing version leaves the name alone, and a text with no NAME falls
  // back to Linux.
  const Case cases[] = {
      {"quoted name and version", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "Debian GNU/Linux 12"},
      {"unquoted, no version", "NAME=Arch Linux\nID=arch\n", "Arch Linux"},
      {"single quotes and comments", "# a comment\nNAME='Fedora Linux'\nVERSION_ID=40\n", "Fedora Linux 40"},
      {"nothing readable", "", "Linux"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::platform_from_os_release(c.text), c.expected) << c.name;
}

TEST(Support, DetailsCommandOnThisMachine) {
  // Points the tool search at a folder that does not exist, so gh or glab installed on the machine
  // cannot change the last line. It has to stay in scope until the command has answered.
  forge::detect::ScopedInstallFolders no_tools({"/nonexistent-velmor-tools"});
  auto answer = commands_test::call_body("support_details", ordered_json::object());
  ASSERT_TRUE(answer) << answer.error();
  // Asserted because the lines below index the answer; four entries also means the test needs git
  // on the machine.
  ASSERT_EQ(answer->size(), 4u) << answer->dump();
  EXPECT_EQ((*answer)[0], (ordered_json{{"name", "Velmor"}, {"value", VELMOR_VERSION}}));
  EXPECT_EQ((*answer)[1]["name"], "Platform");
  EXPECT_EQ((*answer)[1]["value"], support::platform());
  EXPECT_EQ((*answer)[2]["name"], "git");
  EXPECT_TRUE((*answer)[2]["value"].get<std::string>().starts_with("git version ")) << (*answer)[2];
  EXPECT_EQ((*answer)[3], (ordered_json{{"name", "Forge tools"}, {"value", "neither installed"}}));
}

TEST(Support, RequestBodyShape) {
  struct Case {
    const char* name;
    std::optional<std::string> from;
    std::vector<SupportDetail> details;
    const char* expected;
  };
  // The whole text is compared, so the key order counts: Platform precedes git because capitals
  // sort before small letters. Of the two git entries, 2 replaces 1. A blank sender becomes null,
  // yet a sender with other characters is sent untrimmed.
  const Case cases[] = {
      {"names sorted, a repeated name sends its last value", std::string("me@example.com"),
       {{"git", "1"}, {"Platform", "Linux"}, {"git", "2"}},
       R"({"diagnostics":{"Platform":"Linux","git":"2"},"from":"me@example.com","message":"It broke"})"},
      {"white space only is no sender", std::string("   "), {}, R"({"diagnostics":{},"from":null,"message":"It broke"})"},
      {"a sender keeps its spaces", std::string("  me  "), {}, R"({"diagnostics":{},"from":"  me  ","message":"It broke"})"},
      {"no sender", std::nullopt, {}, R"({"diagnostics":{},"from":null,"message":"It broke"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::request_body("It broke", c.from, c.details), c.expected) << c.name;
}

TEST(Support, WhatTheSiteAnswersDecidesFiled) {
  struct Case {
    const char* name;
    testhttp::Answer answer;
    bool filed;
  };
  // The body decides and the status does not: a 500 carrying true counts as filed. Only the
  // boolean true will do, so the string yes, false and a page that is not JSON all mean not filed.
  const Case cases[] = {
      {"filed", {200, "application/json", R"({"filed":true,"id":"x"})"}, true},
      {"not filed", {200, "application/json", R"({"filed":false})"}, false},
      {"an error status whose body says filed", {500, "application/json", R"({"filed":true})"}, true},
      {"an HTML error page", {502, "text/html", "<html>Bad gateway</html>"}, false},
      {"filed of another type", {200, "application/json", R"({"filed":"yes"})"}, false},
  };
  for (const auto& c : cases) {
    testhttp::Server server([&](const testhttp::Received&) { return c.answer; });
    EXPECT_EQ(support::send(server.base(), "It broke", std::nullopt, {}), c.filed) << c.name;
  }
}

TEST(Support, CommandPostsTheFormToTheSite) {
  testhttp::Server server([](const testhttp::Received&) { return testhttp::Answer{200, "application/json", R"({"filed":true})"}; });
  // A trailing slash on the configured address does not double the one before the path.
  fixture::ScopedEnv site("VELMOR_SITE_URL", server.base() + "/");
  // The details mix both accepted forms, an object with name and value and a plain pair of the
  // two. Both must end up in the same diagnostics object.
  auto answer = commands_test::call_body(
      "send_support_request",
      ordered_json{{"message", "Nothing opens"},
                   {"from", nullptr},
                   {"details", ordered_json::array({ordered_json{{"name", "git"}, {"value", "git version 2"}},
                                                    ordered_json::array({"Platform", "Linux"})})}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (ordered_json{{"filed", true}}));
  auto received = server.received();
  // Exactly one request also shows that the answer was not followed by a second attempt.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/api/support");
  EXPECT_NE(std::find(received[0].headers.begin(), received[0].headers.end(), "Accept: application/json"),
            received[0].headers.end());
  EXPECT_EQ(received[0].body, R"({"diagnostics":{"Platform":"Linux","git":"git version 2"},"from":null,"message":"Nothing opens"})");
}

TEST(Support, NoAnswerOrNoServerIsNotFiled) {
  testhttp::Server silent([](const testhttp::Received&) {
    testhttp::Answer answer;
    answer.never = true;
    return answer;
  });
  auto started = std::chrono::steady_clock::now();
  // The limit is 300 ms; the ten seconds allowed below leave room for a slow machine while still
  // catching a call that ignored it.
  EXPECT_FALSE(support::send(silent.base(), "It broke", std::nullopt, {}, std::chrono::milliseconds(300)));
  // The limit, not the server, ended the exchange (the server would wait for ever).
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // The request did arrive, so the false above comes from the missing answer and not from a failed
  // connection.
  EXPECT_EQ(silent.received().size(), 1u);

  // Nothing listens on this port, so the connection itself fails; that too is answered with false
  // instead of an error.
  std::string refused = "http://127.0.0.1:" + std::to_string(testhttp::closed_port());
  EXPECT_FALSE(support::send(refused, "It broke", std::nullopt, {}));
}

TEST(Support, ArgumentsAreDecodedBeforeAnythingIsSent) {
  // The sender is left out as well, but the error has to name details, the argument that is
  // required.
  auto missing = commands_test::call_body("send_support_request", ordered_json{{"message", "x"}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("details"), std::string::npos) << missing.error();
  // The number 42 is neither an object nor a pair, and the error names the type that could not be
  // decoded.
  auto wrong = commands_test::call_body("send_support_request",
                                        ordered_json{{"message", "x"}, {"details", ordered_json::array({42})}});
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("struct SupportDetail"), std::string::npos) << wrong.error();
}

}  // namespace
