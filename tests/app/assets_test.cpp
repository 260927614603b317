// The embedded interface files: how a request path finds its file, and that every stored
// stream decodes to exactly its stored size.
#include <gtest/gtest.h>

#include <regex>

#include "app/assets.hpp"

namespace {

// Checks that a request always resolves to a stored key: queries, fragments and a trailing slash
// are dropped, a missing leading slash is added, and a path with no file falls back to the main
// page.
TEST(Assets, RequestPathsFindTheirFiles) {
  // Whatever the interface build holds, the main page is always stored.
  ASSERT_NE(assets::find("/index.html"), nullptr);
  // The merge page may be absent from the build. The rows that ask for it then expect the main
  // page, so the test holds for both builds.
  bool has_merge = assets::find("/merge.html") != nullptr;
  struct Case {
    const char* name;
    const char* request;
    const char* key;
  };
  const Case cases[] = {
      {"empty path", "", "/index.html"},
      {"root", "/", "/index.html"},
      {"main page by name", "/index.html", "/index.html"},
      {"page without extension", "merge", has_merge ? "/merge.html" : "/index.html"},
      {"page with a query", "merge.html?root=x&path=a%20b", has_merge ? "/merge.html" : "/index.html"},
      {"leading slash and query", "/merge.html?root=%2Ftmp%2Frepo", has_merge ? "/merge.html" : "/index.html"},
      {"trailing slash", "/index.html/", "/index.html"},
      {"unknown file", "/assets/nothing-here.js", "/index.html"},
      {"unknown folder", "/nope/", "/index.html"},
      {"percent-encoded main page", "/%69ndex.html", "/index.html"},
      {"invalid UTF-8 escape", "/%ff%fe.js", "/index.html"},
      {"fragment", "/index.html#top", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(assets::resolve_key(c.request), c.key) << c.name;
}

// Escapes are decoded to bytes first and judged as UTF-8 together: the three bytes E2 9C 93 form
// one check mark, while a lone FF can't occur in UTF-8 and becomes the replacement character. A
// percent sign without two hex digits after it is left as it stands.
TEST(Assets, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(assets::percent_decode("a%20b"), "a b");
  EXPECT_EQ(assets::percent_decode("%E2%9C%93"), "\u2713");
  EXPECT_EQ(assets::percent_decode("%ff"), "\uFFFD");
  EXPECT_EQ(assets::percent_decode("100%"), "100%");   // a lone percent stays
  EXPECT_EQ(assets::percent_decode("%zz"), "%zz");
}

TEST(Assets, EveryStoredFileDecodesToItsSize) {
  ASSERT_FALSE(assets::table().empty());
  // Starts empty, which sorts before every key that begins with a slash, so the first comparison
  // holds. As the comparison is strict, two equal keys fail as well as two in the wrong order.
  std::string_view previous;
  for (const auto& entry : assets::table()) {
    EXPECT_TRUE(entry.key.starts_with("/")) << entry.key;
    EXPECT_LT(previous, entry.key) << "the table must be sorted for lookups";
    previous = entry.key;
    auto bytes = assets::decode(entry);
    ASSERT_TRUE(bytes) << entry.key;
    EXPECT_EQ(bytes->size(), entry.decoded_size) << entry.key;
  }
  // A damaged stream is refused rather than served short.
  const auto& first = assets::table().front();
  // Half of the compressed bytes are paired with the full decoded size, so decoding must report
  // failure instead of returning what it managed to read.
  std::string broken(first.compressed.substr(0, first.compressed.size() / 2));
  EXPECT_FALSE(assets::decode(assets::Entry{first.key, broken, first.decoded_size}));
}

TEST(Assets, ServedPagesCarryTheirMediaType) {
  // The request has no leading slash and carries a query, so serving has to resolve it just as the
  // lookups above do.
  auto page = assets::serve("merge.html?root=x");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime, "text/html; charset=utf-8");
  EXPECT_NE(page->bytes.find("<!doctype html>"), std::string::npos);
  // These paths differ only in their ending, so the ending alone decides the type.
  EXPECT_EQ(assets::mime_type("/assets/a.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(assets::mime_type("/assets/a.woff2"), "font/woff2");
  EXPECT_EQ(assets::mime_type("/assets/a.css"), "text/css; charset=utf-8");
}

TEST(Assets, OnlyFilesNamedForTheirContentAreKept) {
  // a file kept for ever under a name that outlives its content would be served stale
  const std::regex hashed(R"(^/assets/[^/]+-[\w-]{8}\.\w+$)");
  for (const auto& entry : assets::table()) {
    // Entries that are not stored by the browser may keep a plain name. Any other must sit
    // directly in /assets/ and end in a dash, eight characters and an extension, as
    // main-DBaj3Hc7.js does.
    if (assets::cache_control(entry.key) == "no-store") continue;
    EXPECT_TRUE(std::regex_match(std::string(entry.key), hashed)) << entry.key;
  }
  EXPECT_EQ(assets::cache_control("/index.html"), "no-store");
  EXPECT_EQ(assets::cache_control("/merge.html"), "no-store");
  // 31536000 seconds is 365 days of 86400 seconds.
  EXPECT_EQ(assets::cache_control("/assets/main-DBaj3Hc7.js"), "max-age=31536000, immutable");
}

}  // namespace
