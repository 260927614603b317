// Self-update: minisign verification against a signature minisign itself made, and the
// install from a loopback server with a key pair made here: a good update replaces the
// program; a tampered package, a wrong key, a cut download or a malformed manifest leaves the
// old program byte for byte and nothing beside it.
#include "app/updates.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <random>

#include <nlohmann/json.hpp>

#include "app/minisign.hpp"
#include "support/fixture.hpp"
#include "support/http_server.hpp"
#include "support/minisign_keys.hpp"

namespace {

namespace fs = std::filesystem;

using testkeys::base64;
using testkeys::KeyPair;

TEST(Minisign, VerifiesSignaturesMadeByMinisign) {
  // Made by minisign itself: a prehashed signature of "1234abc\n" and a legacy one of "test".
  const char* prehashed_key = "RWRaxH7X/Uvk/etgLk05NOsAT5aNTz1d5DjHD2R3s1/URq3vnQw6R790";
  const char* prehashed_signature =
      "untrusted comment: signature from minisign secret key\n"
      "RURaxH7X/Uvk/Q81zoW4nzVrc1gVOQF5PZwD9vxF7TEI6lYC1qvXP4oyPcBiF0QtMDzJZvMj3/M+rm1S0nhxQA0pNtVL3VNFJAg=\n"
      "trusted comment: timestamp:1745588000\tfile:1234abc\thashed\n"
      "bRVIYO+dSrQwLhTY6/kk/0qyIb7xrzPA7qq9RPIpOYBo9hnhL0L/IW5WLSiqaA9tSY+PjYjLJQ8GFqFfZyi4AA==\n";
  const char* legacy_key = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
  const char* legacy_signature =
      "untrusted comment: signature from minisign secret key\n"
      "RWQf6LRCGA9i59SLOFxz6NxvASXDJeRtuZykwQepbDEGt87ig1BNpWaVWuNrm73YiIiJbq71Wi+dP9eKL8OC351vwIasSSbXxwA=\n"
      "trusted comment: timestamp:1555779966\tfile:test\n"
      "QtKMXWyYcwdpZAlPF7tE2ENJkRd1ujvKjlj1m9RtHTBnZPa5WKU5uWRs5GoP5M/VqE81QFuMKI5k/SfNQUaOAA==\n";
  struct Case {
    const char* name;
    const char* key;
    std::string signature;
    std::string data;
    bool valid;
  };
  // The data of the two "other data" cases differs from the signed text by one character and keeps
  // its length. The "another key" case pairs a key and a signature that both parse and verify
  // elsewhere in the table, so only their combination is at fault.
  const Case cases[] = {
      {"prehashed", prehashed_key, prehashed_signature, "1234abc\n", true},
      {"prehashed, base64 of the file", prehashed_key, base64(prehashed_signature), "1234abc\n", true},
      {"prehashed, other data", prehashed_key, prehashed_signature, "1234abd\n", false},
      {"legacy", legacy_key, legacy_signature, "test", true},
      {"legacy, other data", legacy_key, legacy_signature, "tesT", false},
      {"another key", legacy_key, prehashed_signature, "1234abc\n", false},
  };
  for (const auto& c : cases) {
    auto key = minisign::parse_public_key(c.key);
    // Keys and signatures must parse in the invalid cases too; that way a false result below can
    // come only from verify().
    ASSERT_TRUE(key) << c.name << ": " << key.error();
    auto signature = minisign::parse_signature(c.signature);
    ASSERT_TRUE(signature) << c.name << ": " << signature.error();
    EXPECT_EQ(minisign::verify(*key, *signature, c.data).has_value(), c.valid) << c.name;
  }
}

TEST(Minisign, AChangedTrustedCommentOrMalformedTextIsRefused) {
  KeyPair pair('k');
  auto key = minisign::parse_public_key(pair.public_config());
  ASSERT_TRUE(key) << key.error();
  // signature_config() gives the base64 form, in which the comment cannot be edited as text, so it
  // is decoded first. parse_signature() takes either form, as the first test shows.
  auto text = *minisign::decode_base64(pair.signature_config("data"));
  auto good = minisign::parse_signature(text);
  ASSERT_TRUE(good);
  EXPECT_TRUE(minisign::verify(*key, *good, "data"));
  auto changed = text;
  // The replacement has the same 11 characters in length, so only the comment's content changes.
  // If the text were not there, find() would give npos and replace() would throw, so the test
  // cannot go on with an unchanged signature.
  changed.replace(changed.find("timestamp:1"), 11, "timestamp:2");
  auto forged = minisign::parse_signature(changed);
  ASSERT_TRUE(forged);
  auto refused = minisign::verify(*key, *forged, "data");
  ASSERT_FALSE(refused);
  // The data is still the signed data, so the refusal has to be about the comment; checking the
  // message tells it from a refusal for another reason.
  EXPECT_NE(refused.error().find("trusted comment"), std::string::npos);

  for (const char* bad : {"", "not base64!", "untrusted comment: x\nRUQ=\n", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"})
    EXPECT_FALSE(minisign::parse_signature(bad)) << bad;
  // The last entry is the legacy key of the first test with its second character changed: the
  // length is still right, so it must be refused for its content.
  for (const char* bad : {"", "RWQ=", "RUQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"})
    EXPECT_FALSE(minisign::parse_public_key(bad)) << bad;
}

TEST(Updates, ManifestAndVersions) {
  const std::string good = R"({"version":"v2.4.0","notes":"Faster.","pub_date":"2026-01-02T03:04:05Z",
      "platforms":{"linux-x86_64":{"url":"https://example.com/velmor","signature":"c2ln"}}})";
  auto update = updates::parse_manifest(good);
  ASSERT_TRUE(update) << update.error();
  // The manifest says "v2.4.0"; the parsed version comes without the leading "v".
  EXPECT_EQ(update->version, "2.4.0");
  EXPECT_EQ(update->notes, "Faster.");
  EXPECT_EQ(update->url, "https://example.com/velmor");

  struct Bad {
    const char* name;
    const char* text;
  };
  // Apart from the first entry, these are well-formed JSON with a single thing missing or wrong,
  // so a refusal can be traced to that one field.
  const Bad bad[] = {
      {"not JSON", "<html>"},
      {"no version", R"({"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})"},
      {"a version that does not parse", R"({"version":"two","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})"},
      {"no entry for this platform", R"({"version":"2.4.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})"},
      {"no signature", R"({"version":"2.4.0","platforms":{"linux-x86_64":{"url":"u"}}})"},
      {"notes of another type", R"({"version":"2.4.0","notes":3,"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})"},
  };
  for (const auto& c : bad) {
    auto parsed = updates::parse_manifest(c.text);
    ASSERT_FALSE(parsed) << c.name;
    // Errors have to be one sentence on one line: a full stop at the end, and no line break
    // carried over from the JSON parser or the manifest.
    EXPECT_EQ(parsed.error().back(), '.') << c.name;
    EXPECT_EQ(parsed.error().find('\n'), std::string::npos) << c.name;
  }

  struct Order {
    const char* candidate;
    const char* current;
    bool newer;
  };
  // Parts compare as numbers, so 10.0.0 is above 9.9.9 although it sorts lower as text. A
  // pre-release is below its own release but above an earlier one (2.3.1-rc.1 is newer than
  // 2.3.0), build metadata does not count, and an equal version is not newer.
  const Order order[] = {{"2.4.0", "2.3.0", true}, {"2.3.0", "2.3.0", false}, {"2.2.9", "2.3.0", false},
                         {"10.0.0", "9.9.9", true}, {"2.3.0", "2.3.0-beta", true}, {"2.3.0-beta", "2.3.0", false},
                         {"2.3.1-rc.1", "2.3.0", true}, {"2.3.0+build.5", "2.3.0", false}};
  for (const auto& c : order)
    EXPECT_EQ(updates::is_newer(*context::parse_semver(c.candidate), *context::parse_semver(c.current)), c.newer)
        << c.candidate << " against " << c.current;
}

// An install folder holding the old program, and a server offering a new one.
struct InstallFixture {
  // The process id and a random number keep tests that run at the same time out of each other's
  // folders. This member must stay declared before program, whose initialiser uses it.
  fs::path folder = fs::temp_directory_path() / ("velmor-update-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(std::random_device()()));
  fs::path program = folder / "velmor";
  std::string old_bytes = "#!/bin/sh\necho old\n";
  // 200019 bytes against the old program's 19, so an old file that was only partly overwritten, or
  // a new one that was cut, cannot pass for the other.
  std::string new_bytes = std::string(200000, 'n') + "#!/bin/sh\necho new\n";
  KeyPair pair{'a'};

  InstallFixture() {
    fs::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the mode is set and before a test reads them.
    std::ofstream(program, std::ios::binary) << old_bytes;
    // An uncommon mode, so that a test can tell whether the installed program took over the old
    // one's permissions or got the defaults of a new file.
    fs::permissions(program, fs::perms(0750));
  }
  ~InstallFixture() { fs::remove_all(folder); }

  std::string installed() const {
    std::ifstream in(program, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts the folder's entries. A result of 1 means that only the program is there, with no
  // partial download or backup beside it.
  std::size_t files_in_folder() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})); }
};

// States no package size; sized_manifest() adds one for the tests that need it. The package
// address is built on base, so base must already hold the server's address when this is called.
std::string manifest(const std::string& base, const std::string& signature, const std::string& version = "2.4.0") {
  return nlohmann::json{{"version", version},
                        {"notes", "New things."},
                        {"pub_date", "2026-01-02T03:04:05Z"},
                        {"platforms", {{"linux-x86_64", {{"url", base + "/velmor"}, {"signature", signature}}}}}}
      .dump();
}

TEST(Updates, AVerifiedUpdateReplacesTheProgram) {
  InstallFixture f;
  std::string signature = f.pair.signature_config(f.new_bytes);
  std::string base;
  // The handler captures base by reference because the address is known only once the server
  // exists. It is assigned below, before the first request, and the handler reads it when it
  // answers. What the handler refers to is declared before the server and so outlives it.
  testhttp::Server server([&](const testhttp::Received& request) {
    if (request.target == "/latest.json") return testhttp::Answer{200, "application/json", manifest(base, signature)};
    return testhttp::Answer{200, "application/octet-stream", f.new_bytes};
  });
  base = server.base();

  auto found = updates::check(base + "/latest.json", *context::parse_semver("2.3.0"));
  ASSERT_TRUE(found) << found.error();
  // The result has two layers: the outer one holds an error if the check failed, the inner one is
  // empty if nothing newer is offered. The second check, made as version 2.4.0, must succeed and
  // find nothing.
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "2.4.0");
  auto none = updates::check(base + "/latest.json", *context::parse_semver("2.4.0"));
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());

  std::optional<std::size_t> total;
  std::size_t received = 0;
  // The first callback is given the total, if known, and the second the size of a piece, not a
  // running sum, which is why the test adds them up. This manifest states no size, so the total
  // has to come from the download itself.
  updates::Progress progress{[&](std::optional<std::size_t> t) { total = t; }, [&](std::size_t n) { received += n; }};
  auto installed = updates::download_and_install(**found, f.pair.public_config(), f.program, progress);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(f.installed(), f.new_bytes);
  EXPECT_EQ(total, f.new_bytes.size());
  EXPECT_EQ(received, f.new_bytes.size());
  EXPECT_EQ(fs::status(f.program).permissions(), fs::perms(0750));
  EXPECT_EQ(f.files_in_folder(), 1u);
}

TEST(Updates, AnythingWrongLeavesTheOldProgram) {
  struct Case {
    const char* name;
    bool wrong_key;
    bool tamper;
    bool cut;
    bool malformed;
    const char* says;
  };
  // At most one flag is set in a case, and the expected text names that cause, so a case cannot
  // pass by failing for another reason.
  const Case cases[] = {
      {"a tampered package", false, true, false, false, "signature does not verify"},
      {"a wrong key", true, false, false, false, "another key"},
      {"a download cut short", false, false, true, false, "cut short"},
      {"a malformed manifest", false, false, false, true, "malformed"},
  };
  for (const auto& c : cases) {
    InstallFixture f;
    std::string signature = f.pair.signature_config(f.new_bytes);
    std::string served = f.new_bytes;
    // Byte 10 lies in the run of n's, so the length stays the same and only the signature can show
    // the change. The signature was made from new_bytes before this.
    if (c.tamper) served[10] = 'X';
    std::string base;
    testhttp::Server server([&](const testhttp::Received& request) {
      if (request.target == "/latest.json")
        return testhttp::Answer{200, "application/json", c.malformed ? R"({"version":"2.4.0","platforms":[]})" : manifest(base, signature)};
      testhttp::Answer answer{200, "application/octet-stream", served};
      // Sends 100009 of the 200019 bytes.
      if (c.cut) answer.cut_after = served.size() / 2;
      return answer;
    });
    base = server.base();
    // Takes the error of whichever step refuses: the malformed manifest stops at check(), while
    // the other cases pass it and must be refused by download_and_install().
    std::string error;
    auto found = updates::check(base + "/latest.json", *context::parse_semver("2.3.0"));
    if (!found) {
      error = found.error();
    } else {
      ASSERT_TRUE(found->has_value()) << c.name;
      KeyPair other('b');
      // The package is signed with the fixture's pair, so handing over the other pair's public key
      // makes a sound package fail on the key alone. The empty progress argument shows that
      // callbacks are optional.
      auto installed = updates::download_and_install(**found, (c.wrong_key ? other : f.pair).public_config(), f.program, {});
      ASSERT_FALSE(installed) << c.name;
      error = installed.error();
    }
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    EXPECT_EQ(f.installed(), f.old_bytes) << c.name;
    EXPECT_EQ(f.files_in_folder(), 1u) << c.name;
  }
}

std::size_t resident_kib() { return fixture::memory_kib("VmRSS"); }

std::string sized_manifest(const std::string& base, const std::string& signature, std::size_t size) {
  // The leading :: is needed because the local variable has the same name as the function and
  // would hide it in its own initialiser.
  auto manifest = nlohmann::json::parse(::manifest(base, signature));
  manifest["platforms"]["linux-x86_64"]["size"] = size;
  return manifest.dump();
}

TEST(Updates, WhateverTheServerSendsStaysWithinTheLimitsAndFailsClearly) {
  // The limits are shared by the whole process, so they are kept here and put back at the end for
  // the tests that follow.
  const updates::Limits limits = updates::limits();
  // The trickling servers are cut short after a second; the others keep the usual limits,
  // so a loaded machine's slow answer is not taken for a trickle.
  updates::Limits short_stall = limits;
  short_stall.stall_rate = 1024;
  short_stall.stall_time = std::chrono::seconds(1);
  short_stall.deadline_base = std::chrono::seconds(1);
  // The deadline is the base plus the size divided by this rate. With 1 GiB a second the division
  // gives 0 for the packages here, so the deadline is just the base of one second.
  short_stall.least_rate = std::size_t{1} << 30;
  struct Case {
    const char* name;
    // The answers are functions because a signed manifest depends on the server's address and on
    // the key pair of the fixture, which are made anew for each case.
    std::function<testhttp::Answer(const std::string& base, InstallFixture& f)> manifest;
    std::function<testhttp::Answer(InstallFixture& f)> package;
    const char* says;
    bool trickles = false;
  };
  const auto signed_manifest = [](const std::string& base, InstallFixture& f) {
    return testhttp::Answer{200, "application/json", sized_manifest(base, f.pair.signature_config(f.new_bytes), f.new_bytes.size())};
  };
  const auto the_package = [](InstallFixture& f) { return testhttp::Answer{200, "application/octet-stream", f.new_bytes}; };
  const Case cases[] = {
      {"a manifest without end",
       [](const std::string&, InstallFixture&) {
         // Eight times the limit of 1 MiB. The check fails here, so the package of this case is
         // never asked for.
         return testhttp::Answer{200, "application/json", "{\"notes\":\"" + std::string(8 << 20, 'x') + "\"}"};
       },
       the_package, "The update manifest is larger than 1 MiB, so it was not read."},
      {"a package larger than stated", signed_manifest,
       [](InstallFixture& f) {
         // The first 200019 bytes are exactly the signed package. A download that just stopped at
         // the stated size would verify, so the surplus itself has to cause the refusal.
         return testhttp::Answer{200, "application/octet-stream", f.new_bytes + std::string(4 << 20, 'x')};
       },
       "The update is larger than its manifest says, so it was not installed."},
      {"a package that trickles", signed_manifest,
       [](InstallFixture& f) {
         testhttp::Answer answer{200, "application/octet-stream", f.new_bytes};
         // Far below the stall rate of 1024 set above.
         answer.trickle = 2;
         return answer;
       },
       "The update's download was cut short", true},
      // Above the stall rate, and at that rate the package would take sixteen seconds.
      {"a package that trickles past its deadline",
       [](const std::string& base, InstallFixture& f) {
         const std::string big(64 << 10, 'y');
         // The size and signature match what the package handler below would send in full, so
         // nothing but the time taken is wrong with this update.
         return testhttp::Answer{200, "application/json", sized_manifest(base, f.pair.signature_config(big), big.size())};
       },
       [](InstallFixture&) {
         testhttp::Answer answer{200, "application/octet-stream", std::string(64 << 10, 'y')};
         // 64 KiB at 4096 bytes a second takes 16 seconds. The rate is four times the stall rate,
         // so the stall rule does not apply and the one-second deadline has to end the download.
         answer.trickle = 4096;
         return answer;
       },
       "The update's download was cut short", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the check, because the manifest is fetched under these limits too.
    updates::set_limits(c.trickles ? short_stall : limits);
    InstallFixture f;
    std::string base;
    testhttp::Server server([&](const testhttp::Received& request) {
      return request.target == "/latest.json" ? c.manifest(base, f) : c.package(f);
    });
    base = server.base();
    std::string error;
    auto found = updates::check(base + "/latest.json", *context::parse_semver("2.3.0"));
    if (!found) {
      error = found.error();
    } else {
      ASSERT_TRUE(found->has_value());
      auto installed = updates::download_and_install(**found, f.pair.public_config(), f.program, {});
      ASSERT_FALSE(installed);
      error = installed.error();
    }
    // Only the start is compared, since the "cut short" messages may go on with a detail.
    EXPECT_TRUE(error.starts_with(c.says)) << error;
    EXPECT_EQ(f.installed(), f.old_bytes);
    EXPECT_EQ(f.files_in_folder(), 1u);
  }
  updates::set_limits(limits);
}

TEST(Updates, ADownloadsDeadlineFollowsItsStatedSize) {
  // A fresh Limits holds the built-in defaults, whatever another test has set for the process.
  updates::Limits limits;
  EXPECT_EQ(updates::download_deadline(std::nullopt, limits), limits.unsized_deadline);
  // With a size of 0 only the base remains, which differs from an unknown size: that has a fixed
  // deadline of its own.
  EXPECT_EQ(updates::download_deadline(0, limits), limits.deadline_base);
  // A full-size package at the least rate: a little under five hours.
  const auto largest = updates::download_deadline(limits.package, limits);
  EXPECT_EQ(largest, limits.deadline_base + std::chrono::seconds(limits.package / limits.least_rate));
  EXPECT_LT(largest, std::chrono::hours(5));
}

// The most the process held at once since the last reset.
std::size_t peak_kib() { return fixture::memory_kib("VmHWM"); }

// Writing 5 here makes Linux set the VmHWM peak back to the current resident size. Without it the
// peak would still include the 96 MiB string built during the test's setup.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST(Updates, ALargePackageIsVerifiedWithoutBeingHeldInMemory) {
  InstallFixture f;
  const fs::path served = fs::temp_directory_path() / ("velmor-package-" + std::to_string(::getpid()));
  std::string signature;
  std::size_t size = 0;
  {
    // The string lives only in this block, so its 96 MiB are released before memory is measured.
    const std::string bytes(96 << 20, 'n');
    signature = f.pair.signature_config(bytes);
    std::ofstream(served, std::ios::binary) << bytes;
    size = bytes.size();
  }
  std::string base;
  testhttp::Server server([&](const testhttp::Received& request) {
    if (request.target == "/latest.json") return testhttp::Answer{200, "application/json", sized_manifest(base, signature, size)};
    testhttp::Answer answer{200, "application/octet-stream", ""};
    // The body is named by its file rather than put in the answer. The server runs in this same
    // process, so a copy held by the handler would count towards the measured peak.
    answer.file = served.string();
    return answer;
  });
  base = server.base();
  auto found = updates::check(base + "/latest.json", *context::parse_semver("2.3.0"));
  ASSERT_TRUE(found && found->has_value());
  reset_peak();
  // Taken after the reset and right before the install, so the difference to the peak covers the
  // download, the verification and the replacement.
  const std::size_t before = resident_kib();
  auto installed = updates::download_and_install(**found, f.pair.public_config(), f.program, {});
  const std::size_t peak = peak_kib();
  // Removed before the assertions, because a failing ASSERT returns at once and would leave the 96
  // MiB file behind.
  fs::remove(served);
  ASSERT_TRUE(installed) << installed.error();
  // Allows 32 MiB of growth, a third of the package, so holding the whole of it would go over the
  // limit while ordinary buffers fit.
  EXPECT_LT(peak, before + 32 * 1024);
  EXPECT_EQ(fs::file_size(f.program), size);
}

TEST(Updates, NoKeyNoInstall) {
  InstallFixture f;
  // The Update is built by hand, without check(), so the refusal has to come from
  // download_and_install() itself.
  updates::Update update{"2.4.0", "", "", "http://127.0.0.1:1/velmor", f.pair.signature_config(f.new_bytes)};
  auto installed = updates::download_and_install(update, "", f.program, {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(f.installed(), f.old_bytes);
}

}  // namespace
