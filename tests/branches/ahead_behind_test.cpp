/*
 * Checks how far branches are ahead of and behind a trunk. A small walk written by hand, each line
 * a commit followed by its parents and children before parents, has answers that can be counted on
 * paper. A generated repository then compares the whole branch overview with git's own counts. A
 * table covers the version test for git's ahead-behind atom.
 */
#include "branches/ahead_behind.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base/runtime.hpp"
#include "branches/overview.hpp"
#include "git/repository.hpp"
#include "support/fixture.hpp"

namespace {

using git::overview::AheadBehind;
using git::overview::count_from_walk;

// a - b - c - d (trunk); b - x1 - x2; y1 merges c and x2; w1 shares no history.
constexpr std::string_view walk =
    "d c\n"
    "y1 c x2\n"
    "c b\n"
    "x2 x1\n"
    "x1 b\n"
    "b a\n"
    "a\n"
    "w1\n";

// Trunk d reaches d, c, b and a. x2 reaches x2, x1, b and a, so it is 2 ahead and 2 behind; y1
// adds y1, x2 and x1 and lacks only d, so 3 and 1; w1 shares nothing, so 1 and 4. Answers keep the
// order of the tips, a repeated tip is answered again, and the unknown zz gets nullopt.
TEST(AheadBehind, CountsEveryTipFromOneWalk) {
  const std::vector<std::string_view> tips{"x2", "y1", "c", "w1", "d", "zz", "x2"};
  const auto counts = count_from_walk(walk, "d", tips);
  const std::vector<std::optional<AheadBehind>> expected{
      AheadBehind{2, 2}, AheadBehind{3, 1}, AheadBehind{0, 1}, AheadBehind{1, 4},
      AheadBehind{0, 0}, std::nullopt,      AheadBehind{2, 2}};
  EXPECT_EQ(counts, expected);
}

// Without the trunk even tips found in the walk get no count, but there is still one answer for
// each tip.
TEST(AheadBehind, TrunkOutsideTheWalkCountsNothing) {
  const auto counts = count_from_walk(walk, "nope", {"x2", "d"});
  EXPECT_EQ(counts, (std::vector<std::optional<AheadBehind>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(count_from_walk("", "d", {"d"}), (std::vector<std::optional<AheadBehind>>{std::nullopt}));
}

TEST(AheadBehind, AtomArrivedIn241) {
  const struct {
    const char* version;
    bool has;
  } cases[]{
      {"git version 2.39.5", false},       {"git version 2.40.1", false},
      {"git version 2.41.0", true},        {"git version 2.45.2.windows.1", true},
      {"git version 2.39.3 (Apple Git-146)", false}, {"git version 3.0.0", true},
      {"", false},                          {"git version two", false},
  };
  // The major number decides first, so 3.0 qualifies though its minor is below 41. Text after the
  // numbers is ignored, and a version that cannot be read counts as too old.
  for (const auto& row : cases) EXPECT_EQ(git::overview::has_ahead_behind_atom(row.version), row.has) << row.version;
}

// A history with forks, merges both ways and many branches, made by fast-import from a fixed
// seed; every branch's walk counts must equal git's own count for that branch.
TEST(AheadBehind, WalkAgreesWithGitOnEveryBranch) {
  fixture::Repo repo;
  std::ostringstream stream;
  constexpr int branches = 24;
  // The mark of each branch's last commit. Marks start at 1, so 0 means no commit yet.
  std::vector<int> tip(branches, 0);
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainder is taken.
    return (seed >> 8) % bound;
  };
  int mark = 0;
  for (int step = 0; step < 400; ++step) {
    // The first 24 steps give each branch a root commit of its own; later forks and merges tie
    // these histories together.
    const int branch = step < branches ? step : static_cast<int>(next(branches));
    // Now and then a branch starts again from another branch's tip.
    if (step >= branches && next(10) == 0) tip[branch] = tip[next(branches)];
    ++mark;
    stream << "commit refs/heads/b" << branch << "\nmark :" << mark << "\ncommitter T <t@e> " << 1700000000 + step
           << " +0000\ndata 2\nc\n";
    if (tip[branch]) stream << "from :" << tip[branch] << "\n";
    const int other = static_cast<int>(next(branches));
    // next(4) is drawn only when the other conditions hold, so reordering them changes the whole
    // history that follows.
    if (tip[branch] && tip[other] && tip[other] != tip[branch] && next(4) == 0) stream << "merge :" << tip[other] << "\n";
    stream << "M 644 inline f" << next(30) << "\ndata 2\n" << step % 10 << "\n\n";
    tip[branch] = mark;
  }
  for (int branch = 0; branch < branches; ++branch) {
    if (tip[branch]) stream << "reset refs/heads/b" << branch << "\nfrom :" << tip[branch] << "\n\n";
  }
  fixture::write_file(repo.parent() / "stream", stream.str());
  repo.git("fast-import --quiet < ../stream");

  const git::Repository handle(repo.root());
  const auto rows = runtime::block_on(git::overview::branch_overview(handle, "b0")).value();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(branches));
  for (const auto& row : rows) {
    // With three dots the left count is commits only in b0, which the branch is behind by, and the
    // right count is commits only in the branch.
    std::istringstream counted(repo.git("rev-list --left-right --count b0..." + row.name));
    std::uint32_t behind = 0, ahead = 0;
    counted >> behind >> ahead;
    ASSERT_TRUE(row.ahead && row.behind) << row.name;
    EXPECT_EQ(*row.ahead, ahead) << row.name;
    EXPECT_EQ(*row.behind, behind) << row.name;
    EXPECT_EQ(row.is_merged_into_trunk, ahead == 0) << row.name;
  }
}

}  // namespace
