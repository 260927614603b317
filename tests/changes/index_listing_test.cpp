// The index read from its file, against git's own listing of it (ls-files --stage): every
// index version, SHA-256 ids, extended flags, conflicts, long and odd names; the forms it
// leaves to git; and a file cut short anywhere.
#include "changes/index_listing.hpp"

#include <gtest/gtest.h>

#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using fixture::quote;

std::string index_bytes(const fixture::Checkout& repo) { return fixture::read_file(repo.root() / ".git" / "index"); }

// Entries of every kind: files with odd names in folders, an executable, a link, a
// submodule, a name longer than the 4095 bytes the entry's own length field holds, files
// added with -N and marked skip-worktree (extended flags), and a conflict's three stages.
void fill(const fixture::Checkout& repo) {
  for (const std::string name : {"plain.txt", "with space.txt", "tab\there.txt", "new\nline.txt", "\xC3\xBC/x.txt",
                                 "d/deep/a.txt", "d/deep/b.txt", "d/e.txt", "x[12].txt", "exec.sh", "both.txt"}) {
    repo.write(name, "base " + name + "\n");
  }
  fs::permissions(repo.root() / "exec.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_symlink("plain.txt", repo.root() / "link");
  repo.git("add -A");
  repo.git("commit -q -m base");
  repo.conflict("both.txt");
  const std::string blob = fixture::trimmed(repo.git("hash-object -w plain.txt"));
  std::string long_name;
  while (long_name.size() < 5000) long_name += "folder" + std::to_string(long_name.size()) + "/";
  repo.git("update-index --add --cacheinfo 100644," + blob + "," + quote(long_name + "file.txt"));
  repo.git("update-index --add --cacheinfo 160000," + fixture::trimmed(repo.git("rev-parse HEAD")) + ",sub");
  repo.write("added later.txt", "new\n");
  repo.git("add -N 'added later.txt'");
  repo.git("update-index --skip-worktree d/e.txt");
}

TEST(IndexListing, ReadsWhatGitListsForEveryVersion) {
  for (const bool sha256 : {false, true}) {
    fixture::Repo repo;
    if (sha256) {
      fs::remove_all(repo.root() / ".git");
      repo.git("init -q -b main --object-format=sha256");
    }
    fill(repo);
    for (const int version : {2, 3, 4}) {
      SCOPED_TRACE(std::string(sha256 ? "SHA-256" : "SHA-1") + ", version " + std::to_string(version));
      repo.git("update-index --index-version " + std::to_string(version));
      const auto listing = git::staging::stage_listing(index_bytes(repo), sha256 ? 32 : 20);
      ASSERT_TRUE(listing);
      EXPECT_EQ(*listing, repo.git("ls-files -z --stage"));
    }
  }
}

TEST(IndexListing, LeavesToGitWhatItDoesNotRead) {
  fixture::Repo repo;
  fill(repo);
  const std::string whole = index_bytes(repo);
  ASSERT_TRUE(git::staging::stage_listing(whole, 20));
  // cut anywhere inside its entries, or given the wrong length of ids, the file reads as nothing
  for (std::size_t cut = 0; cut + 40 < whole.size(); cut += 7) {
    const auto listing = git::staging::stage_listing(whole.substr(0, cut), 20);
    if (listing) {
      EXPECT_NE(*listing, repo.git("ls-files -z --stage")) << "cut at " << cut;
    }
  }
  EXPECT_FALSE(git::staging::stage_listing(whole, 32));
  std::string other_version = whole;
  other_version[7] = 5;
  EXPECT_FALSE(git::staging::stage_listing(other_version, 20));

  // entries kept in a second file
  repo.git("update-index --split-index");
  EXPECT_FALSE(git::staging::stage_listing(index_bytes(repo), 20));
  repo.git("update-index --no-split-index");
  ASSERT_TRUE(git::staging::stage_listing(index_bytes(repo), 20));
}

TEST(IndexListing, LeavesASparseIndexToGit) {
  fixture::Repo repo;
  for (const std::string name : {"top.txt", "in/a.txt", "out/b.txt", "out/deep/c.txt"}) repo.write(name, name + "\n");
  repo.git("add -A");
  repo.git("commit -q -m base");
  repo.git("sparse-checkout set --cone --sparse-index in");
  EXPECT_NE(repo.git("ls-files -z --stage --sparse").find("040000"), std::string::npos) << "a folder entry";
  EXPECT_FALSE(git::staging::stage_listing(index_bytes(repo), 20));
}

}  // namespace
