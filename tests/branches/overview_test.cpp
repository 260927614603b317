/*
 * Checks how the refs of a repository become one overview row per branch name. Most tests hand
 * parse_overview made-up for-each-ref lines and compare the folded rows, covering merged local and
 * remote halves, missing counts, malformed lines and sort order. The last two run branch_overview
 * on a real repository whose history is built so that each branch has known ahead and behind
 * counts.
 */
#include "branches/overview.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/runtime.hpp"
#include "git/repository.hpp"
#include "support/fixture.hpp"

namespace {

using git::overview::AheadBehind;
using git::overview::BranchOverviewRow;
using git::overview::parse_overview;

// One for-each-ref line: ref, counts, date, object, author, HEAD mark.
std::string line(std::string ref, std::string counts, std::string date, std::string object = "o",
                 std::string author = "A", std::string head = "") {
  // Fields are joined by the byte 0x1f, so spaces in an author or between the two counts do not
  // split them. Counts are "ahead behind", and an empty string means that git gave none.
  const std::string u = "\x1f";
  return ref + u + counts + u + date + u + object + u + author + u + head;
}

BranchOverviewRow row(std::string name, bool local, bool remote, std::int64_t date,
                      std::optional<std::uint32_t> ahead, std::optional<std::uint32_t> behind) {
  BranchOverviewRow r;
  r.name = std::move(name);
  r.places = {local, remote};
  r.last_commit = date;
  r.author = "A";
  r.ahead = ahead;
  r.behind = behind;
  // Merged is derived, not passed in: ahead must be known and zero. An unknown count gives false.
  r.is_merged_into_trunk = ahead && *ahead == 0;
  return r;
}

// A leading "origin/" is cut off, while another remote's name stays, as in "upstream/main". A HEAD
// under any remote, a bare "origin" and an empty rest yield no name; "origin-fix" lacks the slash
// and is left alone.
TEST(BranchNameOf, Rule) {
  const struct {
    const char* short_name;
    std::optional<std::string_view> name;
  } cases[]{
      {"origin/feat/thing", "feat/thing"}, {"origin/HEAD", std::nullopt}, {"x/HEAD", std::nullopt},
      {"origin", std::nullopt},           {"origin/", std::nullopt},     {"upstream/main", "upstream/main"},
      {"origin-fix", "origin-fix"},       {"", std::nullopt},            {"main", "main"},
  };
  for (const auto& c : cases) EXPECT_EQ(git::overview::branch_name_of(c.short_name), c.name) << c.short_name;
}

TEST(BranchOverview, FoldsRefsIntoRows) {
  const std::optional<std::string> no_default;
  {
    SCOPED_TRACE("local and remote: newer date wins, with its author; equal dates keep the local author");
    // The remote half is newer, 200 against 100, so date and author both come from it.
    auto newer = parse_overview({line("refs/heads/f", "0 1", "100", "o", "Local"),
                                 line("refs/remotes/origin/f", "0 1", "200", "o", "Remote")},
                                "origin/main", no_default);
    ASSERT_EQ(newer.size(), 1u);
    EXPECT_EQ(newer[0].places, (git::overview::BranchPlaces{true, true}));
    EXPECT_EQ(newer[0].last_commit, 200);
    EXPECT_EQ(newer[0].author, "Remote");
    auto equal = parse_overview({line("refs/heads/f", "0 1", "100", "o", "Local"),
                                 line("refs/remotes/origin/f", "0 1", "100", "o", "Remote")},
                                "origin/main", no_default);
    EXPECT_EQ(equal[0].author, "Local");
  }
  {
    SCOPED_TRACE("the larger known count of each side; merged only when every ref is");
    // Each count is taken separately: ahead is the larger of 2 and 1, behind the larger of 0 and
    // 4, giving 2 and 4, a pair that neither ref has.
    auto rows = parse_overview({line("refs/heads/f", "2 0", "1"), line("refs/remotes/origin/f", "1 4", "1")},
                               "origin/main", no_default);
    EXPECT_EQ(rows, (std::vector{row("f", true, true, 1, 2, 4)}));
    // The local ref is 0 ahead but the remote one has no counts. The row shows the known 0, yet is
    // not merged, since that is not known of both refs.
    rows = parse_overview({line("refs/heads/g", "0 3", "1"), line("refs/remotes/origin/g", "", "1")}, "origin/main",
                          no_default);
    EXPECT_EQ(rows[0].ahead, 0u);
    EXPECT_FALSE(rows[0].is_merged_into_trunk);
  }
  {
    SCOPED_TRACE("remote only, merged; other remotes are local rows; HEADs yield nothing");
    // The HEAD lines carry the newest date, so they would come first if they were not dropped.
    auto rows = parse_overview({line("refs/remotes/origin/HEAD", "", "9"), line("refs/remotes/origin/r", "0 2", "5"),
                                line("refs/remotes/upstream/feat", "1 1", "4"), line("refs/remotes/up/HEAD", "", "9")},
                               "origin/main", no_default);
    EXPECT_EQ(rows, (std::vector{row("r", false, true, 5, 0, 2), row("upstream/feat", true, false, 4, 1, 1)}));
  }
  {
    SCOPED_TRACE("counts from the walk when the line has none, the same rows as the atom gives");
    const std::vector<std::string> atom{line("refs/heads/a", "3 1", "7", "h1"), line("refs/heads/b", "0 0", "6", "h2")};
    const std::vector<std::string> walked{line("refs/heads/a", "", "7", "h1"), line("refs/heads/b", "", "6", "h2")};
    // Keyed by object, the fourth field of a line: h1 stands for the commit of branch a, so its 3
    // and 1 fill the missing counts.
    const std::unordered_map<std::string, AheadBehind> counts{{"h1", {3, 1}}, {"h2", {0, 0}}};
    EXPECT_EQ(parse_overview(walked, "b", no_default, counts), parse_overview(atom, "b", no_default));
  }
  {
    SCOPED_TRACE("odd lines: short, unnamed, unparsable date and counts; four fields has no author");
    // The literal is split before "12" because a hex escape takes in each hex digit that follows,
    // and 1 and 2 would become part of it.
    auto rows = parse_overview({"refs/heads/x\x1f\x1f", "\x1f\x1f\x1f", line("refs/heads/y", "1", "soon"),
                                "refs/heads/z\x1f\x1f" "12\x1fo", line("refs/heads/w", "+1 +2", "-5", "o", "  ")},
                               "main", no_default);
    // Five lines give three rows: the first has three fields and the second no ref. The rest sort
    // newest first by 12, 0 and -5, where 0 stands for the unreadable "soon".
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "z");
    EXPECT_EQ(rows[0].author, std::nullopt);
    EXPECT_EQ(rows[1].name, "y");
    // A single number is not a pair, so neither count is taken from it.
    EXPECT_EQ(rows[1].ahead, std::nullopt);
    EXPECT_EQ(rows[1].last_commit, 0);
    // A leading plus sign is accepted in counts.
    EXPECT_EQ(rows[2].ahead, 1u);
    EXPECT_EQ(rows[2].behind, 2u);
    EXPECT_EQ(rows[2].last_commit, -5);
    // An author made of blanks counts as none.
    EXPECT_EQ(rows[2].author, std::nullopt);
  }
}

TEST(BranchOverview, TrunkDefaultCurrentAndOrder) {
  // main and release have the oldest dates, so their places at the front can come only from being
  // the trunk and the remote's default.
  const std::vector<std::string> lines{
      line("refs/heads/b", "1 0", "10"),          line("refs/heads/a", "1 0", "10"),
      line("refs/heads/main", "0 0", "1", "o", "A", "*"), line("refs/heads/release", "0 0", "2"),
      line("refs/remotes/origin/c", "1 0", "10"), line("refs/remotes/origin/main", "0 0", "1"),
  };
  // The trunk may be given with or without "origin/"; both must mark the same row.
  for (const char* trunk : {"origin/main", "main"}) {
    auto rows = parse_overview(lines, trunk, std::string("origin/release"));
    std::vector<std::string> order;
    for (const auto& r : rows) order.push_back(r.name);
    // Ties keep git's order: local before remote, names as listed.
    EXPECT_EQ(order, (std::vector<std::string>{"main", "release", "b", "a", "c"})) << trunk;
    // The star stands on the local line alone, and the mark must survive folding in the remote
    // line.
    EXPECT_TRUE(rows[0].is_trunk && rows[0].is_current && rows[0].places.remote) << trunk;
    EXPECT_TRUE(rows[1].is_remote_default && !rows[1].is_trunk) << trunk;
    EXPECT_FALSE(rows[2].is_current);
  }
  // No line carries the star, as with a detached HEAD, so no row is current.
  const auto detached = parse_overview({line("refs/heads/main", "0 0", "1")}, "main", std::nullopt);
  EXPECT_FALSE(detached[0].is_current);
}

TEST(BranchOverview, JsonKeysInOrder) {
  auto r = row("f", true, false, 5, std::nullopt, std::nullopt);
  r.author = std::nullopt;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Writes into an object the caller already has. Comparing the dumped text checks the key order
  // too, and that unset values appear as null.
  git::overview::write_row(out, r);
  EXPECT_EQ(out.dump(),
            R"({"name":"f","places":{"local":true,"remote":false},"isCurrent":false,"lastCommit":5,"author":null,)"
            R"("ahead":null,"behind":null,"isMergedIntoTrunk":false,"isTrunk":false,"isRemoteDefault":false})");
}

// A repository with a bare "origin": main pushed, a branch on both sides, one only here, one
// only there, and branches named like the remote or like ref folders.
struct OriginFixture {
  fixture::Repo repo;
  fixture::Repo origin{true};
  // The order of steps sets the counts. Both and remote-only fork before main's last two commits,
  // so they are 2 behind. Both gets two commits and pushes one; local-only starts one commit back
  // and adds one, giving 1 and 1.
  OriginFixture() {
    repo.commit_file("a.txt", "1\n");
    repo.git("remote add origin " + fixture::quote(origin.root().string()));
    repo.git("push -q -u origin main");
    repo.git("remote set-head origin main");
    repo.git("switch -q -c both");
    repo.commit_file("b.txt", "1\n");
    repo.git("push -q origin both");
    repo.commit_file("b.txt", "2\n");
    repo.git("switch -q -c remote-only main");
    repo.commit_file("r.txt", "1\n");
    repo.git("push -q origin remote-only");
    repo.git("switch -q main");
    // Its commit is not in main, so a plain -d would refuse. The tracking ref stays and becomes
    // the remote-only row.
    repo.git("branch -D remote-only");
    repo.commit_file("a.txt", "2\n");
    repo.commit_file("a.txt", "3\n");
    repo.git("push -q origin main");
    for (const char* name : {"origin", "origin-fix", "heads/x", "a/b/c"}) repo.git(std::string("branch ") + name);
    repo.git("switch -q -c local-only HEAD~1");
    repo.commit_file("l.txt", "1\n");
    repo.git("switch -q main");
  }
};

TEST(BranchOverview, OnARealRepository) {
  OriginFixture f;
  const git::Repository handle(f.repo.root());
  const auto rows = runtime::block_on(git::overview::branch_overview(handle, "origin/main")).value();
  // Looked up by name because the order after the trunk depends on commit dates, which these cases
  // leave open.
  std::map<std::string, BranchOverviewRow> by_name;
  for (const auto& r : rows) by_name[r.name] = r;
  // Eight names: main, both, remote-only, local-only and the four made in the loop. origin/HEAD
  // exists too and must not add a ninth.
  ASSERT_EQ(by_name.size(), 8u);
  EXPECT_EQ(rows[0].name, "main");
  const struct {
    const char* name;
    bool local, remote;
    std::uint32_t ahead, behind;
    bool merged, current;
  } cases[]{
      {"main", true, true, 0, 0, true, true},       {"both", true, true, 2, 2, false, false},
      {"remote-only", false, true, 1, 2, false, false}, {"local-only", true, false, 1, 1, false, false},
      {"origin", true, false, 0, 0, true, false},   {"origin-fix", true, false, 0, 0, true, false},
      {"heads/x", true, false, 0, 0, true, false},  {"a/b/c", true, false, 0, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& r = by_name.at(c.name);
    EXPECT_EQ(r.places, (git::overview::BranchPlaces{c.local, c.remote}));
    EXPECT_EQ(r.ahead, c.ahead);
    EXPECT_EQ(r.behind, c.behind);
    EXPECT_EQ(r.is_merged_into_trunk, c.merged);
    EXPECT_EQ(r.is_current, c.current);
    EXPECT_EQ(r.is_trunk, std::string(c.name) == "main");
    EXPECT_EQ(r.is_remote_default, std::string(c.name) == "main");
    EXPECT_EQ(r.author, "Test Author");
  }
}

TEST(BranchOverview, TrunkThatDoesNotResolve) {
  OriginFixture f;
  const git::Repository handle(f.repo.root());
  // A trunk that names nothing is not an error: the branches are still listed, with unknown counts
  // and no trunk among them.
  const auto rows = runtime::block_on(git::overview::branch_overview(handle, "origin/nothing")).value();
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    EXPECT_EQ(r.ahead, std::nullopt) << r.name;
    EXPECT_EQ(r.behind, std::nullopt) << r.name;
    EXPECT_FALSE(r.is_merged_into_trunk) << r.name;
    EXPECT_FALSE(r.is_trunk) << r.name;
  }
}

}  // namespace
