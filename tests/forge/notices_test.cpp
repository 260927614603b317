// Which notices the open changes raise against what was seen before, their wording, and the
// file that keeps what was seen: kept whole through a full disk or a crash mid-write, and read
// as first sight when it is damaged.
#include "forge/notices.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/fixture.hpp"
#include "support/hostile_files.hpp"

namespace {

using forge::notices::Notice;
using forge::notices::NoticeKind;
using forge::notices::notices_since;
using forge::notices::read_seen;
using forge::notices::Seen;
using forge::notices::SeenRequest;
using forge::notices::write_seen;
using github::client::CheckState;
using github::client::PullRequest;
using github::client::ReviewMark;

PullRequest change(std::uint64_t number, std::string author, CheckState checks = CheckState::Passing,
                   bool draft = false, std::vector<ReviewMark> reviews = {}) {
  PullRequest request;
  request.number = number;
  request.title = "Change " + std::to_string(number);
  request.author = std::move(author);
  request.check_state = checks;
  request.is_draft = draft;
  request.reviews = std::move(reviews);
  return request;
}

// What notices_since raises on the second of two reads.
std::vector<Notice> second_read(const std::vector<PullRequest>& before, const std::vector<PullRequest>& now,
                                std::string_view me) {
  const auto [first, seen] = notices_since(std::nullopt, before, me);
  EXPECT_TRUE(first.empty()) << "first sight announces nothing";
  return notices_since(seen, now, me).first;
}

TEST(NoticesSince, WhatEachChangeRaises) {
  const ReviewMark by_cy{"cy", "2026-01-02T10:00:00Z"};
  const ReviewMark cy_again{"cy", "2026-01-03T09:00:00Z"};
  const ReviewMark by_me{"lee", "2026-01-02T11:00:00Z"};
  const struct {
    const char* name;
    std::vector<PullRequest> before, now;
    std::string me;
    std::vector<Notice> raised;
  } cases[]{
      {"someone else opens one", {}, {change(12, "bo")}, "lee", {{NoticeKind::Opened, 12, "Change 12", "bo"}}},
      {"my own new change", {}, {change(12, "lee")}, "lee", {}},
      {"a draft by someone else waits", {}, {change(12, "bo", CheckState::Passing, true)}, "lee", {}},
      {"and is announced when it leaves draft",
       {change(12, "bo", CheckState::Passing, true)},
       {change(12, "bo")},
       "lee",
       {{NoticeKind::Opened, 12, "Change 12", "bo"}}},
      {"a change seen before", {change(12, "bo")}, {change(12, "bo")}, "lee", {}},
      {"my checks start failing",
       {change(7, "lee", CheckState::Pending)},
       {change(7, "lee", CheckState::Failing)},
       "lee",
       {{NoticeKind::ChecksFailed, 7, "Change 7", "lee"}}},
      {"and keep failing", {change(7, "lee", CheckState::Failing)}, {change(7, "lee", CheckState::Failing)}, "lee", {}},
      {"someone else's checks fail", {change(7, "bo")}, {change(7, "bo", CheckState::Failing)}, "lee", {}},
      {"a review of mine by someone else, not my own mark",
       {change(7, "lee")},
       {change(7, "lee", CheckState::Passing, false, {by_me, by_cy})},
       "lee",
       {{NoticeKind::Reviewed, 7, "Change 7", "cy"}}},
      {"the same mark again",
       {change(7, "lee", CheckState::Passing, false, {by_cy})},
       {change(7, "lee", CheckState::Passing, false, {by_cy})},
       "lee",
       {}},
      {"the same reviewer again, later",
       {change(7, "lee", CheckState::Passing, false, {by_cy})},
       {change(7, "lee", CheckState::Passing, false, {cy_again})},
       "lee",
       {{NoticeKind::Reviewed, 7, "Change 7", "cy"}}},
      {"failing and reviewed at once, in that order",
       {change(7, "lee")},
       {change(7, "lee", CheckState::Failing, false, {by_cy})},
       "lee",
       {{NoticeKind::ChecksFailed, 7, "Change 7", "lee"}, {NoticeKind::Reviewed, 7, "Change 7", "cy"}}},
      {"a change that dropped out and came back",
       {change(12, "bo")},
       {change(13, "lee")},
       "lee",
       {}},
      {"nobody known: nothing at all",
       {change(7, "lee")},
       {change(12, "bo"), change(7, "lee", CheckState::Failing, false, {by_cy})},
       "",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(second_read(c.before, c.now, c.me), c.raised);
  }
}

TEST(NoticesSince, WhatIsKeptAsSeenIsTheListAlone) {
  const ReviewMark mark{"cy", "t"};
  std::optional<Seen> previous = Seen{{{99, SeenRequest{CheckState::Failing, false, {}}}}};
  const auto [raised, next] = notices_since(
      previous, {change(3, "bo", CheckState::Pending), change(4, "a"), change(3, "bo", CheckState::Failing, true, {mark})},
      "lee");
  EXPECT_EQ(next.requests.size(), 2u);
  EXPECT_FALSE(next.requests.contains(99));
  // When a number occurs twice, the later one is what was seen.
  EXPECT_EQ(next.requests.at(3), (SeenRequest{CheckState::Failing, true, {mark}}));
}

TEST(NoticeWording, HeadingAndBodyPerKind) {
  using forge::notices::wording;
  EXPECT_EQ(wording({NoticeKind::Opened, 12, "Faster status", "bo"}),
            std::make_pair(std::string("bo opened a change"), std::string("#12 Faster status")));
  EXPECT_EQ(wording({NoticeKind::ChecksFailed, 7, "Mine", "lee"}),
            std::make_pair(std::string("Checks failed"), std::string("#7 Mine")));
  EXPECT_EQ(wording({NoticeKind::Reviewed, 7, "Mine", "cy"}),
            std::make_pair(std::string("cy reviewed your change"), std::string("#7 Mine")));
  EXPECT_EQ(nlohmann::ordered_json(Notice{NoticeKind::Opened, 12, "T", "bo"}).dump(),
            R"({"kind":"opened","number":12,"title":"T","author":"bo"})");
}

TEST(NoticesFile, KeepsEveryRepositoryInTheDocumentedShape) {
  fixture::TempDir dir;
  const auto file = dir.path() / "data" / "nested" / "notices.json";
  const Seen first{{{12, SeenRequest{CheckState::Failing, true, {{"cy", "2026-01-02T10:00:00Z"}}}}}};
  const Seen second{{{3, SeenRequest{CheckState::None, false, {}}}}};
  EXPECT_EQ(read_seen(file, "/r/one"), std::nullopt);
  write_seen(file, "/r/one", first);
  write_seen(file, "/r/two", second);
  EXPECT_EQ(read_seen(file, "/r/one"), first);
  EXPECT_EQ(read_seen(file, "/r/two"), second);
  EXPECT_EQ(read_seen(file, "/r/three"), std::nullopt);

  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find(R"("/r/one":{"requests":{"12":{"check_state":"failing","is_draft":true,)"
                      R"("reviews":[{"author":"cy","submittedAt":"2026-01-02T10:00:00Z"}]}}})"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(' '), std::string::npos) << "written without white space";
}

TEST(NoticesFile, ADamagedFileIsFirstSightAndIsWrittenAfresh) {
  fixture::TempDir dir;
  const auto file = dir.path() / "notices.json";
  const Seen seen{{{1, SeenRequest{CheckState::Passing, false, {}}}}};
  const char* damaged[]{
      "",
      R"({"/r/one":{"requests":{"12":{"check_state":"failing","is_dr)",  // cut short
      "not json",
      "[]",
      R"({"/r/one":{"requests":{"12":{"check_state":"broken","is_draft":true,"reviews":[]}}}})",
      R"({"/r/one":{"requests":{"x12":{"check_state":"failing","is_draft":true,"reviews":[]}}}})",
      R"({"/r/one":{"requests":{"12":{"check_state":"failing","reviews":[]}}}})",
      R"({"/r/one":{}})",
      "{\"/r/one\":{\"requests\":{}},\"\xff\":{\"requests\":{}}}",
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_EQ(read_seen(file, "/r/one"), std::nullopt);
    write_seen(file, "/r/two", seen);
    EXPECT_EQ(read_seen(file, "/r/two"), seen);
    EXPECT_EQ(read_seen(file, "/r/one"), std::nullopt);
  }
  // Unknown fields are no damage.
  std::ofstream(file, std::ios::trunc)
      << R"({"/r/one":{"requests":{"1":{"check_state":"passing","is_draft":false,"reviews":[],"extra":1}},"x":2}})";
  EXPECT_EQ(read_seen(file, "/r/one"), seen);
}

// Anything but a plain file of a sane size at its name is first sight too, found at once,
// and is replaced by the next write.
TEST(NoticesFile, AnythingButAPlainFileIsFirstSight) {
  const Seen seen{{{1, SeenRequest{CheckState::Passing, false, {}}}}};
  for (const auto& hostile : fixture::kHostileFiles) {
    SCOPED_TRACE(hostile.name);
    fixture::TempDir dir;
    const auto file = dir.path() / "notices.json";
    hostile.plant(file);
    fixture::reset_memory_peak();
    const std::size_t before = fixture::memory_kib("VmRSS");
    EXPECT_EQ(read_seen(file, "/r/one"), std::nullopt);
    write_seen(file, "/r/two", seen);
    EXPECT_EQ(read_seen(file, "/r/two"), seen);
    EXPECT_LT(fixture::memory_kib("VmHWM"), before + 64 * 1024);
  }
}

// What a file of many changes looks like, and a way to write it that never finishes.
Seen many_changes() {
  Seen big;
  for (std::uint64_t n = 1; n <= 2000; ++n) {
    big.requests[n] = SeenRequest{CheckState::Pending, n % 2 == 0, {{"reviewer" + std::to_string(n), "t"}}};
  }
  return big;
}

TEST(NoticesFile, AFullDiskMidWriteLeavesTheOldFileWhole) {
  fixture::TempDir dir;
  const auto file = dir.path() / "notices.json";
  const Seen big = many_changes();
  write_seen(file, "/r/kept", big);
  const auto size = std::filesystem::file_size(file);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file system has room for half of what is about to be written.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(size / 2), static_cast<rlim_t>(size / 2)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    write_seen(file, "/r/other", big);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(read_seen(file, "/r/kept"), big);
  EXPECT_EQ(read_seen(file, "/r/other"), std::nullopt);
}

TEST(NoticesFile, SurvivesAKillInTheMiddleOfWriting) {
  fixture::TempDir dir;
  const auto file = dir.path() / "notices.json";
  const Seen big = many_changes();
  write_seen(file, "/r/kept", big);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) write_seen(file, "/r/busy", big);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(read_seen(file, "/r/kept"), big) << "round " << round;
  }
}

}  // namespace
