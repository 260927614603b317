// Repositories for the layout tests and a record of everything on disk under a folder, so a
// test can say that an operation changed nothing at all, or that every file is still
// somewhere after one stopped half-way.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/fixture.hpp"

namespace layout_fixture {

namespace fs = std::filesystem;

// Every entry under `top` (links not followed): its type, permission bits and content (a
// link's target), keyed by its path relative to `top`.
inline std::map<std::string, std::string> listing(const fs::path& top) {
  std::map<std::string, std::string> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(top, fs::directory_options::none, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path path = it->path();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    std::string entry = std::to_string(info.st_mode) + " ";
    if (S_ISLNK(info.st_mode)) {
      entry += "-> " + fs::read_symlink(path).string();
    } else if (S_ISREG(info.st_mode)) {
      entry += fixture::read_file(path);
    }
    out[fs::relative(path, top).string()] = entry;
  }
  return out;
}

// The keys on which two listings differ, for a readable failure.
inline std::string differences(const std::map<std::string, std::string>& a,
                               const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [key, value] : a) {
    auto found = b.find(key);
    if (found == b.end())
      out += "gone: " + key + "\n";
    else if (found->second != value)
      out += "changed: " + key + "\n";
  }
  for (const auto& [key, value] : b) {
    if (!a.contains(key)) out += "new: " + key + "\n";
  }
  return out;
}

// A clone-like repository "shop" in `parent` on branch "main" with a few commits, a
// branch per name in `branches`, and a .gitignore for build/ and .env.
inline fs::path make_shop(const fs::path& parent, const std::string& name = "shop") {
  const fs::path root = parent / name;
  fixture::sh(parent, "git init -q -b main " + fixture::quote(name));
  fixture::Checkout shop(root);
  shop.write(".gitignore", "build/\n.env\n");
  shop.write("readme.md", "# shop\n");
  shop.write("src/app.c", "int main(void) { return 0; }\n");
  shop.write("src/lib/util.c", "int util;\n");
  shop.git("add -A");
  shop.git("commit -q -m start");
  shop.commit_file("notes.txt", "one\ntwo\n", "notes");
  return root;
}

}  // namespace layout_fixture
