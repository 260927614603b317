/*
 * Runs git and shell commands for tests and builds throwaway repositories for them. run_git and
 * git_exit start git through spawn; sh does so too when plain_git_words can split the line, and
 * otherwise hands it to popen. These three first call private_home, which settles the environment
 * their children inherit. Checkout adds write, commit and merge steps on a work tree, and Repo
 * pairs it with a TempDir filled from a Seed, so the folder goes when the Repo does.
 */
#include "support/fixture.hpp"

#include <fcntl.h>
#include <spawn.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

extern char** environ;

namespace fixture {

namespace {

// The words of a plain `git …` line, as the shell would pass them after splitting and
// unquoting; none when the line needs the shell (pipes, lists, substitutions, globs,
// escapes) or runs something else.
std::optional<std::vector<std::string>> plain_git_words(std::string_view line) {
  // Quoted and bare pieces that touch join into one word: git commit -m 'a b'c gives git, commit,
  // -m and "a bc".
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    if (c == '\'' || c == '"') {
      const std::size_t end = line.find(c, i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      const std::string_view inner = line.substr(i + 1, end - i - 1);
      // Double quotes still let the shell expand these characters, so such a line goes to the
      // shell; single quotes keep everything literal.
      if (c == '"' && inner.find_first_of("$`\\!") != std::string_view::npos) return std::nullopt;
      word.append(inner);
      // Set even when nothing stands between the quotes, so '' still becomes an empty argument.
      in_word = true;
      i = end;
      continue;
    }
    if (std::string_view("|&;<>()$`\\*?[]\n").find(c) != std::string_view::npos) return std::nullopt;
    // Both are special only at the start of a word, so HEAD~1 passes as it is.
    if (!in_word && (c == '~' || c == '#')) return std::nullopt;  // home folder, comment
    word.push_back(c);
    in_word = true;
  }
  if (in_word) words.push_back(std::move(word));
  if (words.empty() || words.front() != "git") return std::nullopt;
  return words;
}

// code stays -1 when the program could not be started or a signal ended it.
struct Ran {
  bool ok = false;
  int code = -1;
  std::string out;
};

// Runs `args` in `dir` with nothing on input and standard output (and error, unless
// `keep_stderr`) on one pipe.
Ran spawn(const fs::path& dir, const std::vector<std::string>& args, bool keep_stderr = false) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 lose the close-on-exec flag, while both original pipe ends close in
  // the child by themselves.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (!keep_stderr) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before the read loop, which would otherwise never see end of
  // file.
  close(fds[1]);
  Ran ran;
  std::array<char, 65536> buffer{};
  // Output is drained before waitpid: a child that writes more than the pipe holds would block,
  // and waiting for it first would hang both.
  for (;;) {
    const ssize_t n = read(fds[0], buffer.data(), buffer.size());
    if (n > 0) ran.out.append(buffer.data(), static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(fds[0]);
  // posix_spawnp returns its error code instead of setting errno. No child exists then, so there
  // is nothing to wait for.
  if (started != 0) {
    ran.out += "could not start " + args.front() + " in " + dir.string() + ": " + std::strerror(started) + "\n";
    return ran;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.ok = ran.code == 0;
  return ran;
}

// HEAD's commit read from the files git wrote, when it is a branch with a loose ref;
// none otherwise (the caller asks git).
std::optional<std::string> loose_head(const fs::path& root) {
  // In a linked worktree .git is a file, and a bare repository has none; both leave the answer to
  // git.
  const fs::path git_dir = root / ".git";
  if (!fs::is_directory(git_dir)) return std::nullopt;
  const std::string head = trimmed(read_file(git_dir / "HEAD"));
  // A detached HEAD holds the hash itself.
  if (head.size() == 40 && head.find_first_not_of("0123456789abcdef") == std::string::npos) return head;
  if (!head.starts_with("ref: refs/heads/")) return std::nullopt;
  // Drops "ref: ", so "ref: refs/heads/main" leads to .git/refs/heads/main. A packed ref has no
  // such file and is left to git.
  const fs::path ref = git_dir / head.substr(5);
  if (!fs::is_regular_file(ref)) return std::nullopt;
  std::string hash = trimmed(read_file(ref));
  if (hash.size() != 40) return std::nullopt;
  return hash;
}

// Statics, so one pair of seeds serves the whole process. The folder name "repo" must match the
// root_ that Repo's constructors set.
const Seed& empty_repository(bool bare) {
  static const Seed work("empty", [](const fs::path& folder) { run_git(folder, {"init", "-q", "repo"}); });
  static const Seed plain("empty-bare", [](const fs::path& folder) {
    run_git(folder, {"init", "-q", "--bare", "repo"});
  });
  return bare ? plain : work;
}

}  // namespace

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Single quotes cannot be escaped inside single quotes, so each one closes the word, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

const fs::path& private_home() {
  // The static's initializer runs once, even with several threads calling, so the environment is
  // written a single time and later calls only return the path.
  static const fs::path home = [] {
    std::string pattern = (fs::temp_directory_path() / "velmor-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    fs::path dir = pattern;
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_AUTHOR_NAME", "Test Author", 1);
    setenv("GIT_AUTHOR_EMAIL", "author@example.com", 1);
    setenv("GIT_COMMITTER_NAME", "Test Committer", 1);
    setenv("GIT_COMMITTER_EMAIL", "committer@example.com", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Checkout::conflict checks out "main" by name and so relies on this default branch.
    std::ofstream(dir / ".gitconfig") << "[init]\n\tdefaultBranch = main\n[core]\n\tautocrlf = false\n"
                                      << "[advice]\n\tdetachedHead = false\n";
    return dir;
  }();
  return home;
}

namespace {
// Set before main, so before any thread: hosts and runners read the environment on threads
// of their own (the font list, every git run), and a setenv beside a getenv can free the
// block it is reading.
const bool home_settled_before_threads = (private_home(), true);
}  // namespace

std::string run_git(const fs::path& dir, const std::vector<std::string>& args, bool allow_failure) {
  private_home();
  std::vector<std::string> line{"git"};
  line.insert(line.end(), args.begin(), args.end());
  Ran ran = spawn(dir, line);
  if (!allow_failure && !ran.ok) {
    std::string shown;
    for (const auto& arg : args) shown += " " + arg;
    ADD_FAILURE() << "command failed: git" << shown << "\n" << ran.out;
  }
  return std::move(ran.out);
}

Exit git_exit(const fs::path& dir, const std::vector<std::string>& args) {
  private_home();
  std::vector<std::string> line{"git"};
  line.insert(line.end(), args.begin(), args.end());
  Ran ran = spawn(dir, line, true);
  return {ran.code, std::move(ran.out)};
}

std::string sh(const fs::path& dir, const std::string& command, bool allow_failure) {
  private_home();
  // Both paths give error output along with standard output; the direct one saves starting a
  // shell.
  if (auto words = plain_git_words(command)) {
    Ran ran = spawn(dir, *words);
    if (!allow_failure && !ran.ok) ADD_FAILURE() << "command failed: " << command << "\n" << ran.out;
    return std::move(ran.out);
  }
  std::string line = "cd " + quote(dir.string()) + " && " + command + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  std::array<char, 65536> buffer{};
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  // pclose gives a wait status, not an exit code, so it has to be taken apart before it is
  // compared with 0.
  const int status = pclose(pipe);
  if (!allow_failure && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
    ADD_FAILURE() << "command failed: " << command << "\n" << out;
  }
  return out;
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_file(const fs::path& path) {
  // A file that cannot be opened reads as an empty string; loose_head then finds no ref in it and
  // answers none.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::size_t memory_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon check stops a field from matching a longer name that begins with it. From "VmRSS:
    // 5120 kB", stoul skips the blanks and stops before the unit, giving 5120.
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stoul(line.substr(field.size() + 1));
    }
  }
  return 0;
}

TempDir::TempDir() {
  private_home();
  // mkdtemp writes the final name over the X's in place, so it needs a string of its own that can
  // be changed.
  std::string pattern = (fs::temp_directory_path() / "velmor-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Takes the error code form because an exception leaving a destructor would end the test
  // process.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The bytes must differ from what is committed: with nothing to commit, git exits non-zero and the
// test fails. The "--" keeps a name that starts with a dash from being read as an option.
std::string Checkout::commit_file(const std::string& relative, const std::string& bytes,
                                  const std::string& message) const {
  write(relative, bytes);
  run_git(root_, {"add", "--", relative});
  run_git(root_, {"commit", "-q", "-m", message});
  return head();
}

// Both branches must change the file after they part, so "other" is created before either commit.
// A second call on the same repository fails, since the branch already exists.
void Checkout::conflict(const std::string& relative) const {
  run_git(root_, {"checkout", "-q", "-b", "other"});
  commit_file(relative, "theirs\n", "theirs");
  run_git(root_, {"checkout", "-q", "main"});
  commit_file(relative, "ours\n", "ours");
  // A merge that stops on a conflict exits non-zero, which is the wanted outcome here.
  git("merge -q other", true);
}

std::string Checkout::head() const {
  // Reading the ref file spares a git process; rev-parse covers the cases loose_head leaves open.
  if (auto hash = loose_head(root_)) return *hash;
  return trimmed(run_git(root_, {"rev-parse", "HEAD"}));
}

void Repo::sign_with_ssh() const {
  const fs::path key = parent() / "signing-key";
  // The empty passphrase keeps ssh-keygen, and later each signing, from asking for one.
  sh(parent(), "ssh-keygen -q -t ed25519 -N '' -f " + quote(key.string()));
  git("config gpg.format ssh");
  git("config user.signingkey " + quote(key.string() + ".pub"));
}

// The base is built before the member dir_, so it starts with an empty root, and root_ is set here
// once the folder exists.
Repo::Repo(bool bare) : Checkout({}) {
  root_ = dir_.path() / "repo";
  empty_repository(bare).copy_to(dir_.path());
}

Repo::Repo(const Seed& seed) : Checkout({}) {
  root_ = dir_.path() / "repo";
  seed.copy_to(dir_.path());
}

}  // namespace fixture
