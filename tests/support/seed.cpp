#include "support/seed.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture.hpp"

namespace fixture {

namespace {

// Names the folder a seed was made in, so its copies can be relocated.
constexpr const char* kOrigin = ".seed-origin";

// Where this build of the test program keeps its seeds: beside the executable, one folder
// per build, so a rebuilt program never copies what an older recipe made. Where the build
// tree cannot be written, seeds last for this process only.
const fs::path& seed_store() {
  static std::unique_ptr<TempDir> fallback;
  static const fs::path store = [] {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const auto built = fs::last_write_time(program, error).time_since_epoch().count();
    const fs::path all = program.string() + ".seeds";
    const fs::path here = all / std::to_string(built);
    if (!error && (fs::create_directories(here, error), !error)) {
      for (const auto& entry : fs::directory_iterator(all, error)) {
        if (entry.path() != here) fs::remove_all(entry.path(), error);  // an earlier build's
      }
      return here;
    }
    fallback = std::make_unique<TempDir>();
    return fallback->path();
  }();
  return store;
}

// Holds an exclusive lock on a file for as long as it lives.
class Lock {
 public:
  explicit Lock(const fs::path& file) : fd_(::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + file.string());
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) throw std::runtime_error("cannot lock " + file.string());
    }
  }
  ~Lock() { ::close(fd_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  int fd_;
};

void replace_all(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = read_file(file);
  bool changed = false;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
    changed = true;
  }
  if (changed) write_file(file, text);
}

// True when the work tree at `root` has an index whose stat data must be brought up to date.
bool has_index(const fs::path& root) {
  const fs::path dot_git = root / ".git";
  if (fs::is_directory(dot_git)) return fs::exists(dot_git / "index");
  std::string link = read_file(dot_git);
  if (!link.starts_with("gitdir: ")) return false;
  while (!link.empty() && (link.back() == '\n' || link.back() == '\r')) link.pop_back();
  fs::path git_dir = link.substr(8);
  if (git_dir.is_relative()) git_dir = root / git_dir;
  return fs::exists(git_dir / "index");
}

}  // namespace

const fs::path& Seed::folder() const {
  std::call_once(made_, [this] {
    private_home();
    const fs::path store = seed_store();
    const fs::path done = store / name_;
    Lock lock(store / (name_ + ".lock"));  // another process may be making the same seed
    if (!fs::exists(done / kOrigin)) {
      const fs::path making = store / (name_ + ".making");
      fs::remove_all(done);
      fs::remove_all(making);
      fs::create_directories(making);
      make_(making);
      if (::testing::Test::HasFailure()) {
        fs::remove_all(making);
        throw std::runtime_error("the seed " + name_ + " could not be made");
      }
      write_file(making / kOrigin, making.string());
      fs::rename(making, done);
    }
    origin_ = read_file(done / kOrigin);
    folder_ = done;
  });
  return folder_;
}

void Seed::copy_to(const fs::path& into) const {
  const fs::path& from = folder();
  fs::copy(from, into, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove(into / kOrigin);
  // git keeps absolute paths in a few files (remote addresses, the links between a worktree
  // and its repository): they must name the copy, never the seed.
  std::vector<fs::path> work_trees;
  for (auto entry = fs::recursive_directory_iterator(into); entry != fs::recursive_directory_iterator(); ++entry) {
    if (entry->is_symlink()) continue;
    const fs::path name = entry->path().filename();
    if (name == ".git") work_trees.push_back(entry->path().parent_path());
    if (entry->is_regular_file() && (name == "config" || name == "gitdir" || name == ".git")) {
      replace_all(entry->path(), origin_, into.string());
    }
  }
  // A copied file has a new inode and times: refreshed, the index says what it said of the
  // seed, instead of every tracked file looking touched.
  for (const auto& root : work_trees) {
    if (has_index(root)) run_git(root, {"update-index", "-q", "--unmerged", "--refresh"}, true);
  }
}

}  // namespace fixture
