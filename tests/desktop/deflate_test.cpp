// Long answers deflated for the window's scheme: whatever the pieces, zlib reads back exactly
// their text, one after another.
#include "desktop/deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace desktop {
namespace {

std::string inflated(const std::string& packed, std::size_t size) {
  std::string out(size, '\0');
  uLongf length = static_cast<uLongf>(size);
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())),
            Z_OK);
  out.resize(length);
  return out;
}

// Bytes that do not shrink: the output outgrows its input.
std::string noise(std::size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

TEST(Deflate, ReadsBackThePiecesInOrder) {
  const std::string rows = [] {
    std::string text;
    for (int i = 0; i < 200'000; ++i) text += "[" + std::to_string(i) + ",\"export const value = compute()\"],";
    return text;
  }();
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"an envelope around a long answer", {"{\"ok\":true,\"value\":", rows, "}"}},
      {"nothing at all", {"", "", ""}},
      {"an empty answer between head and tail", {"{\"ok\":false,\"error\":", "", "}"}},
      {"bytes that do not shrink", {"{", noise(3 << 20), "}"}},
      // packed in slices on threads of their own: slices that begin and end inside pieces
      {"slices across the pieces' seams", {std::string(300'000, 'a'), rows.substr(0, 700'001), std::string(300'000, 'b')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = c.pieces[0] + c.pieces[1] + c.pieces[2];
    const std::string packed = deflated({c.pieces[0], c.pieces[1], c.pieces[2]});
    EXPECT_EQ(inflated(packed, whole.size()), whole);
  }
}

TEST(Deflate, ALongAnswerShrinks) {
  std::string rows;
  for (int i = 0; i < 100'000; ++i) rows += "export const value" + std::to_string(i) + " = compute(\"same\")\n";
  // what it is for: far fewer pieces for the web view to pass on
  EXPECT_LT(deflated({rows}).size(), rows.size() / 5);
}

}  // namespace
}  // namespace desktop
