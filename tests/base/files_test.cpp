// Files at the system's level: an atomic replacement that loses nothing when it fails,
// and reads and writes that survive signals and short transfers.
#include "base/files.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Reads the link itself rather than its target, as lstat does not follow links. The mask drops the
// file type and keeps the permission, setuid, setgid and sticky bits. When lstat fails the test is
// marked failed and the zeroed struct gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Counts the direct entries, hidden ones included and "." and ".." left out, so a temporary file
// left behind under whatever name raises the count.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(WriteAtomically, ReplacesWithTheGivenOrTheUmasksBits) {
  fixture::TempDir dir;
  const fs::path kept = dir.path() / "kept", fresh = dir.path() / "fresh";
  fixture::write_file(kept, "old\n");
  // The call answers an error_code, which is true when it holds an error, so ASSERT_FALSE here
  // means the write succeeded.
  ASSERT_FALSE(files::write_atomically(kept, "new\n", 0751));
  EXPECT_EQ(fixture::read_file(kept), "new\n");
  EXPECT_EQ(mode_of(kept), 0751u);

  // The umask belongs to the whole process, so it is put back before the first assertion that
  // could leave the test. With no mode given, a new file gets 0666 without the bits of 027, which
  // is 0640.
  const mode_t previous = ::umask(027);
  const std::error_code error = files::write_atomically(fresh, "");
  ::umask(previous);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(fixture::read_file(fresh), "");
  EXPECT_EQ(mode_of(fresh), 0640u) << "as a file created under the umask";
  EXPECT_EQ(entries_in(dir.path()), 2u) << "nothing left beside";
}

TEST(WriteAtomically, ReplacesALinkItselfNeverItsTarget) {
  fixture::TempDir dir;
  const fs::path target = dir.path() / "target", link = dir.path() / "link";
  fixture::write_file(target, "target\n");
  fs::create_symlink(target, link);
  ASSERT_FALSE(files::write_atomically(link, "new\n", 0644));
  // symlink_status looks at the link itself; status would follow it and could never report a link.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(fixture::read_file(link), "new\n");
  EXPECT_EQ(fixture::read_file(target), "target\n");
}

// A write that fails halfway (here the file size limit, as a full disk would) leaves the
// old file whole and no temporary file behind.
TEST(WriteAtomically, AFailedWriteKeepsTheOldFile) {
  fixture::TempDir dir;
  const fs::path file = dir.path() / "file";
  fixture::write_file(file, "old\n");
  ::chmod(file.c_str(), 0600);

  struct rlimit previous {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct sigaction ignore {}, saved {};
  // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with EFBIG instead, the error compared below with file_too_large.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved);
  struct rlimit small = previous;
  // Only the soft limit goes down: a process without privileges may raise it again up to the hard
  // limit, but could not raise a lowered hard limit.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 12288 bytes against a limit of 4096, so the failure comes only after the first part could be
  // written. Limit and signal action are restored before the checks run.
  const std::error_code error = files::write_atomically(file, std::string(3 * 4096, 'x'), 0644);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::sigaction(SIGXFSZ, &saved, nullptr);

  EXPECT_EQ(error, std::errc::file_too_large);
  EXPECT_EQ(fixture::read_file(file), "old\n");
  // The old bits stay too: 0600, not the 0644 asked for with the failed write.
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(entries_in(dir.path()), 1u);

  // A missing parent folder is an error and is not created on the way.
  EXPECT_TRUE(files::write_atomically(dir.path() / "no-folder" / "file", "x"));
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

// An empty handler is needed: an ignored signal would interrupt no system call, and the default
// action of SIGUSR1 would end the process.
void nothing(int) {}

// Signals keep interrupting both ends of a pipe (no SA_RESTART), so writes come back
// short or with EINTR and reads with EINTR: every byte still arrives, in order.
TEST(WriteAndReadAll, SurviveSignalsAndShortTransfers) {
  struct sigaction interrupt {}, saved {};
  interrupt.sa_handler = nothing;
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupt, &saved), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  files::ScopedFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);

  // 8 MiB is far more than a pipe holds, so the writer has to block and wait for the reader many
  // times.
  std::string sent(8 << 20, '\0');
  // The second term shifts the pattern by one in every 4096 bytes, so a lost, repeated or swapped
  // page shows. Byte 0 is 0, while byte 4096 is 28672 + 1, which is 1 in its low eight bits.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 4096);
  std::error_code write_error;
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    write_error = files::write_all(write_end.get(), sent);
    // Closing the write end gives the reader its end of file; without it read_all would wait for
    // ever and the joins would never be reached.
    write_end.reset();
    writing = false;
  });
  const pthread_t reader = ::pthread_self();
  const pthread_t writer_thread = writer.native_handle();
  std::thread signaller([&] {
    while (writing) {
      ::pthread_kill(writer_thread, SIGUSR1);
      ::pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  std::string received;
  const std::error_code read_error = files::read_all(read_end.get(), received);
  writer.join();
  // The saved action comes back only after this join, when nobody sends SIGUSR1 any more; a late
  // one under the default action would end the process.
  signaller.join();
  ::sigaction(SIGUSR1, &saved, nullptr);

  EXPECT_FALSE(write_error) << write_error.message();
  EXPECT_FALSE(read_error) << read_error.message();
  EXPECT_EQ(received.size(), sent.size());
  // Compared as a bool, so that a mismatch does not print both 8 MiB strings.
  EXPECT_TRUE(received == sent);
}

TEST(ReadFile, WholeFileOrTheSystemsError) {
  fixture::TempDir dir;
  std::string bytes(200000, 'a');
  // A NUL inside the content must not cut it short as it would a C string.
  bytes[100] = '\0';
  fixture::write_file(dir.path() / "file", bytes);
  EXPECT_EQ(files::read_file(dir.path() / "file"), bytes);

  const auto missing = files::read_file(dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(files::error_text(missing.error()), "No such file or directory (os error 2)");
  // A folder opens for reading, but has no content to give: an error, never "empty".
  const auto folder = files::read_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), std::errc::is_a_directory);
}

TEST(TemporaryFile, PrivateUniqueAndGoneWithItsOwner) {
  std::string first_path;
  {
    auto first = files::TemporaryFile::holding("velmor-test-", ".json", "{\"a\":1}");
    auto second = files::TemporaryFile::holding("velmor-test-", ".json", "");
    ASSERT_TRUE(first && second);
    first_path = first->path();
    EXPECT_NE(first->path(), second->path());
    EXPECT_TRUE(fs::path(first->path()).filename().string().starts_with("velmor-test-"));
    EXPECT_TRUE(first->path().ends_with(".json"));
    EXPECT_EQ(fs::path(first->path()).parent_path(), fs::temp_directory_path());
    EXPECT_EQ(mode_of(first->path()), 0600u);
    EXPECT_EQ(fixture::read_file(first->path()), "{\"a\":1}");
    // Moving hands over the removal: the file stays while the new owner lives.
    files::TemporaryFile moved = std::move(*first);
    // At the end of the block moved is destroyed before second and first, and the file must be
    // gone by then or soon after, as checked below.
    EXPECT_TRUE(fs::exists(moved.path()));
    fs::remove(second->path());  // already gone is no failure
  }
  EXPECT_FALSE(fs::exists(first_path));

  fixture::TempDir dir;
  const char* saved = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer getenv gave. Afterwards saved only tells
  // whether the variable was set, so an unset one is not restored as an empty one.
  const std::string previous = saved ? saved : "";
  ::setenv("TMPDIR", (dir.path() / "missing").c_str(), 1);
  const auto failed = files::TemporaryFile::holding("velmor-test-", ".json", "x");
  if (saved) ::setenv("TMPDIR", previous.c_str(), 1);
  else ::unsetenv("TMPDIR");
  EXPECT_FALSE(failed);
}

}  // namespace
