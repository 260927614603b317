// A repository per table row for the line-staging tests, and the helper that runs one
// staging task per row at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime.hpp"
#include "git/repository.hpp"
#include "support/fixture.hpp"

namespace staging_places {

// One repository and what the checks read of it.
struct Place {
  fixture::Repo repo;
  git::Repository handle{repo.root()};

  std::string index_text(const std::string& path) const { return repo.git("show " + fixture::quote(":" + path)); }
  std::string index_id(const std::string& path) const { return repo.git("rev-parse " + fixture::quote(":" + path)); }
  std::string file_id(const std::string& path) const { return repo.git("hash-object -- " + fixture::quote(path)); }
  std::string status() const { return repo.git("status --porcelain --untracked-files=all"); }

  // Commits `head` (when given) as f.txt, then stages `index` (none: f.txt untracked), then
  // writes `working` (none: the file deleted).
  void prepare(const std::optional<std::string>& head, const std::optional<std::string>& index,
               const std::optional<std::string>& working) const {
    if (head) repo.commit_file("f.txt", *head);
    if (index) {
      repo.write("f.txt", *index);
      repo.git("add f.txt");
    }
    if (working) {
      repo.write("f.txt", *working);
    } else {
      std::filesystem::remove(repo.root() / "f.txt");
    }
  }
};

// Runs one task per row of a table together and answers their results in row order: each
// row has a repository of its own, and waiting for git is most of a row's time.
template <class T>
std::vector<T> together(std::vector<runtime::Task<T>> tasks) {
  return runtime::block_on(runtime::all(std::move(tasks)));
}

}  // namespace staging_places
