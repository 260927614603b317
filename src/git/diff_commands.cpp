/*
 * Loads the two versions of a file that a diff compares and answers them as rows or as finished
 * JSON text. The versions come from `git show` or from the working tree and travel as a Versions
 * pair, old first. A file diff checks its path and the caller's revisions before anything is read;
 * after loading, built() makes a FileDiff for C++ callers and encoded() writes JSON for the
 * command handlers. branch_changes stands apart: it finds where the branch left the trunk and
 * lists the files changed since.
 */
#include "git/diff_commands.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "commands/registry.hpp"
#include "git/changes.hpp"
#include "text.hpp"

namespace git::diff {

namespace fs = std::filesystem;

// Only the first 8000 bytes are searched for a NUL, so a file whose first NUL comes later counts
// as text, and so does an empty one.
bool looks_binary(std::string_view bytes) {
  return std::memchr(bytes.data(), '\0', std::min<std::size_t>(bytes.size(), 8000)) != nullptr;
}

// Besides an empty or absolute path, a part that is exactly ".." is refused: "a/../b" fails at its
// second part, while "a..b" passes, as its dots are not a whole part.
std::optional<GitError> refuse_unsafe_path(const std::string& path) {
  bool unsafe = path.empty() || path.starts_with('/');
  for (std::size_t start = 0; !unsafe && start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    unsafe = std::string_view(path).substr(start, end - start) == "..";
    start = end + 1;
  }
  if (!unsafe) return std::nullopt;
  return GitError::message("\"" + path + "\" is not a path inside the repository");
}

// The views point into `text`, which must outlive them. A final line feed opens no new line:
// "a\nb\n" gives two lines, "a\n\nb" three with an empty one in the middle, and an empty text
// none. A carriage return stays in its line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // Counted first: a long file's list then never grows.
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  std::vector<std::string_view> lines;
  lines.reserve(feeds + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  return lines;
}

std::vector<std::string> owned_lines(std::string_view text) {
  const auto views = split_lines(text);
  return {views.begin(), views.end()};
}

namespace {

// UTF-8 validity with a quick answer for plain ASCII, which most source files are.
bool is_text(std::string_view bytes) {
  // Collects the bits of all bytes: the top bit ends up set exactly when some byte is outside
  // ASCII, and only then is the full check run.
  unsigned char high = 0;
  for (const char c : bytes) high |= static_cast<unsigned char>(c);  // no early exit: vectorised
  return (high & 0x80) == 0 || text::is_utf8(bytes);
}

}  // namespace

// A run that cannot be made is an error, while a non-zero exit code gives an empty side that is
// not binary.
runtime::Task<Result<SideText>> revision_text(const Repository& repo, const std::string& revision,
                                              const std::string& path) {
  // Git names a file's version as "<revision>:<path>", such as "HEAD:src/a.cpp". The option before
  // it keeps a revision that starts with a dash from being read as an option.
  std::vector<std::string> args{"show", "--end-of-options", revision + ":" + path};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  // The version may simply not exist (an added or deleted file, no commit yet, no index
  // entry): that side is empty, not an error.
  if (output->code != 0) co_return SideText{};
  SideText side;
  side.is_binary = looks_binary(output->stdout_);
  // Valid text is kept as it is; anything else is decoded with replacements.
  side.text = is_text(output->stdout_) ? std::move(output->stdout_) : text::lossy(output->stdout_);
  co_return side;
}

runtime::Task<Result<Side>> revision_side(const Repository& repo, const std::string& revision,
                                          const std::string& path) {
  auto side = co_await revision_text(repo, revision, path);
  if (!side) co_return std::unexpected(side.error());
  co_return Side{owned_lines(side->text), side->is_binary};
}

namespace {

// The bytes git would record for the working-tree file, or nothing when there are none
// to read inside the root.
std::optional<std::string> working_bytes(const fs::path& root, const std::string& path) {
  std::error_code error;
  // Grows part by part and is checked with symlink_status, which looks at a link itself, so a link
  // in `path` is noticed before it is followed.
  fs::path at = root;
  const fs::path relative(path);
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (part->empty() || *part == ".") continue;
    at /= *part;
    const auto status = fs::symlink_status(at, error);
    if (error) return std::nullopt;
    if (!fs::is_symlink(status)) continue;
    // git never looks through a linked folder, and a link's content is its target text.
    if (std::next(part) != relative.end()) return std::nullopt;
    auto target = fs::read_symlink(at, error);
    if (error) return std::nullopt;
    return target.string();
  }
  // Anything but a plain file (a folder, a pipe that would block the read) has no text.
  if (!fs::is_regular_file(fs::symlink_status(at, error)) || error) return std::nullopt;
  std::ifstream in(at, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  // The size is only a first measure: if it cannot be had, `bytes` stays empty and the loop below
  // reads the whole file.
  const auto size = fs::file_size(at, error);
  if (!error) {
    // Straight into the text: a long file is read with no buffer in between.
    bytes.resize_and_overwrite(static_cast<std::size_t>(size), [&](char* data, std::size_t room) {
      in.read(data, static_cast<std::streamsize>(room));
      // The count really read becomes the string's length, so a file that shrank since it was
      // measured leaves no unwritten bytes at the end.
      return static_cast<std::size_t>(in.gcount());
    });
  }
  // Whatever the file grew by since its size was taken.
  char buffer[1 << 16];
  while (in && (in.read(buffer, sizeof buffer) || in.gcount() > 0)) bytes.append(buffer, std::size_t(in.gcount()));
  // Reaching the end sets the eof and fail bits, which is normal; only bad() means that reading
  // itself failed, and then the part already read is dropped.
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

// When `test_binary` is false, is_binary stays false whatever the bytes hold, so the caller must
// already know the answer from the other side. A missing file gives an empty side.
SideText working_text(const fs::path& root, const std::string& path, bool test_binary) {
  SideText side;
  auto bytes = working_bytes(root, path);
  if (!bytes) return side;
  if (test_binary) side.is_binary = looks_binary(*bytes);
  if (is_text(*bytes)) side.text = std::move(*bytes);
  return side;
}

Side working_side(const fs::path& root, const std::string& path, bool test_binary) {
  const SideText side = working_text(root, path, test_binary);
  return Side{owned_lines(side.text), side.is_binary};
}

}  // namespace git::diff

namespace commands {

using git::GitError;
using git::Repository;
using git::Result;
using git::diff::SideText;

namespace {

// The two versions a file diff compares, old first.
struct Versions {
  std::string path;
  SideText old_side;
  SideText new_side;

  bool is_binary() const { return old_side.is_binary || new_side.is_binary; }
};

// The lists from owned_lines are temporaries, so the call picks the build_file_diff overload that
// takes the lines over.
FileDiff file_diff_of(Versions versions) {
  const bool binary = versions.is_binary();
  return build_file_diff(std::move(versions.path), git::diff::owned_lines(versions.old_side.text),
                         git::diff::owned_lines(versions.new_side.text), binary);
}

// The answer's text straight from the two texts: a long file's rows are never built.
std::string encoded_file_diff_of(const Versions& versions) {
  if (versions.is_binary()) return encoded_file_diff(versions.path, {}, {}, true);
  // The line lists are views into `versions`, which stays in place until the text is written.
  const auto old_lines = git::diff::split_lines(versions.old_side.text);
  const auto new_lines = git::diff::split_lines(versions.new_side.text);
  return encoded_file_diff(versions.path, old_lines, new_lines, false);
}

std::optional<GitError> refuse(const std::string& path, std::initializer_list<const std::string*> revisions) {
  if (auto refused = git::diff::refuse_unsafe_path(path)) return refused;
  for (const std::string* revision : revisions) {
    if (auto refused = git::history::refuse_option_like(*revision)) return refused;
  }
  return std::nullopt;
}

// Two revision sides, the old one read first.
runtime::Task<Result<Versions>> between(const Repository& repo, std::string path, std::string old_revision,
                                        std::string new_revision) {
  // `path` is lent to both reads and moved only after the second has finished.
  auto old_side = co_await git::diff::revision_text(repo, old_revision, path);
  if (!old_side) co_return std::unexpected(old_side.error());
  auto new_side = co_await git::diff::revision_text(repo, new_revision, path);
  if (!new_side) co_return std::unexpected(new_side.error());
  co_return Versions{std::move(path), std::move(*old_side), std::move(*new_side)};
}

// A revision side against the working-tree file.
runtime::Task<Result<Versions>> against_disk(const Repository& repo, std::string path, std::string revision) {
  auto old_side = co_await git::diff::revision_text(repo, revision, path);
  if (!old_side) co_return std::unexpected(old_side.error());
  // The disk file is searched for a NUL only if the old side is not binary already, since one
  // binary side settles the pair.
  SideText new_side = git::diff::working_text(repo.path, path, !old_side->is_binary);
  co_return Versions{std::move(path), std::move(*old_side), std::move(new_side)};
}

// A staged diff compares two sides read through git; an unstaged one compares such a side with the
// file on disk.
runtime::Task<Result<Versions>> file_diff_versions(const Repository& repo, std::string path, bool staged) {
  if (auto refused = refuse(path, {})) co_return std::unexpected(*refused);
  if (staged) co_return co_await between(repo, std::move(path), "HEAD", "");
  co_return co_await against_disk(repo, std::move(path), "");
}

runtime::Task<Result<Versions>> file_diff_between_versions(const Repository& repo, std::string path,
                                                           std::string old_revision, std::string new_revision) {
  if (auto refused = refuse(path, {&old_revision, &new_revision})) co_return std::unexpected(*refused);
  co_return co_await between(repo, std::move(path), std::move(old_revision), std::move(new_revision));
}

runtime::Task<Result<Versions>> commit_file_diff_versions(const Repository& repo, std::string path,
                                                          std::string hash) {
  if (auto refused = refuse(path, {&hash})) co_return std::unexpected(*refused);
  // A root commit has no parent: its side is empty, which shows every line as added.
  std::string parent = hash + "^";
  // `parent` is made before `hash` is moved from: "abc" gives "abc^" against "abc". For a merge
  // commit "^" names the first parent, so the diff is against that one alone.
  co_return co_await between(repo, std::move(path), std::move(parent), std::move(hash));
}

// The new side is the file on disk, so edits not yet committed show up along with the branch's
// commits.
runtime::Task<Result<Versions>> branch_file_diff_versions(const Repository& repo, std::string path,
                                                          std::string base) {
  if (auto refused = refuse(path, {&base})) co_return std::unexpected(*refused);
  co_return co_await against_disk(repo, std::move(path), std::move(base));
}

Result<FileDiff> built(Result<Versions> versions) {
  if (!versions) return std::unexpected(versions.error());
  return file_diff_of(std::move(*versions));
}

}  // namespace

runtime::Task<Result<FileDiff>> file_diff(const Repository& repo, std::string path, bool staged) {
  co_return built(co_await file_diff_versions(repo, std::move(path), staged));
}

runtime::Task<Result<FileDiff>> file_diff_between(const Repository& repo, std::string path,
                                                  std::string old_revision, std::string new_revision) {
  co_return built(
      co_await file_diff_between_versions(repo, std::move(path), std::move(old_revision), std::move(new_revision)));
}

runtime::Task<Result<FileDiff>> commit_file_diff(const Repository& repo, std::string path, std::string hash) {
  co_return built(co_await commit_file_diff_versions(repo, std::move(path), std::move(hash)));
}

runtime::Task<Result<FileDiff>> branch_file_diff(const Repository& repo, std::string path, std::string base) {
  co_return built(co_await branch_file_diff_versions(repo, std::move(path), std::move(base)));
}

runtime::Task<Result<BranchChanges>> branch_changes(const Repository& repo, std::string trunk) {
  if (auto refused = git::history::refuse_option_like(trunk)) co_return std::unexpected(*refused);

  // Only `origin` is tried; a run that cannot be made just falls back to the trunk as given.
  std::string ref = "origin/" + trunk;
  std::vector<std::string> verify{"rev-parse", "--verify", "--quiet", "--end-of-options", ref};
  auto verified = co_await repo.git_allowing_failure(std::move(verify));
  if (!verified || verified->code != 0) ref = trunk;

  // Listing from the common ancestor, not from the trunk's tip, leaves out what the trunk gained
  // after the branch left it.
  std::vector<std::string> fork{"merge-base", "--end-of-options", ref, "HEAD"};
  auto fork_point = co_await repo.git_allowing_failure(std::move(fork));
  if (!fork_point) co_return std::unexpected(fork_point.error());
  std::string base = fork_point->code == 0 ? fork_point->text() : std::string();
  // No common ancestor, or a ref that does not resolve, gives no hash; the files are then listed
  // against HEAD.
  if (base.empty()) base = "HEAD";

  auto files = co_await git::history::changed_files_since(repo, base);
  if (!files) co_return std::unexpected(files.error());

  // Exit code 0 means the working tree's tracked files equal those of `ref`. The tip is compared,
  // not the fork point, so a branch whose content reached the trunk through other commits, such as
  // a squash, still counts as in it.
  std::vector<std::string> quiet{"diff", "--quiet", "--end-of-options", ref, "--"};
  auto same = co_await repo.git_allowing_failure(std::move(quiet));
  if (!same) co_return std::unexpected(same.error());

  co_return BranchChanges{std::move(base), std::move(*files), std::move(ref), same->code == 0};
}

void to_json(nlohmann::ordered_json& out, const BranchChanges& changes) {
  out = nlohmann::ordered_json::object();
  // Growing an object copies its entries, the file list among them.
  out.get_ref<nlohmann::ordered_json::object_t&>().reserve(4);
  // ordered_json keeps the order of insertion, so these lines set the order of the keys in the
  // text.
  out["base"] = changes.base;
  out["files"] = changes.files;
  out["trunk"] = changes.trunk;
  out["isInTrunk"] = changes.is_in_trunk;
}

namespace {

Repository repository(const Call& call) { return Repository(text(call.args, "root")); }

// A file diff answers its JSON text directly: a long file has a row per line.
EncodedAnswer encoded(Result<Versions> versions) {
  if (!versions) return std::unexpected(failed(versions.error()));
  return EncodedJson{encoded_file_diff_of(*versions)};
}

runtime::Task<EncodedAnswer> file_diff_command(Call call) {
  // The awaited tasks hold `repo` by reference, so it lives in this coroutine's frame until the
  // answer is ready; the other handlers do the same.
  const Repository repo = repository(call);
  co_return encoded(co_await file_diff_versions(repo, text(call.args, "path"), boolean(call.args, "staged")));
}

runtime::Task<EncodedAnswer> file_diff_between_command(Call call) {
  const Repository repo = repository(call);
  co_return encoded(co_await file_diff_between_versions(repo, text(call.args, "path"),
                                                        text(call.args, "oldRevision"),
                                                        text(call.args, "newRevision")));
}

runtime::Task<EncodedAnswer> commit_file_diff_command(Call call) {
  const Repository repo = repository(call);
  co_return encoded(co_await commit_file_diff_versions(repo, text(call.args, "path"), text(call.args, "hash")));
}

runtime::Task<EncodedAnswer> branch_file_diff_command(Call call) {
  const Repository repo = repository(call);
  co_return encoded(co_await branch_file_diff_versions(repo, text(call.args, "path"), text(call.args, "base")));
}

runtime::Task<Answer> changed_files_in_commit_command(Call call) {
  const Repository repo = repository(call);
  co_return answer(co_await git::history::changed_files_in_commit(repo, text(call.args, "hash")));
}

runtime::Task<Answer> branch_changes_command(Call call) {
  const Repository repo = repository(call);
  co_return answer(co_await branch_changes(repo, text(call.args, "trunk")));
}

}  // namespace

// The first argument names the command, the second is the coroutine that answers it.
VELMOR_COMMAND(file_diff, file_diff_command);
VELMOR_COMMAND(file_diff_between, file_diff_between_command);
VELMOR_COMMAND(commit_file_diff, commit_file_diff_command);
VELMOR_COMMAND(branch_file_diff, branch_file_diff_command);
VELMOR_COMMAND(changed_files_in_commit, changed_files_in_commit_command);
VELMOR_COMMAND(branch_changes, branch_changes_command);

}  // namespace commands
