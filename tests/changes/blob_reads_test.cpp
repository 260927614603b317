// Blobs read from the object store as the diffs read them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/runtime.hpp"
#include "changes/file_versions.hpp"
#include "git/repository.hpp"
#include "git/tree_files.hpp"
#include "support/fixture.hpp"

namespace {

// A long text read again is taken from the texts kept when its id is the same: it must still be
// what git shows after every change of the index, and never another repository's.
TEST(RevisionTexts, ALongTextReadAgainIsWhatGitShows) {
  fixture::Repo repo, other;
  const std::string long_a(std::size_t{3} << 19, 'a');
  std::string long_b = long_a;
  long_b[12345] = 'b';  // the same size
  repo.write("big.txt", long_a);
  repo.git("add big.txt");
  other.write("big.txt", long_b);
  other.git("add big.txt");
  const git::Repository here(repo.root()), there(other.root());
  const auto read = [](const git::Repository& at, std::size_t limit = git::tree_files::kTextLimit) {
    const auto blobs = runtime::block_on(git::diff::read_blobs(at, {":big.txt", ":absent"}, limit));
    EXPECT_TRUE(blobs.has_value());
    EXPECT_EQ(blobs->at(1).kind, git::diff::Blob::Kind::missing);
    return blobs->at(0);
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    const git::Repository* at;
  };
  const std::vector<Step> steps{
      {"first read", [] {}, &here},
      {"read again", [] {}, &here},
      {"another repository, the same name", [] {}, &there},
      {"the index changed, same size", [&] { repo.write("big.txt", long_b); repo.git("add big.txt"); }, &here},
      {"put back", [&] { repo.write("big.txt", long_a); repo.git("add big.txt"); }, &here},
      {"made short", [&] { repo.write("big.txt", "short\n"); repo.git("add big.txt"); }, &here},
      {"removed from the index", [&] { repo.git("rm -q --cached big.txt"); }, &here},
      {"long again", [&] { repo.write("big.txt", long_b); repo.git("add big.txt"); }, &here},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const auto blob = read(*step.at);
    const auto& checkout = step.at == &here ? repo : other;
    if (checkout.git("ls-files big.txt").empty()) {
      EXPECT_EQ(blob.kind, git::diff::Blob::Kind::missing);
      continue;
    }
    ASSERT_EQ(blob.kind, git::diff::Blob::Kind::text);
    EXPECT_TRUE(blob.text->bytes == checkout.git("show :big.txt"));
  }
  // a kept text past a caller's limit is still judged by that limit
  EXPECT_EQ(read(here, 1000).kind, git::diff::Blob::Kind::too_large);
}

}  // namespace
