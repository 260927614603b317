// Forge detection and tool locating, with fake gh and glab in a folder of their own.
#include "forge/detect.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "forge/commands.hpp"
#include "forge/locate.hpp"
#include "support/call_body.hpp"
#include "support/fake_forge.hpp"
#include "support/fixture.hpp"

namespace {

using commands::Json;
using fake_forge::fails;
using fake_forge::succeeds;

// Used with exit code 4 in the cases below, where it has to lead to gitHub with
// needsAuthentication set, unless glab gives a plain answer.
constexpr const char* gh_login_complaint =
    "To get started with GitHub CLI, please run:  gh auth login\n"
    "Alternatively, populate the GH_TOKEN environment variable with a GitHub API authentication token.";
// This text mentions gh auth login just as the login complaint does, yet it has to count as gh
// disowning the host. A check for that phrase alone would report a foreign host as a GitHub one
// that needs a login.
constexpr const char* gh_unknown_host =
    "none of the git remotes configured for this repository point to a known GitHub host. To tell gh about a new "
    "GitHub host, please use `gh auth login`";
// Both glab messages come with exit code 1 below, so the code cannot tell them apart and the
// wording has to. This one gives the host up, while the 401 claims it and asks for a login.
constexpr const char* glab_unknown_host =
    "none of the git remotes configured for this repository points to a known GitLab host. Please use `glab auth "
    "login` to authenticate and configure a new host for glab";
constexpr const char* glab_login_complaint = "ERROR: 401 Unauthorized";

// How a fake tool behaves when it is run with repo view. While installed is false no fake is set
// up, and exit and err are ignored.
struct ToolAnswer {
  bool installed = false;
  int exit = 0;
  const char* err = "";
};
constexpr ToolAnswer absent{};
// Exit code 0 without a complaint stands for a tool that recognises the repository. The loop
// passes it through fails as well, so one call covers both success and refusal.
constexpr ToolAnswer answers{true, 0, ""};

struct DetectionCase {
  const char* name;
  // Without a value no remote is added at all, which is a different case from a remote whose
  // address has no host.
  std::optional<std::string> origin;
  // Without a value the known argument is left out of the call, not sent as null.
  std::optional<std::string> known;
  ToolAnswer gh;
  ToolAnswer glab;
  Json report;
  // True when at least one fake tool must have been run. It does not say which one.
  bool tools_asked;
};

// Builds the whole expected answer from the values that vary; the wording follows from the forge.
// For gitLab that is merge request with the sigil !, for unknown the neutral change with #. A
// missing host is written as null, so its key is still present.
Json report(const char* forge, std::optional<std::string> host, const char* reason, bool auth) {
  // The conversion to std::string makes this a comparison of text; comparing the bare pointers
  // would compare addresses.
  const bool hub = std::string(forge) == "gitHub", lab = std::string(forge) == "gitLab";
  return Json{{"forge", forge},
              {"name", hub ? "GitHub" : lab ? "GitLab" : "the forge"},
              {"host", host ? Json(*host) : Json(nullptr)},
              {"reason", reason},
              {"changeNoun", hub ? "pull request" : lab ? "merge request" : "change"},
              {"changeSigil", lab ? "!" : "#"},
              {"needsAuthentication", auth}};
}

TEST(ForgeForRepository, DecidesByKnownHostOrTool) {
  // The rows fix the precedence. A remembered forge other than unknown wins, then a public host
  // name, and neither runs a tool. After that the tools decide: a plain answer from glab beats a
  // login complaint from gh, and of two complaints the one from gh wins. For example, gh exiting
  // with 4 and glab with 0 gives gitLab without a login, while 4 from gh and a 401 from glab gives
  // gitHub with one. Without an origin nothing is asked, even with both tools installed.
  const DetectionCase cases[]{
      {"public GitHub host in short form", "git@GitHub.com:owner/repo.git", std::nullopt, answers, answers,
       report("gitHub", "github.com", "host", false), false},
      {"GitHub Enterprise host known to gh", "https://ghe.corp.example/team/repo.git", std::nullopt, answers, answers,
       report("gitHub", "ghe.corp.example", "toolAnswered", false), true},
      {"public GitLab host", "https://gitlab.com/group/sub/project.git", std::nullopt, answers, answers,
       report("gitLab", "gitlab.com", "host", false), false},
      {"self-hosted GitLab known to glab", "ssh://git@code.corp.example:2222/g/p.git", std::nullopt, absent, answers,
       report("gitLab", "code.corp.example", "toolAnswered", false), true},
      {"gh says the host is not its own, glab answers", "https://code.corp.example/g/p.git", std::nullopt,
       {true, 1, gh_unknown_host}, answers, report("gitLab", "code.corp.example", "toolAnswered", false), true},
      {"an unknown host both tools disown", "https://git.example.org/a/b.git", std::nullopt, {true, 1, gh_unknown_host},
       {true, 1, glab_unknown_host}, report("unknown", "git.example.org", "unclaimed", false), true},
      {"an unknown host and no tools", "https://git.example.org/a/b.git", std::nullopt, absent, absent,
       report("unknown", "git.example.org", "unclaimed", false), false},
      {"gh installed and nobody logged in", "https://ghe.corp.example/a/b.git", std::nullopt,
       {true, 4, gh_login_complaint}, absent, report("gitHub", "ghe.corp.example", "toolAnswered", true), true},
      {"gh not logged in, glab answers", "https://ghe.corp.example/a/b.git", std::nullopt,
       {true, 4, gh_login_complaint}, answers, report("gitLab", "ghe.corp.example", "toolAnswered", false), true},
      {"both complain about logins: the first wins", "https://ghe.corp.example/a/b.git", std::nullopt,
       {true, 4, gh_login_complaint}, {true, 1, glab_login_complaint},
       report("gitHub", "ghe.corp.example", "toolAnswered", true), true},
      {"another refusal is ignored", "https://ghe.corp.example/a/b.git", std::nullopt, {true, 1, "HTTP 500"},
       {true, 1, glab_login_complaint}, report("gitLab", "ghe.corp.example", "toolAnswered", true), true},
      {"no origin, both tools installed", std::nullopt, std::nullopt, answers, answers,
       report("unknown", std::nullopt, "unclaimed", false), false},
      {"remembered GitLab on a GitHub address", "https://github.com/o/r", "gitLab", answers, answers,
       report("gitLab", "github.com", "remembered", false), false},
      {"remembered unknown is no answer", "https://github.com/o/r", "unknown", answers, answers,
       report("gitHub", "github.com", "host", false), false},
      {"a local path has no host; the tools are asked", "/srv/git/project.git", std::nullopt, answers, answers,
       report("gitHub", std::nullopt, "toolAnswered", false), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The repository and the tools are made afresh for each row, so a remote or a recorded call
    // cannot leak into the next one.
    fixture::Repo repo;
    if (c.origin) repo.git("remote add origin " + fixture::quote(*c.origin));
    fake_forge::Tools tools;
    if (c.gh.installed) tools.on("gh", {"repo", "view"}, fails(c.gh.exit, c.gh.err));
    if (c.glab.installed) tools.on("glab", {"repo", "view"}, fails(c.glab.exit, c.glab.err));

    Json args{{"root", repo.root().string()}};
    if (c.known) args["known"] = *c.known;
    const auto answer = commands_test::call_body("forge_for_repository", args);
    // A failure here leaves the whole test, so later rows do not run. A wrong report on the next
    // line is only noted and the loop goes on.
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, c.report);

    std::vector<fake_forge::Call> calls;
    if (c.gh.installed) calls = tools.calls("gh");
    if (c.glab.installed) {
      auto more = tools.calls("glab");
      calls.insert(calls.end(), more.begin(), more.end());
    }
    // This catches a needless run, such as asking gh about github.com, as well as a missing one.
    EXPECT_EQ(!calls.empty(), c.tools_asked);
    // The arguments name no host or address, so a tool can learn which repository is meant only
    // from its working folder. Running it elsewhere would ask about something else.
    for (const auto& call : calls) {
      EXPECT_EQ(call.args, (std::vector<std::string>{"repo", "view"}));
      EXPECT_EQ(call.cwd, repo.root().string());
    }
  }
}

// The interface sends back what it was told for the host; the answer then needs no tool.
TEST(ForgeForRepository, KnownRoundTrip) {
  fixture::Repo repo;
  repo.git("remote add origin https://code.corp.example/g/p.git");
  fake_forge::Tools tools;
  // gh disowns the host and glab claims it, so the first answer is gitLab by way of a tool and not
  // by host name.
  tools.on("gh", {"repo", "view"}, fails(1, gh_unknown_host)).on("glab", {"repo", "view"}, succeeds(""));
  const auto first = commands_test::call_body("forge_for_repository", {{"root", repo.root().string()}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["reason"], "toolAnswered");
  const auto again = commands_test::call_body("forge_for_repository",
                                              {{"root", repo.root().string()}, {"known", (*first)["forge"]}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, report("gitLab", "code.corp.example", "remembered", false));
  // One run of gh and one of glab make 2. The count is taken over both tools, so a single extra
  // run of either in the second call would show.
  EXPECT_EQ(tools.calls("gh").size() + tools.calls("glab").size(), 2u);  // only the first asked
  // The long form of the enumeration is accepted too.
  const auto long_form = commands_test::call_body(
      "forge_for_repository", {{"root", repo.root().string()}, {"known", {{"gitHub", nullptr}}}});
  // The argument was an object with gitHub as its key and null as its value. It also contradicts
  // what glab said of this host, which shows that the remembered forge is taken without checking
  // it again.
  ASSERT_TRUE(long_form) << long_form.error();
  EXPECT_EQ((*long_form)["forge"], "gitHub");
  EXPECT_EQ((*long_form)["reason"], "remembered");
}

TEST(ForgeForRepository, EveryToolRunIsQuietAndUncoloured) {
  fixture::Repo repo;
  repo.git("remote add origin https://ghe.corp.example/a/b.git");
  fake_forge::Tools tools;
  // With these two answers both tools are run once, so one call to the command lets the
  // environment of each be checked.
  tools.on("gh", {"repo", "view"}, fails(1, gh_unknown_host)).on("glab", {"repo", "view"}, succeeds(""));
  ASSERT_TRUE(commands_test::call_body("forge_for_repository", {{"root", repo.root().string()}}));
  for (const char* tool : {"gh", "glab"}) {
    const auto calls = tools.calls(tool);
    // This has to be an assertion that stops the test, because calls[0] below needs an entry to
    // exist.
    ASSERT_EQ(calls.size(), 1u) << tool;
    for (const char* variable : {"GH_PROMPT_DISABLED", "GH_NO_UPDATE_NOTIFIER", "GLAB_NO_UPDATE_NOTIFIER",
                                 "GLAB_NO_PROMPT", "NO_COLOR"}) {
      EXPECT_EQ(calls[0].env.at(variable), "1") << tool << " " << variable;
    }
    EXPECT_EQ(calls[0].env.at("CLICOLOR"), "0");
    EXPECT_EQ(calls[0].env.at("GIT_TERMINAL_PROMPT"), "0");  // and the runner's own environment
  }
}

TEST(ForgeForRepository, FailsOnlyWhenNothingCanRun) {
  fixture::Repo repo;
  // The host must not be a public one: that would be settled by name and the broken gh would never
  // be started.
  repo.git("remote add origin https://ghe.corp.example/a/b.git");
  fake_forge::Tools tools;
  // A gh that is there but cannot be started.
  fixture::write_file(tools.path("gh"), "not a program");
  ::chmod(tools.path("gh").c_str(), 0644);
  // Mode 0644 has no execute bit, so the file is found but cannot be started. That has to come
  // back as an error and not as an unclaimed host.
  const auto answer = commands_test::call_body("forge_for_repository", {{"root", repo.root().string()}});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("could not run git in " + repo.root().string() + ": ")) << answer.error();

  const auto missing = commands_test::call_body("forge_for_repository", {{"root", "/no/such/folder"}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("could not run git in /no/such/folder: ")) << missing.error();

  // A word outside the enumeration is refused, unlike unknown, which the table above accepts and
  // treats as no answer.
  const auto unknown_word = commands_test::call_body("forge_for_repository", {{"root", "/"}, {"known", "bitbucket"}});
  ASSERT_FALSE(unknown_word);
  EXPECT_NE(unknown_word.error().find("unknown variant `bitbucket`"), std::string::npos) << unknown_word.error();
}

TEST(ForgeTools, FindsToolsInTheInstallFoldersOnly) {
  fixture::TempDir dir;
  const auto first = dir.path() / "first", second = dir.path() / "second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  // Empty files are enough here, since the lookup finds tools without running them.
  fixture::write_file(second / "glab", "");
  fixture::write_file(second / "gh", "");
  std::filesystem::create_symlink(dir.path() / "nowhere", first / "gh");  // a broken link is not there
  {
    forge::detect::ScopedInstallFolders folders({first, second});
    // The first folder is searched first, but its gh is a link to nothing, so the search has to
    // move on to the second.
    EXPECT_EQ(forge::detect::locate("gh"), second / "gh");
    fixture::write_file(first / "glab", "");
    // Now both folders hold a glab, and the one listed earlier wins.
    EXPECT_EQ(forge::detect::locate("glab"), first / "glab");
    EXPECT_EQ(commands_test::registry().find("forge_tools").sync != nullptr, true);
    commands::Call call{Json::object(), "main", nullptr};
    EXPECT_EQ(commands_test::registry().find("forge_tools").sync(call).value(), (Json{{"gh", true}, {"glab", true}}));
  }
  {
    forge::detect::ScopedInstallFolders outer({first});
    {
      forge::detect::ScopedInstallFolders inner({second});
      EXPECT_EQ(forge::detect::locate("gh"), second / "gh");
    }
    // The inner override has ended and the outer one is in force again, with the first folder
    // alone. Its gh is the broken link, hence false; its glab was written in the block above,
    // hence true.
    commands::Call call{Json::object(), "main", nullptr};
    EXPECT_EQ(commands_test::registry().find("forge_tools").sync(call).value(), (Json{{"gh", false}, {"glab", true}}));
  }
}

TEST(ForgeTools, LinuxFoldersFirstThenTheMacOnes) {
  fixture::private_home();
  // Read after private_home() so that the expected paths start from the same HOME as the ones
  // under test. It must be set by now, as a string cannot be built from a null pointer.
  const std::string home = std::getenv("HOME");
  // The comparison covers order as well as content. Order matters because locate() returns the
  // first match, so moving a folder can change which copy of a tool is run.
  const std::vector<std::filesystem::path> expected{"/usr/local/bin",
                                                    "/usr/bin",
                                                    "/home/linuxbrew/.linuxbrew/bin",
                                                    home + "/.linuxbrew/bin",
                                                    "/snap/bin",
                                                    home + "/.local/bin",
                                                    home + "/.nix-profile/bin",
                                                    "/run/current-system/sw/bin",
                                                    "/opt/homebrew/bin",
                                                    "/opt/local/bin"};
  EXPECT_EQ(forge::detect::install_folders(), expected);
}

}  // namespace
