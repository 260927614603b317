#include "shell/watcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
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

// One inotify instance for every watch of the process. The kernel allows each user 128
// instances (fs.inotify.max_user_instances) across all of their programs; with one per
// repository, a sidebar of many repositories, or the user's other programs, used them up and
// a repository watched past the limit never reported a change. Watches on one instance count
// against max_user_watches instead, which is made for many folders.
class Hub {
 public:
  static Hub& get() {
    static Hub* hub = new Hub;  // its thread runs until the process ends
    return *hub;
  }

  // Opens the instance and starts its thread the first time; an error while it cannot.
  std::expected<void, std::string> start();
  // Watches a folder for `owner`; the watch descriptor, or -errno.
  int add(const fs::path& path, Watch::State* owner);
  // `owner` no longer watches `wd`; the kernel's watch goes with its last owner.
  void release(int wd, Watch::State* owner);
  // Events and bursts reach `state` from now on, until `detach`.
  void attach(std::shared_ptr<Watch::State> state);
  void detach(Watch::State* state);
  // Reads every event the kernel has queued and hands each to the watches of its folder.
  void drain();

 private:
  void run();
  void dispatch(const inotify_event& event);

  std::atomic<int> fd_ = -1;
  std::mutex start_mutex_;
  std::mutex read_mutex_;    // held while events are read and handed out
  std::mutex owners_mutex_;  // `owners_` and `states_`; taken last
  // A folder inside two watched repositories (a repository inside another, a linked
  // worktree's shared refs) is one kernel watch with an owner for each.
  std::unordered_map<int, std::vector<Watch::State*>> owners_;
  std::vector<std::shared_ptr<Watch::State>> states_;
};

}  // namespace

struct Watch::State {
  const std::uint64_t serial = ++watches_made;
  std::atomic<bool> stop = false;
  std::function<void()> changed;
  fs::path root;
  std::string root_relative;  // "" for a working tree, "/.git" for a bare repository
  int root_wd = -1;           // -1 while the root folder is gone

  // Touched under `reading`, by the hub's thread or by whoever sets the watch up or marks it.
  struct Folder {
    fs::path path;
    std::string relative;  // "/src", "/.git/refs/heads"
  };
  std::unordered_map<int, Folder> folders;
  std::vector<std::pair<fs::path, std::string>> git_trees;  // git directories outside the root
  std::atomic<std::size_t> count = 0;
  std::mutex reading;
  std::uint64_t events = 0;
  bool pending_change = false;  // a counted change arrived: the hub's next tick opens a burst
  Burst burst;                  // the hub's thread's alone

  // Watches one folder; the error of inotify_add_watch, or 0.
  int add_one(const fs::path& path, const std::string& relative) {
    int wd = Hub::get().add(path, this);
    if (wd < 0) {
      if (wd == -ENOSPC) report_limit(path);
      return -wd;
    }
    folders.insert_or_assign(wd, Folder{path, relative});
    count = folders.size();
    if (path == root && relative == root_relative) root_wd = wd;
    return 0;
  }

  // The root was deleted or moved away: what is watched is no longer the repository at
  // that path. A repository made again there (a fresh clone) is picked up by `regain`.
  void lose_root() {
    for (const auto& [wd, folder] : folders) Hub::get().release(wd, this);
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

  // One event on a folder of this watch (under `reading`).
  void take(const inotify_event& event) {
    ++events;
    auto found = folders.find(event.wd);
    if (found == folders.end()) return;
    if (event.wd == root_wd && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
      pending_change = true;
      lose_root();
      return;
    }
    if (event.mask & IN_IGNORED) {
      folders.erase(found);
      count = folders.size();
      return;
    }
    std::string relative = found->second.relative;
    fs::path path = found->second.path;
    if (event.len > 0 && event.name[0] != '\0') {
      relative += "/";
      relative += event.name;
      path /= event.name;
    }
    if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO))) add_tree(path, relative);
    if (!is_noise(relative)) pending_change = true;
  }

  // Events were lost: count it as a change, and look for folders made meanwhile.
  void overflowed() {
    ++events;
    pending_change = true;
    rescan();
  }

  void rescan() {
    add_tree(root, root_relative);
    for (const auto& [tree, relative] : git_trees) add_tree(tree, relative);
  }
};

namespace {

std::expected<void, std::string> Hub::start() {
  std::lock_guard lock(start_mutex_);
  if (fd_ >= 0) return {};
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  fd_ = fd;
  try {
    std::thread([this] { run(); }).detach();
  } catch (const std::system_error& error) {
    fd_ = -1;
    ::close(fd);
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

int Hub::add(const fs::path& path, Watch::State* owner) {
  int wd = ::inotify_add_watch(fd_, path.c_str(), folder_events);
  if (wd < 0) return -errno;
  std::lock_guard lock(owners_mutex_);
  auto& owners = owners_[wd];
  if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
  return wd;
}

void Hub::release(int wd, Watch::State* owner) {
  std::lock_guard lock(owners_mutex_);
  auto found = owners_.find(wd);
  if (found == owners_.end()) return;
  std::erase(found->second, owner);
  if (!found->second.empty()) return;
  owners_.erase(found);
  ::inotify_rm_watch(fd_, wd);
}

void Hub::attach(std::shared_ptr<Watch::State> state) {
  std::lock_guard lock(owners_mutex_);
  states_.push_back(std::move(state));
}

void Hub::detach(Watch::State* state) {
  // No event is being handed out while the lock is held, so none reaches the state after.
  std::lock_guard reading(read_mutex_);
  std::lock_guard own(state->reading);
  state->lose_root();
  std::lock_guard lock(owners_mutex_);
  for (auto it = owners_.begin(); it != owners_.end();) {
    std::erase(it->second, state);
    it = it->second.empty() ? owners_.erase(it) : std::next(it);
  }
  std::erase_if(states_, [state](const auto& kept) { return kept.get() == state; });
}

void Hub::dispatch(const inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    std::vector<std::shared_ptr<Watch::State>> all;
    {
      std::lock_guard lock(owners_mutex_);
      all = states_;
    }
    for (const auto& state : all) {
      std::lock_guard own(state->reading);
      state->overflowed();
    }
    return;
  }
  std::vector<Watch::State*> owners;
  {
    std::lock_guard lock(owners_mutex_);
    auto found = owners_.find(event.wd);
    if (found == owners_.end()) return;
    owners = found->second;
    if (event.mask & IN_IGNORED) owners_.erase(found);  // the kernel dropped the watch
  }
  for (auto* state : owners) {
    std::lock_guard own(state->reading);
    state->take(event);
  }
}

void Hub::drain() {
  std::lock_guard lock(read_mutex_);
  alignas(inotify_event) std::array<char, 64 * 1024> buffer;
  for (;;) {
    ssize_t length = ::read(fd_, buffer.data(), buffer.size());
    if (length <= 0) break;
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      dispatch(*event);
    }
  }
}

void Hub::run() {
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(tick.count())) > 0) drain();
    std::vector<std::shared_ptr<Watch::State>> all;
    {
      std::lock_guard lock(owners_mutex_);
      all = states_;
    }
    const auto now = Clock::now();
    for (const auto& state : all) {
      bool due = false;
      {
        std::lock_guard own(state->reading);
        if (state->stop) continue;  // dropped: it must not watch anything again
        bool counted = std::exchange(state->pending_change, false);
        if (state->root_wd < 0 && state->regain()) {
          ++state->events;
          counted = true;
        }
        if (counted) state->burst.change(now);
        due = state->burst.due(now);
      }
      // Outside every lock: the call may ask for marks or start other watches.
      if (due && !state->stop) state->changed();
    }
  }
}

}  // namespace

Watch::Watch(std::shared_ptr<State> state) : state_(std::move(state)) {}
Watch::~Watch() {
  state_->stop = true;
  Hub::get().detach(state_.get());
}
std::size_t Watch::folders() const { return state_->count; }

Mark Watch::mark() {
  // Whatever the kernel has queued is read here, not at the thread's next wake.
  Hub::get().drain();
  std::lock_guard lock(state_->reading);
  return Mark{state_->serial, state_->events};
}

std::expected<std::unique_ptr<Watch>, std::string> watch(fs::path root, std::function<void()> changed) {
  if (auto started = Hub::get().start(); !started)
    return std::unexpected("cannot watch " + root.string() + ": " + started.error());
  auto state = std::make_shared<Watch::State>();
  state->changed = std::move(changed);
  state->root = root;
  Hub::get().attach(state);
  auto made = std::make_unique<Watch>(state);  // detaches the state again if setting up fails

  std::lock_guard lock(state->reading);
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
  return made;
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
