#include "shell/watcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "base/files.hpp"

namespace watcher {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 10> noise_pieces = {
    "/.git/objects/", "/.git/logs/", "/.git/refs/remotes/", "/.git/FETCH_HEAD", "/.git/COMMIT_EDITMSG",
    "/target/",       "/node_modules/", "/.build/",          "/DerivedData/",      "/dist/"};

constexpr std::uint32_t folder_events = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                        IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// The kernel's per-user watch limit is shared by every program; reaching it is worth one line.
std::atomic<bool> limit_reported = false;

void report_limit(const fs::path& folder) {
  if (limit_reported.exchange(true)) return;
  spdlog::warn(
      "the system's limit of file watches (fs.inotify.max_user_watches) is reached at {}: changes in folders "
      "watched from here on are not seen",
      folder.string());
}

// The most a file that names a git directory holds.
constexpr std::size_t kPointerLimit = 64 * 1024;

std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// The git directory a ".git" file points to ("gitdir: <path>", relative to the folder).
std::optional<fs::path> linked_git_directory(const fs::path& root) {
  // Read as a plain file of a few lines at most: a FIFO at the name must not hold the watch.
  const auto text = files::read_regular_file(root / ".git", kPointerLimit);
  if (!text) return std::nullopt;
  const std::string line = first_line(*text);
  if (!line.starts_with("gitdir:")) return std::nullopt;
  std::string_view path = std::string_view(line).substr(7);
  while (!path.empty() && (path.front() == ' ' || path.front() == '\t')) path.remove_prefix(1);
  while (!path.empty() && (path.back() == '\r' || path.back() == ' ')) path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  fs::path gitdir(path);
  return gitdir.is_absolute() ? gitdir : (root / gitdir).lexically_normal();
}

}  // namespace

bool is_noise(std::string_view relative) {
  for (auto piece : noise_pieces)
    if (relative.find(piece) != std::string_view::npos) return true;
  return false;
}

void Burst::change(Clock::time_point now) {
  last_ = now;
  if (!open_) first_ = now;
  open_ = true;
}

bool Burst::due(Clock::time_point now) {
  if (!open_) return false;
  if (now - last_ < quiet_period && now - first_ < longest_burst) return false;
  open_ = false;
  return true;
}

namespace {
std::atomic<std::uint64_t> watches_made = 0;  // numbers each watch's marks
}  // namespace

struct Watch::State {
  int fd = -1;
  const std::uint64_t serial = ++watches_made;
  std::atomic<bool> stop = false;
  std::function<void()> changed;
  fs::path root;
  std::string root_relative;  // "" for a working tree, "/.git" for a bare repository
  int root_wd = -1;           // -1 while the root folder is gone

  // Touched only by the thread that sets the watch up, then only under `reading`.
  struct Folder {
    fs::path path;
    std::string relative;  // "/src", "/.git/refs/heads"
  };
  std::unordered_map<int, Folder> folders;
  std::vector<std::pair<fs::path, std::string>> git_trees;  // git directories outside the root
  std::atomic<std::size_t> count = 0;
  // Held while events are read and the folders changed, by the watch's thread or by `mark`.
  std::mutex reading;
  std::uint64_t events = 0;
  bool pending_change = false;  // `mark` read a counted change: the burst is the thread's to open

  ~State() {
    if (fd >= 0) ::close(fd);
  }

  // Watches one folder; the error of inotify_add_watch, or 0.
  int add_one(const fs::path& path, const std::string& relative) {
    int wd = ::inotify_add_watch(fd, path.c_str(), folder_events);
    if (wd < 0) {
      if (errno == ENOSPC) report_limit(path);
      return errno;
    }
    folders.insert_or_assign(wd, Folder{path, relative});
    count = folders.size();
    if (path == root && relative == root_relative) root_wd = wd;
    return 0;
  }

  // The root was deleted or moved away: what is watched is no longer the repository at
  // that path. A repository made again there (a fresh clone) is picked up by `regain`.
  void lose_root() {
    for (const auto& [wd, folder] : folders) ::inotify_rm_watch(fd, wd);
    folders.clear();
    count = 0;
    root_wd = -1;
  }

  // Watches the root again once a folder exists at its path; true when it does.
  bool regain() {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(root, error))) return false;
    rescan();
    return root_wd >= 0;
  }

  // Watches a folder and every folder below it, except noise folders and symbolic links. An
  // error on the top folder is answered; below it, folders that vanish or refuse are skipped.
  int add_tree(const fs::path& top, const std::string& relative) {
    if (is_noise(relative + "/") || relative == "/.git/modules") return 0;
    if (int error = add_one(top, relative)) return error;
    std::vector<std::pair<fs::path, std::string>> pending{{top, relative}};
    while (!pending.empty()) {
      auto [folder, folder_relative] = std::move(pending.back());
      pending.pop_back();
      std::error_code error;
      for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
           !error && it != end; it.increment(error)) {
        std::error_code kind_error;
        if (it->is_symlink(kind_error) || !it->is_directory(kind_error)) continue;
        std::string child_relative = folder_relative + "/" + it->path().filename().string();
        if (is_noise(child_relative + "/") || child_relative == "/.git/modules") continue;
        int failed = add_one(it->path(), child_relative);
        if (failed == ENOSPC) return 0;  // keep what is watched
        if (failed == 0) pending.emplace_back(it->path(), std::move(child_relative));
      }
    }
    return 0;
  }

  // Reads what the kernel has queued; true when anything counted.
  bool read_events() {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    bool counted = false;
    for (;;) {
      ssize_t length = ::read(fd, buffer.data(), buffer.size());
      if (length <= 0) break;
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        ++events;
        if (event->mask & IN_Q_OVERFLOW) {
          // Events were lost: count it as a change, and look for folders made meanwhile.
          counted = true;
          rescan();
          continue;
        }
        auto found = folders.find(event->wd);
        if (found == folders.end()) continue;
        if (event->wd == root_wd && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
          counted = true;
          lose_root();
          break;
        }
        if (event->mask & IN_IGNORED) {
          folders.erase(found);
          count = folders.size();
          continue;
        }
        std::string relative = found->second.relative;
        fs::path path = found->second.path;
        if (event->len > 0 && event->name[0] != '\0') {
          relative += "/";
          relative += event->name;
          path /= event->name;
        }
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) add_tree(path, relative);
        if (!is_noise(relative)) counted = true;
      }
    }
    return counted;
  }

  void rescan() {
    add_tree(root, root_relative);
    for (const auto& [tree, relative] : git_trees) add_tree(tree, relative);
  }
};

Watch::Watch(std::shared_ptr<State> state) : state_(std::move(state)) {}
Watch::~Watch() { state_->stop = true; }
std::size_t Watch::folders() const { return state_->count; }

Mark Watch::mark() {
  std::lock_guard lock(state_->reading);
  // The thread may be between its poll and its read: whatever is queued is read here.
  if (state_->read_events()) state_->pending_change = true;
  return Mark{state_->serial, state_->events};
}

std::expected<std::unique_ptr<Watch>, std::string> watch(fs::path root, std::function<void()> changed) {
  auto state = std::make_shared<Watch::State>();
  state->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->fd < 0) return std::unexpected("cannot watch " + root.string() + ": " + std::strerror(errno));
  state->changed = std::move(changed);
  state->root = root;

  // The root's relative path is empty, so its own files read "/name"; a bare repository is
  // its own git directory.
  std::error_code error;
  bool bare = !fs::exists(root / ".git", error) && fs::is_regular_file(root / "HEAD", error) &&
              fs::is_directory(root / "objects", error);
  state->root_relative = bare ? "/.git" : "";
  int failed = state->add_tree(root, state->root_relative);
  if (failed != 0 && failed != ENOSPC)
    return std::unexpected("cannot watch " + root.string() + ": " + std::strerror(failed));

  // A linked worktree's git directory (and the refs of the repository it belongs to) live
  // elsewhere; they still say when a branch moves or the index changes.
  if (auto gitdir = linked_git_directory(root)) {
    state->git_trees.emplace_back(*gitdir, "/.git");
    const std::string common = first_line(files::read_regular_file(*gitdir / "commondir", kPointerLimit).value_or(""));
    if (!common.empty()) {
      fs::path common_dir = fs::path(common).is_absolute() ? fs::path(common) : (*gitdir / common).lexically_normal();
      state->add_one(common_dir, "/.git");
      state->git_trees.emplace_back(common_dir / "refs", "/.git/refs");
    }
    for (const auto& [tree, relative] : state->git_trees) state->add_tree(tree, relative);
  }

  try {
    std::thread([state] {
      Burst burst;
      while (!state->stop) {
        pollfd ready{state->fd, POLLIN, 0};
        int polled = ::poll(&ready, 1, static_cast<int>(tick.count()));
        {
          std::lock_guard lock(state->reading);
          bool counted = std::exchange(state->pending_change, false);
          if (polled > 0 && state->read_events()) counted = true;
          if (state->root_wd < 0 && state->regain()) {
            ++state->events;
            counted = true;
          }
          if (counted) burst.change(Clock::now());
        }
        if (burst.due(Clock::now()) && !state->stop) state->changed();
      }
    }).detach();
  } catch (const std::system_error& error) {
    // The watches go with `state`; a later call tries again.
    return std::unexpected("cannot watch " + root.string() + ": " + error.what());
  }
  return std::make_unique<Watch>(std::move(state));
}

bool Watchers::is_watching(std::string_view root) const {
  std::lock_guard lock(mutex_);
  return watches_.contains(root);
}

std::optional<Mark> Watchers::mark(std::string_view root) {
  std::lock_guard lock(mutex_);
  auto found = watches_.find(root);
  if (found == watches_.end() || !found->second) return std::nullopt;
  return found->second->mark();
}

void Watchers::insert(std::string root, std::unique_ptr<Watch> watch) {
  std::unique_ptr<Watch> replaced;
  std::lock_guard lock(mutex_);
  auto& slot = watches_[std::move(root)];
  replaced = std::move(slot);  // stops once the lock is released
  slot = std::move(watch);
}

}  // namespace watcher
