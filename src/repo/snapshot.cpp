/*
 * Works out branch, stash and worktree facts from git's own files and from for-each-ref lines.
 * folders_of locates the folders that the file reads start from, head_of reads the current branch,
 * and ref_patterns turns that into the patterns whose listed lines the counting and checking
 * functions take. Where a function answers an optional, an empty one generally means the files did
 * not settle the matter, which is kept apart from a real zero or a detached HEAD.
 */
#include "repo/snapshot.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "git/held_stash.hpp"
#include "repo/discovery.hpp"
#include "git/repository.hpp"
#include "worktrees/list.hpp"

namespace git::snapshot {

// Drops "origin/" so that a branch and its copy on origin share one name, but keeps other remotes'
// prefixes: "refs/remotes/origin/main" gives "main" and "refs/remotes/upstream/main" gives
// "upstream/main".
std::optional<std::string> branch_name_of(std::string_view refname, std::string_view symref) {
  constexpr std::string_view heads = "refs/heads/";
  constexpr std::string_view remotes = "refs/remotes/";
  constexpr std::string_view origin = "origin/";
  if (refname.starts_with(heads)) {
    refname.remove_prefix(heads.size());
    if (refname.empty()) return std::nullopt;
    return std::string(refname);
  }
  if (!refname.starts_with(remotes)) return std::nullopt;
  // A remote's HEAD only points at one of its branches, which is listed in its own right.
  if (!symref.empty()) return std::nullopt;
  refname.remove_prefix(remotes.size());
  if (refname == "HEAD" || refname.ends_with("/HEAD")) return std::nullopt;
  if (refname.starts_with(origin)) {
    refname.remove_prefix(origin.size());
    if (refname.empty()) return std::nullopt;
  }
  if (refname.empty()) return std::nullopt;
  return std::string(refname);
}

std::size_t count_branches(const std::vector<std::string>& lines) {
  // The set merges duplicates: main, origin's main and upstream's main count as two names, "main"
  // and "upstream/main".
  std::set<std::string> names;
  for (const std::string& line : lines) {
    const std::size_t tab = line.find('\t');
    // Without a tab the length is npos, so the whole line is the ref name.
    const std::string_view refname = std::string_view(line).substr(0, tab);
    const std::string_view symref =
        tab == std::string::npos ? std::string_view() : std::string_view(line).substr(tab + 1);
    if (auto name = branch_name_of(refname, symref)) names.insert(std::move(*name));
  }
  return names.size();
}

namespace {

namespace fs = std::filesystem;

// Looks at the link itself, so a dangling link still counts as present.
bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// A small file of the git folder, read as git reads it; nullopt when it is missing, not a
// regular file, a link, or too large to be one of git's.
std::optional<std::string> small_file(const fs::path& path, bool follow_links = false) {
  auto read = files::read_regular_file(path, 64 * 1024, follow_links);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Git's full ids are 40 hex digits for SHA-1 and 64 for SHA-256; uppercase digits are refused.
bool is_object_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A branch name as git would write it into HEAD; anything stranger is left to git.
bool is_plain_branch_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.back() == '/' || name.back() == '.') return false;
  if (name.ends_with(".lock") || name.find("..") != std::string_view::npos) return false;
  if (name.find("//") != std::string_view::npos || name.find("@{") != std::string_view::npos) return false;
  if (name.front() == '.' || name.find("/.") != std::string_view::npos) return false;
  // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for negative values below 0x20 and
  // refused.
  for (const unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
    if (std::string_view(" ~^:?*[\\").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

// Splits a for-each-ref line "<refname>\t<symref>".
std::pair<std::string_view, std::string_view> ref_and_target(const std::string& line) {
  // Both views point into `line`, which must outlive them.
  const std::size_t tab = line.find('\t');
  if (tab == std::string::npos) return {line, {}};
  return {std::string_view(line).substr(0, tab), std::string_view(line).substr(tab + 1)};
}

}  // namespace

std::optional<Folders> folders_of(const fs::path& root, const fs::path& git_dir) {
  std::error_code error;
  if (!present(root / ".git") || !fs::is_directory(git_dir, error)) return std::nullopt;
  // In a main checkout both folders are the same. A linked worktree has its own HEAD but shares
  // refs and logs through the folder its "commondir" file names.
  Folders folders{git_dir, git_dir};
  const fs::path pointer = git_dir / "commondir";
  if (present(pointer)) {
    auto content = small_file(pointer, true);
    // A pointer that exists but cannot be read must not pass for a main checkout, or refs would be
    // sought in the wrong folder.
    if (!content) return std::nullopt;
    while (!content->empty() && (content->back() == '\n' || content->back() == '\r')) content->pop_back();
    if (content->empty()) return std::nullopt;
    const fs::path named(*content);
    // A relative path starts at the git folder: "../.." in /r/.git/worktrees/w leads to /r/.git.
    folders.common_dir = named.is_absolute() ? named : git_dir / named;
  }
  // Loose refs in folders; a reftable repository keeps them elsewhere.
  if (!fs::is_directory(folders.common_dir / "refs", error) || present(folders.common_dir / "reftable")) {
    return std::nullopt;
  }
  return folders;
}

std::optional<Head> head_of(const Folders& folders) {
  // Not followed: a HEAD that is a link to the branch's file is the old symbolic form.
  auto content = small_file(folders.git_dir / "HEAD");
  // Git ends HEAD with a newline, so content without one is not relied on.
  if (!content || content->empty() || content->back() != '\n') return std::nullopt;
  std::string_view text(*content);
  text.remove_suffix(1);
  // Detached: a Head without a branch, unlike the nullopt returned for a HEAD that cannot be
  // interpreted here.
  if (is_object_id(text)) return Head{std::nullopt};
  constexpr std::string_view branch_ref = "ref: refs/heads/";
  if (!text.starts_with(branch_ref)) return std::nullopt;
  text.remove_prefix(branch_ref.size());
  if (!is_plain_branch_name(text)) return std::nullopt;
  return Head{std::string(text)};
}

std::vector<std::string> ref_patterns(const std::optional<Head>& head) {
  std::vector<std::string> patterns{"refs/heads", "refs/remotes", "refs/stash", std::string(stash::kRenamingRef)};
  // These two refs compete with the branch for its short name. short_name_is_plain looks for them
  // in the listed lines, so the listing must be made with the same head.
  if (head && head->branch) {
    patterns.push_back("refs/tags/" + *head->branch);
    patterns.push_back("refs/" + *head->branch);
  }
  return patterns;
}

// Tells whether git would show the branch by its bare name. With a tag "v1" beside a branch "v1",
// git writes "heads/v1" to keep them apart, so the answer is false.
bool short_name_is_plain(const std::string& branch, const std::vector<std::string>& lines, const Folders& folders) {
  const std::string own = "refs/heads/" + branch;
  const std::string tag = "refs/tags/" + branch;
  const std::string top = "refs/" + branch;
  for (const std::string& line : lines) {
    const auto [refname, symref] = ref_and_target(line);
    if (refname == tag || refname == top) return false;
    // A branch that is itself a symbolic ref resolves to another ref, so its own name may not be
    // the one shown.
    if (refname == own && !symref.empty()) return false;
  }
  // Refs for-each-ref leaves out (one at the top of the git folder, one whose object is
  // missing) still make git lengthen the name.
  if (present(folders.git_dir / branch) || present(folders.common_dir / branch)) return false;
  // A folder here is no ref, merely a parent of others: for a branch called "heads", refs/heads is
  // expected to exist.
  if (present(folders.common_dir / top) && !fs::is_directory(folders.common_dir / top)) return false;
  if (present(folders.common_dir / tag)) return false;
  // Catches a symbolic branch that the listing omitted, for instance because its target is
  // missing.
  if (auto loose = small_file(folders.common_dir / own, true); loose && loose->starts_with("ref:")) return false;
  return true;
}

bool lists_ref(const std::vector<std::string>& lines, std::string_view refname) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return ref_and_target(line).first == refname; });
}

// The ref names just the newest stash; the older ones live in its log, so the entries are counted
// there.
std::optional<std::size_t> stash_count(const std::vector<std::string>& lines, const Folders& folders) {
  const auto listed = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return ref_and_target(line).first == "refs/stash"; });
  if (listed == lines.end()) {
    // The file exists yet was not listed, so zero cannot be claimed.
    if (present(folders.common_dir / "refs" / "stash")) return std::nullopt;
    return 0;
  }
  if (!ref_and_target(*listed).second.empty()) return std::nullopt;
  auto log = files::read_regular_file(folders.common_dir / "logs" / "refs" / "stash", 256 * 1024 * 1024);
  if (!log) return std::nullopt;
  // "<old id> <new id> <who> <when>\t<message>" per entry.
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < log->size()) {
    std::size_t end = log->find('\n', start);
    // A last line without a newline is still counted; `start` then moves past the end and stops
    // the loop.
    if (end == std::string::npos) end = log->size();
    const std::string_view line(log->data() + start, end - start);
    start = end + 1;
    const std::size_t first = line.find(' ');
    // Lines that do not begin with two full object ids are passed over, not counted as stashes.
    if (first == std::string_view::npos || !is_object_id(line.substr(0, first))) continue;
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos || !is_object_id(line.substr(first + 1, second - first - 1))) continue;
    ++count;
  }
  return count;
}

std::optional<std::size_t> linked_worktree_count(const Folders& folders) {
  const fs::path listed = folders.common_dir / "worktrees";
  std::error_code error;
  if (!present(listed)) return 0;
  if (!fs::is_directory(listed, error)) return std::nullopt;
  std::size_t count = 0;
  for (fs::directory_iterator entry(listed, error), end; !error && entry != end; entry.increment(error)) {
    auto gitdir = files::read_regular_file(entry->path() / "gitdir", 1024 * 1024);
    // An entry counts when its "gitdir" file has content. One with a missing or empty file is
    // skipped, but a file over the limit leaves the total undecided.
    if (gitdir && !gitdir->empty()) ++count;
    if (!gitdir && gitdir.error().kind == files::ReadFailure::Kind::too_large) return std::nullopt;
  }
  // A listing that broke off part way would give too low a count.
  if (error) return std::nullopt;
  return count;
}

}  // namespace git::snapshot
