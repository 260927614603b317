// Staging and discarding where a command could answer success having done nothing, or fail
// for no reason: a name that is not UTF-8 (shown with U+FFFD), a submodule whose checkout
// moved, and selected lines of a file deleted from disk. Git is the oracle.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>

#include "base/runtime.hpp"
#include "changes/staging.hpp"
#include "staging_places.hpp"
#include "support/fixture.hpp"

namespace {

using git::patch::Selection;
using staging_places::Place;
using staging_places::together;
namespace fs = std::filesystem;

// "caf\xe9.txt" in Latin-1: what the status lists (lossily) and what the interface sends back.
const std::string kRealName = "caf\xe9.txt";
const std::string kShownName = "caf\xef\xbf\xbd.txt";

TEST(UnreadableNames, EveryCommandRefusesWithASentenceAndChangesNothing) {
  using Lines = runtime::Task<git::Result<void>> (*)(const git::Repository&, std::string, Selection, Selection);
  using Paths = runtime::Task<git::Result<void>> (*)(const git::Repository&, std::vector<std::string>);
  const std::pair<const char*, Paths> whole[] = {
      {"stage", git::staging::stage}, {"unstage", git::staging::unstage}, {"discard", git::staging::discard}};
  const std::pair<const char*, Lines> lines[] = {{"stage_lines", git::staging::stage_lines},
                                                 {"unstage_lines", git::staging::unstage_lines},
                                                 {"discard_lines", git::staging::discard_lines}};
  // Untracked, tracked with an edit, and staged: each shape the list can show.
  const char* shapes[] = {"untracked", "modified", "staged"};
  for (const char* shape : shapes) {
    const Place place;
    place.repo.commit_file("other.txt", "x\n");
    if (std::string(shape) != "untracked") place.repo.commit_file(kRealName, "one\n");
    place.repo.write(kRealName, "one\ntwo\n");
    if (std::string(shape) == "staged") place.repo.git("add -A");
    const std::string before = place.status();
    auto expect_refused = [&](const char* name, const git::Result<void>& answer) {
      ASSERT_FALSE(answer) << shape << " " << name;
      EXPECT_NE(answer.error().display().find("real name is not valid UTF-8"), std::string::npos)
          << shape << " " << name << ": " << answer.error().display();
      EXPECT_EQ(place.status(), before) << shape << " " << name;
      EXPECT_EQ(place.repo.read(kRealName), "one\ntwo\n") << shape << " " << name;
    };
    for (const auto& [name, command] : whole) {
      expect_refused(name, runtime::block_on(command(place.handle, {kShownName})));
    }
    for (const auto& [name, command] : lines) {
      expect_refused(name, runtime::block_on(command(place.handle, kShownName, {0, 1}, {0, 1})));
    }
  }
  // A name that really holds U+FFFD is a name like any other.
  const Place place;
  place.repo.write(kShownName, "real\n");
  ASSERT_TRUE(runtime::block_on(git::staging::stage(place.handle, {kShownName})));
  EXPECT_EQ(place.index_text(kShownName), "real\n");
}

TEST(Submodules, DiscardingOneWhoseCheckoutMovedIsRefused) {
  const fixture::Repo inner;
  inner.commit_file("s.txt", "first\n");
  const Place place;
  place.repo.commit_file("top.txt", "top\n");
  place.repo.git("-c protocol.file.allow=always submodule add -q " + fixture::quote(inner.root().string()) + " sub");
  place.repo.git("commit -q -m sub");
  const fixture::Checkout sub(place.repo.root() / "sub");
  sub.commit_file("s.txt", "second\n");
  const std::string moved_to = sub.head();
  const std::string before = place.status();
  ASSERT_NE(before, "");

  auto refused = runtime::block_on(git::staging::discard(place.handle, {"sub"}));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("sub is a submodule"), std::string::npos) << refused.error().display();
  EXPECT_EQ(place.status(), before);
  EXPECT_EQ(sub.head(), moved_to);
}

TEST(DeletedFiles, DiscardingSelectedLinesWritesThemBack) {
  struct Row {
    const char* name;
    std::string index;
    Selection old_lines;
    std::string expected;
  };
  const Row rows[] = {
      {"every line, as git restore makes it", "a\nb\nc\n", {0, 1, 2}, "a\nb\nc\n"},
      {"one line", "a\nb\nc\n", {1}, "b\n"},
      {"the first and the last", "a\nb\nc\n", {0, 2}, "a\nc\n"},
      {"a last line without newline", "a\nb", {1}, "b"},
  };
  std::deque<Place> places;
  std::vector<runtime::Task<git::Result<void>>> discarding;
  for (const auto& row : rows) {
    const Place& place = places.emplace_back();
    place.prepare(row.index, row.index, std::nullopt);
    discarding.push_back(git::staging::discard_lines(place.handle, "f.txt", row.old_lines, {}));
  }
  const auto discarded = together(std::move(discarding));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    ASSERT_TRUE(discarded[i]) << discarded[i].error().display();
    EXPECT_EQ(places[i].repo.read("f.txt"), rows[i].expected);
  }
  // Every line written back is the file git restore would make, executable bit included.
  const Place place;
  place.prepare("#!/bin/sh\necho hi\n", std::nullopt, "#!/bin/sh\necho hi\n");
  place.repo.git("update-index --chmod=+x f.txt");
  place.repo.git("commit -q -m mode");
  fs::remove(place.repo.root() / "f.txt");
  ASSERT_TRUE(runtime::block_on(git::staging::discard_lines(place.handle, "f.txt", {0, 1}, {})));
  EXPECT_EQ(place.status(), "");
  EXPECT_EQ(place.file_id("f.txt"), place.index_id("f.txt"));
}

}  // namespace
