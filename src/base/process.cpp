#include "base/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/files.hpp"

#ifndef P_PIDFD
#define P_PIDFD static_cast<idtype_t>(3)
#endif

namespace asio = boost::asio;

namespace git::process {
namespace {

using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

using files::last_error;
using Fd = files::ScopedFd;

// A started child, shared between the caller that waits and the task that drains and
// reaps it; whichever lets go last frees it.
struct Child {
  explicit Child(asio::any_io_executor ex) : done(ex, 1), limit(ex) {}
  pid_t pid = -1;
  std::function<bool(std::string_view)> enough;
  std::function<void(std::string&, bool, bool)> on_output;
  std::optional<std::size_t> error_limit;
  bool leads_group = false;
  Fd pidfd;
  Fd out;
  Fd err;
  Exit exit;
  std::error_code error;
  Signal done;
  // The time limit's timer, and whether the child has been drained and reaped: both kept on
  // the strand that drives the child, so the limit and the end are never judged at once.
  asio::steady_timer limit;
  bool finished = false;
  // Held while the child is reaped and while its group is signalled: a group is signalled
  // only while its leader is unreaped, so its id cannot have been given to anyone else.
  std::mutex reaping;
  bool reaped = false;
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

// The input as a file the child reads from: no pipe to feed, so no deadlock with a child
// that writes before it reads, and no SIGPIPE when it never reads.
std::expected<Fd, std::error_code> input_file(const std::string& input) {
  // Close-on-exec here; the child's own copy is made by dup2, which clears the flag.
  Fd fd(static_cast<int>(::syscall(SYS_memfd_create, "velmor-input", MFD_CLOEXEC)));
  if (!fd) return std::unexpected(last_error());
  if (const std::error_code error = files::write_all(fd.get(), input)) return std::unexpected(error);
  if (::lseek(fd.get(), 0, SEEK_SET) < 0) return std::unexpected(last_error());
  return fd;
}

std::expected<std::shared_ptr<Child>, std::error_code> start(const LaunchOptions& options,
                                                            asio::any_io_executor ex) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(last_error());
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(last_error());
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);
  Fd in;
  if (options.input) {
    auto file = input_file(*options.input);
    if (!file) return std::unexpected(file.error());
    in = std::move(*file);
  }
  Fd extra;
  if (options.descriptor3) {
    auto file = input_file(*options.descriptor3);
    if (!file) return std::unexpected(file.error());
    extra = std::move(*file);
  }

  FileActions fa;
  if (in) posix_spawn_file_actions_adddup2(&fa.actions, in.get(), 0);
  else posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa.actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&fa.actions, err_write.get(), 2);
  if (extra) posix_spawn_file_actions_adddup2(&fa.actions, extra.get(), 3);
  posix_spawn_file_actions_addchdir_np(&fa.actions, options.dir.c_str());
  // Nothing of the application (web view sockets, watcher descriptors) reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&fa.actions, extra ? 4 : 3);

  // The child starts with no blocked signals and default dispositions, so git never
  // inherits an ignored SIGPIPE or a mask set up by the toolkit.
  SpawnAttr sa;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setsigdefault(&sa.attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A run with a time limit leads a process group of its own, so that ending it ends the
  // helpers it started too (a remote helper, ssh), which would otherwise hold its pipes.
  if (options.time_limit) {
    posix_spawnattr_setpgroup(&sa.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&sa.attr, flags);

  std::vector<char*> argv;
  argv.reserve(options.args.size() + 2);
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(options.env.size() + 1);
  for (const auto& entry : options.env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, options.program.c_str(), &fa.actions, &sa.attr, argv.data(), envp.data());
  if (failed != 0) return std::unexpected(std::error_code(failed, std::system_category()));

  auto child = std::make_shared<Child>(ex);
  child->pid = pid;
  child->enough = options.enough;
  child->on_output = options.on_output;
  child->error_limit = options.error_limit;
  child->leads_group = (flags & POSIX_SPAWN_SETPGROUP) != 0;
  // A pidfd is close-on-exec by itself; without one (an old kernel) reap() falls back.
  child->pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, O_NONBLOCK)));
  child->out = std::move(out_read);
  child->err = std::move(err_read);
  return child;
}

// A pipe that once came full is enlarged to this, so a child writing a large output (a
// long file's blob) is waited for a few times rather than once per 64 KiB.
constexpr int kLargePipe = 1024 * 1024;

// Reads everything available at once, and waits only when the pipe is empty: each wait
// is a trip through the scheduler, which a busy machine makes slow. The child's `enough`
// (standard output) and its error limit (standard error) are checked after each read;
// either ends the child and the reading.
runtime::Task<void> drain(asio::posix::stream_descriptor& pipe, std::string& into, std::error_code& error,
                          Child& child, bool is_error = false) {
  auto* const taker = child.on_output ? &child.on_output : nullptr;
  const int fd = pipe.native_handle();
  boost::system::error_code ec;
  pipe.non_blocking(true, ec);
  if (ec) {
    error = std::error_code(ec.value(), std::system_category());
    co_return;
  }
  bool enlarged = false;
  for (;;) {
    const ssize_t n = files::read_some(fd, into);
    if (n == 0) {
      if (taker) (*taker)(into, is_error, true);
      // Most outputs are a line or two (and most error outputs empty): they do not keep
      // the room a read needs.
      if (into.size() < files::kReadRoom) into.shrink_to_fit();
      co_return;
    }
    if (n > 0) {
      if (taker) (*taker)(into, is_error, false);
      if (!is_error && child.enough && child.enough(into)) {
        // The child is not reaped before both drains end, so its pid is still its own. Closing
        // the pipe too ends a child that ignores the signal at its next write.
        ::kill(child.leads_group ? -child.pid : child.pid, SIGTERM);
        child.exit.stopped = true;
        boost::system::error_code ignored;
        pipe.close(ignored);
        co_return;
      }
      if (is_error && child.error_limit && into.size() > *child.error_limit) {
        // Held no further: what was read is dropped, and the group ends as at a time limit.
        child.exit.overflowed = true;
        ::kill(child.leads_group ? -child.pid : child.pid, SIGTERM);
        boost::system::error_code ignored;
        pipe.close(ignored);
        into.clear();
        into.shrink_to_fit();
        co_return;
      }
      if (!enlarged && static_cast<std::size_t>(n) >= files::kReadRoom) {
        enlarged = true;
        ::fcntl(fd, F_SETPIPE_SZ, kLargePipe);  // best effort: a refusal keeps the default size
      }
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      if (!error) error = last_error();
      if (taker) (*taker)(into, is_error, true);
      co_return;
    }
    auto [wait_error] = co_await pipe.async_wait(asio::posix::stream_descriptor::wait_read,
                                                 asio::as_tuple(asio::use_awaitable));
    if (wait_error && wait_error != asio::error::interrupted && wait_error != asio::error::try_again) {
      if (!error) error = std::error_code(wait_error.value(), std::system_category());
      co_return;
    }
  }
}

int exit_code(const siginfo_t& info) { return info.si_code == CLD_EXITED ? info.si_status : -1; }

// Waits for the child's exit and reaps it: its own pid only, never any other child.
runtime::Task<void> reap(Child& child, std::error_code& error) {
  using namespace asio::experimental::awaitable_operators;
  using namespace std::chrono_literals;
  auto ex = co_await asio::this_coro::executor;
  siginfo_t info{};
  if (child.pidfd) {
    asio::posix::stream_descriptor exited(ex, child.pidfd.release());
    // The pidfd is non-blocking, so waitid answers EAGAIN until the child has exited. The
    // reactor's readiness is only a hint: it can wake early, and an edge that arrives
    // before the wait is queued is not replayed, so a growing timer bounds every wait.
    auto patience = 5ms;
    for (;;) {
      int rc;
      {
        std::lock_guard lock(child.reaping);
        rc = ::waitid(P_PIDFD, static_cast<id_t>(exited.native_handle()), &info, WEXITED);
        if (rc == 0) child.reaped = true;
      }
      if (rc == 0) break;
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        error = last_error();
        break;
      }
      co_await (exited.async_wait(asio::posix::stream_descriptor::wait_read, asio::as_tuple(asio::use_awaitable)) ||
                runtime::expired_after(patience));
      patience = std::min(patience * 2, std::chrono::milliseconds(200));
    }
  } else {
    // No pidfd (an old kernel): wait for our own pid on a thread of its own.
    struct Wait {
      explicit Wait(asio::any_io_executor e) : reaped(e, 1) {}
      siginfo_t info{};
      std::error_code error;
      Signal reaped;
    };
    auto wait = std::make_shared<Wait>(ex);
    std::thread([wait, pid = child.pid, &child] {
      int rc;
      // Waited for without reaping, then reaped under the lock (see Child::reaping).
      do rc = ::waitid(P_PID, static_cast<id_t>(pid), &wait->info, WEXITED | WNOWAIT);
      while (rc != 0 && errno == EINTR);
      if (rc == 0) {
        std::lock_guard lock(child.reaping);
        do rc = ::waitid(P_PID, static_cast<id_t>(pid), &wait->info, WEXITED);
        while (rc != 0 && errno == EINTR);
        child.reaped = true;
      }
      if (rc != 0) wait->error = last_error();
      wait->reaped.try_send(boost::system::error_code{});
    }).detach();
    co_await wait->reaped.async_receive(asio::as_tuple(asio::use_awaitable));
    info = wait->info;
    error = wait->error;
  }
  child.exit.code = exit_code(info);
}

// Reads both pipes to their end, reaps the child, then tells the waiting caller, if it
// still waits.
runtime::Task<void> drive(std::shared_ptr<Child> child) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  std::error_code out_error, err_error, wait_error;
  {
    asio::posix::stream_descriptor out(ex, child->out.release());
    asio::posix::stream_descriptor err(ex, child->err.release());
    co_await (drain(out, child->exit.out, out_error, *child) && drain(err, child->exit.err, err_error, *child, true));
  }
  // Both pipes at their end almost always means the child has exited, so the reap usually
  // needs no wait at all.
  co_await reap(*child, wait_error);
  child->finished = true;
  child->limit.cancel();
  child->error = wait_error ? wait_error : out_error ? out_error : err_error;
  child->done.try_send(boost::system::error_code{});
}

// Signals the child's whole group, while its leader is unreaped (see Child::reaping).
void signal_group(Child& child, int signal) {
  std::lock_guard lock(child.reaping);
  if (!child.reaped) ::kill(-child.pid, signal);
}

// Ends the child's group at its time limit: SIGTERM, then SIGKILL `grace` later. Runs on the
// driving strand beside drive(), which cancels the wait once the child is reaped. The
// caller's wait for the end is never raced against a timer: a wait on `done` cancelled as
// the end arrives can take the signal with it, and the caller would then wait for ever.
runtime::Task<void> enforce_limit(std::shared_ptr<Child> child, std::chrono::milliseconds time_limit,
                                  std::chrono::milliseconds grace) {
  if (child->finished) co_return;
  child->limit.expires_after(time_limit);
  co_await child->limit.async_wait(asio::as_tuple(asio::use_awaitable));
  if (child->finished) co_return;
  // Gently first: git removes its lock files (index.lock) on SIGTERM, and a lock left
  // behind would make every later write in the repository fail.
  child->exit.timed_out = true;
  signal_group(*child, SIGTERM);
  child->limit.expires_after(grace);
  co_await child->limit.async_wait(asio::as_tuple(asio::use_awaitable));
  if (child->finished) co_return;
  signal_group(*child, SIGKILL);
}

}  // namespace

runtime::Task<std::expected<Exit, std::error_code>> run(LaunchOptions options) {
  // The driving task uses awaitable operators, so it needs a strand of its own.
  auto ex = runtime::task_executor();
  auto child = start(options, ex);
  // Under many concurrent runs the system may briefly have no process slot (EAGAIN); the
  // child never started, so trying again is safe, and failing would read as "nothing there".
  for (int attempt = 1; !child && child.error() == std::errc::resource_unavailable_try_again && attempt <= 5;
       ++attempt) {
    co_await runtime::sleep_for(std::chrono::milliseconds(20 * attempt));
    child = start(options, ex);
  }
  if (!child) co_return std::unexpected(child.error());
  auto shared = *child;
  // The child is drained, reaped and held to its limit by tasks of its own; if this caller
  // is abandoned, only the wait below ends.
  asio::co_spawn(ex, drive(shared), asio::detached);
  if (options.time_limit) asio::co_spawn(ex, enforce_limit(shared, *options.time_limit, options.grace), asio::detached);
  co_await shared->done.async_receive(asio::use_awaitable);
  if (shared->error) co_return std::unexpected(shared->error);
  co_return std::move(shared->exit);
}

}  // namespace git::process
