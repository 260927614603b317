#include "changes/staging.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <span>
#include <utility>
#include <system_error>
#include <unordered_map>

#include "base/files.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "changes/diff.hpp"
#include "changes/diff_splice.hpp"
#include "changes/file_versions.hpp"
#include "changes/index_listing.hpp"
#include "changes/path_guards.hpp"
#include "changes/status.hpp"
#include "changes/stored_form.hpp"
#include "changes/unstage_plan.hpp"
#include "git/arguments.hpp"

namespace git::staging {

namespace fs = std::filesystem;

namespace {

// Interface paths are names, not patterns: `x[12].txt` must never also mean x1.txt.
using arguments::literal_paths;

std::vector<std::string> with_paths(std::vector<std::string> args, const std::vector<std::string>& paths) {
  args.emplace_back("--");
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

runtime::Task<Result<void>> run_literal(const Repository& repo, std::vector<std::string> args) {
  auto out = co_await repo.git(std::move(args), literal_paths());
  if (!out) co_return std::unexpected(out.error());
  co_return Result<void>{};
}

runtime::Task<Result<bool>> has_commit(const Repository& repo) {
  std::vector<std::string> args{"rev-parse", "--verify", "--quiet", "HEAD^{commit}"};
  auto out = co_await repo.git_allowing_failure(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  co_return out->code == 0;
}

// The folder (without following links) holds a `.git` of its own somewhere inside.
Result<bool> holds_repository(const fs::path& folder) {
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
  if (error) return std::unexpected(GitError::io(error));
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) return std::unexpected(GitError::io(error));
    if (walk->path().filename() == ".git") return true;
  }
  if (error) return std::unexpected(GitError::io(error));
  return false;
}

fs::path under_root(const Repository& repo, std::string_view relative) {
  std::string name(relative);
  // A trailing "/" would make the look-up follow a symbolic link to a folder.
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return repo.path / fs::path(name);
}

// Which of the paths name a folder on disk, links not followed (as symlink_status tells), read
// a folder at a time: one listing of each folder holding the paths costs a few calls where a
// look-up of each path cost one per path, and with tens of thousands of paths those were a
// good part of a Stage All's time. Paths spread over nearly as many folders are looked up.
std::vector<bool> folders_among(const Repository& repo, const std::vector<std::string>& paths) {
  std::vector<bool> out(paths.size());
  const auto looked_up = [&](std::size_t i) {
    std::error_code error;
    return fs::symlink_status(under_root(repo, paths[i]), error).type() == fs::file_type::directory;
  };
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_folder;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string_view path(paths[i]);
    const std::size_t slash = path.rfind('/');
    by_folder[slash == std::string_view::npos ? std::string_view() : path.substr(0, slash)].push_back(i);
  }
  if (by_folder.size() * 4 > paths.size()) {
    for (std::size_t i = 0; i < paths.size(); ++i) out[i] = looked_up(i);
    return out;
  }
  for (const auto& [folder, members] : by_folder) {
    std::unordered_map<std::string, unsigned char> types;
    DIR* listing = ::opendir((folder.empty() ? repo.path : under_root(repo, folder)).c_str());
    if (listing == nullptr) {
      // no folder there (nothing inside it is one), or one that cannot be listed
      if (errno != ENOENT && errno != ENOTDIR) {
        for (const auto i : members) out[i] = looked_up(i);
      }
      continue;
    }
    while (const dirent* entry = ::readdir(listing)) types.emplace(entry->d_name, entry->d_type);
    ::closedir(listing);
    for (const auto i : members) {
      const std::string_view path(paths[i]);
      const auto found = types.find(std::string(path.substr(path.rfind('/') + 1)));
      if (found == types.end()) continue;
      out[i] = found->second == DT_DIR || (found->second == DT_UNKNOWN && looked_up(i));
    }
  }
  return out;
}

// Past this many paths, git's pathspec matching (every file against every path given) costs
// seconds for a whole tree's worth: longer lists go to update-index, which takes each path as
// it is and never matches.
constexpr std::size_t many_paths = 100;

std::string nul_joined(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& path : paths) {
    joined += path;
    joined.push_back('\0');
  }
  return joined;
}

runtime::Task<Result<void>> run_with_input(const Repository& repo, std::vector<std::string> args, std::string input) {
  runner::RunOptions options;
  options.input = std::move(input);
  auto out = co_await repo.git(std::move(args), std::move(options));
  if (!out) co_return std::unexpected(out.error());
  co_return Result<void>{};
}

// Long lists are checked as git add would: a path that leaves the root is refused, where
// update-index would pass over it without a word.
std::optional<GitError> refuse_outside(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    if (auto refusal = arguments::path_refusal(path)) return GitError::message(*refusal);
  }
  return std::nullopt;
}

enum class Unstaged { done, by_restore, without_commit };

// The length in bytes of the object ids ls-tree lists (SHA-1 or SHA-256); nothing when it
// lists none.
std::optional<std::size_t> id_size_of(std::string_view tree) {
  const std::size_t tab = tree.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const std::size_t space = tree.rfind(' ', tab);
  if (space == std::string_view::npos) return std::nullopt;
  return (tab - space - 1) / 2;
}

// The index as ls-files --stage lists it, read from the file itself where its form allows:
// through git, printing twenty thousand entries took longer than the rest of an Unstage All
// before the write. The listing is the same either way.
runtime::Task<Result<std::string>> index_listing(const Repository& repo, std::optional<std::size_t> id_size) {
  if (id_size) {
    constexpr std::size_t largest_index = std::size_t{1} << 30;
    if (auto bytes = files::read_regular_file(repo.git_dir() / "index", largest_index)) {
      if (auto listing = stage_listing(*bytes, *id_size)) co_return std::move(*listing);
    }
  }
  std::vector<std::string> args{"ls-files", "-z", "--stage"};
  auto out = co_await repo.git(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  co_return std::move(out->stdout_);
}

// Puts a long list of paths' index entries back to HEAD with one update-index run, each path
// taken as it is (see plan_unstage), from listings of HEAD and of the index.
// Answers `by_restore`, having changed nothing, for a list only git restore can take (one
// naming a folder, or a path in a conflict), and `without_commit`, having changed nothing,
// when there is no HEAD to put back and the list is one only git rm can take. The index
// listing settles which paths are files: asking the file system of each path was most of an
// Unstage All's time.
runtime::Task<Result<Unstaged>> unstage_literally(const Repository& repo, const std::vector<std::string>& paths) {
  std::vector<std::string> listing{"ls-tree", "-r", "-z", "--full-tree", "HEAD"};
  auto tree = co_await repo.git_allowing_failure(std::move(listing));
  if (!tree) co_return std::unexpected(tree.error());
  // ls-tree fails without a commit, and HEAD then holds nothing; only then is HEAD asked
  // about, one git run fewer in every other case
  const bool committed = tree->code == 0;
  if (!committed) {
    auto has = co_await has_commit(repo);
    if (!has) co_return std::unexpected(has.error());
    if (*has) co_return std::unexpected(GitError::message(text::lossy(tree->stderr_)));
  }
  // chosen before the awaiting statement, where g++ 12 gets a ?: wrong
  const std::optional<std::size_t> id_size = committed ? id_size_of(tree->stdout_) : std::nullopt;
  auto index = co_await index_listing(repo, id_size);
  if (!index) co_return std::unexpected(index.error());
  const auto is_folder = [&](std::string_view path) {
    std::error_code error;
    return fs::symlink_status(under_root(repo, path), error).type() == fs::file_type::directory;
  };
  auto plan = plan_unstage(paths, *index, committed ? std::string_view(tree->stdout_) : std::string_view(),
                           committed, is_folder);
  if (plan.by_git) co_return committed ? Unstaged::by_restore : Unstaged::without_commit;
  if (!plan.entries.empty()) {
    std::vector<std::string> args{"update-index", "-z", "--index-info"};
    auto put = co_await run_with_input(repo, std::move(args), std::move(plan.entries));
    if (!put) co_return std::unexpected(put.error());
  }
  co_return Unstaged::done;
}

// What every line command checks before it reads anything: a path inside the root, and a
// repository to read it from (git's reads would answer empty for a missing one).
runtime::Task<Result<void>> refuse_line_target(const Repository& repo, const std::string& path) {
  if (auto refusal = arguments::path_refusal(path)) co_return std::unexpected(GitError::message(*refusal));
  if (auto present = co_await repo.require(); !present) co_return present;
  const std::vector<std::string> paths{path};
  co_return co_await refuse_unreadable_names(repo, paths);
}

}  // namespace

runtime::Task<Result<void>> stage(const Repository& repo, std::vector<std::string> paths) {
  if (auto readable = co_await refuse_unreadable_names(repo, paths); !readable) co_return readable;
  if (paths.size() < many_paths) {
    std::vector<std::string> args{"add"};
    co_return co_await run_literal(repo, with_paths(std::move(args), paths));
  }
  if (auto refused = refuse_outside(paths)) co_return std::unexpected(*refused);
  // A folder (an untracked one, a nested repository) still needs git add's walk inside it.
  std::vector<std::string> files;
  std::vector<std::string> folders;
  const auto on_disk = folders_among(repo, paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool folder = paths[i].back() == '/' || on_disk[i];
    (folder ? folders : files).push_back(std::move(paths[i]));
  }
  if (!folders.empty()) {
    std::vector<std::string> args{"add"};
    if (auto added = co_await run_literal(repo, with_paths(std::move(args), folders)); !added) co_return added;
  }
  if (files.empty()) co_return Result<void>{};
  std::vector<std::string> args{"update-index", "--add", "--remove", "-z", "--stdin"};
  co_return co_await run_with_input(repo, std::move(args), nul_joined(files));
}

runtime::Task<Result<void>> unstage(const Repository& repo, std::vector<std::string> paths) {
  if (auto readable = co_await refuse_unreadable_names(repo, paths); !readable) co_return readable;
  bool committed = true;
  if (paths.size() >= many_paths) {
    if (auto refused = refuse_outside(paths)) co_return std::unexpected(*refused);
    auto done = co_await unstage_literally(repo, paths);
    if (!done) co_return std::unexpected(done.error());
    if (*done == Unstaged::done) co_return Result<void>{};
    committed = *done != Unstaged::without_commit;
  } else {
    auto has = co_await has_commit(repo);
    if (!has) co_return std::unexpected(has.error());
    committed = *has;
  }
  // Without a commit there is no HEAD to restore from: unstaging is leaving the index.
  if (!committed) {
    std::vector<std::string> args{"rm", "--cached", "-r", "-f", "--quiet"};
    co_return co_await run_literal(repo, with_paths(std::move(args), paths));
  }
  std::vector<std::string> args{"restore", "--staged"};
  co_return co_await run_literal(repo, with_paths(std::move(args), paths));
}

runtime::Task<Result<void>> discard(const Repository& repo, std::vector<std::string> paths) {
  if (auto present = co_await repo.require(); !present) co_return present;
  if (auto readable = co_await refuse_unreadable_names(repo, paths); !readable) co_return readable;
  auto statuses = co_await status::status(repo);
  if (!statuses) co_return std::unexpected(statuses.error());
  // A path with no change is refused before anything is thrown away: answering success for
  // it would tell the user that work was discarded when none was.
  for (const auto& path : paths) {
    const bool listed = std::any_of(statuses->begin(), statuses->end(), [&](const auto& entry) {
      return entry.path == path;
    });
    if (!listed) co_return std::unexpected(GitError::message("nothing to discard at " + text::lossy(path)));
  }

  std::vector<std::string> tracked;
  std::vector<std::string> untracked;
  auto add_once = [](std::vector<std::string>& list, const std::string& path) {
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
  };
  for (const auto& entry : *statuses) {
    if (std::find(paths.begin(), paths.end(), entry.path) == paths.end()) continue;
    if (entry.worktree_change == status::ChangeKind::Untracked) {
      untracked.push_back(entry.path);
      continue;
    }
    add_once(tracked, entry.path);
    // A staged rename is two paths: restoring only the new one leaves the old deleted.
    if (entry.original_path && (entry.index_change == status::ChangeKind::Renamed)) {
      add_once(tracked, *entry.original_path);
    }
  }

  if (auto plain = refuse_submodules(repo, tracked); !plain) co_return plain;
  // Refuse before anything changes: a folder with its own repository holds commits that
  // exist nowhere else.
  for (const auto& path : untracked) {
    const fs::path target = under_root(repo, path);
    std::error_code error;
    if (fs::symlink_status(target, error).type() != fs::file_type::directory) continue;
    auto nested = holds_repository(target);
    if (!nested) co_return std::unexpected(nested.error());
    if (*nested) {
      co_return std::unexpected(
          GitError::message(path + " holds a git repository of its own, so it was not deleted"));
    }
  }

  if (!tracked.empty()) {
    std::vector<std::string> args{"restore", "--staged", "--worktree"};
    auto restored = co_await run_literal(repo, with_paths(std::move(args), tracked));
    if (!restored) co_return std::unexpected(restored.error());
  }

  for (const auto& path : untracked) {
    const fs::path target = under_root(repo, path);
    std::error_code error;
    const auto type = fs::symlink_status(target, error).type();
    if (type == fs::file_type::not_found) continue;
    if (type == fs::file_type::directory) {
      fs::remove_all(target, error);  // removes links inside, never what they point to
    } else {
      fs::remove(target, error);
    }
    if (error && error != std::errc::no_such_file_or_directory) co_return std::unexpected(GitError::io(error));
  }
  co_return Result<void>{};
}

namespace {

using Setting = Result<std::optional<std::string>>;

// check-attr's -z answer, as a setting so that it can be read beside the configuration.
runtime::Task<Setting> attribute_text(const Repository& repo, std::string path) {
  std::vector<std::string> args{"check-attr", "-z", "filter", "ident", "working-tree-encoding", "text", "eol", "--",
                                path};
  auto out = co_await repo.git(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  co_return std::optional<std::string>(std::move(out->stdout_));
}

// What decides whether a file's lines can be patched: its attributes and the line-end settings.
struct Conversion {
  std::string attributes;  // check-attr -z
  std::optional<std::string> autocrlf;
  std::optional<std::string> core_eol;
};

// The reads behind Conversion, to run beside others; the first failure is the answer.
void read_conversion(const Repository& repo, const std::string& path, std::vector<runtime::Task<Setting>>& reads) {
  reads.push_back(attribute_text(repo, path));
  reads.push_back(repo.config_value({}, "core.autocrlf"));
  reads.push_back(repo.config_value({}, "core.eol"));
}

Result<Conversion> conversion_of(std::span<Setting> settings) {
  for (const auto& setting : settings) {
    if (!setting) return std::unexpected(setting.error());
  }
  return Conversion{std::move(*settings[0]).value_or(std::string()), std::move(*settings[1]),
                    std::move(*settings[2])};
}

Result<void> refuse_conversion(const std::string& path, const Conversion& conversion,
                               const patch::WorkingCopy& working, bool discarding) {
  const std::string& attribute_output = conversion.attributes;
  const std::optional<std::string>& autocrlf = conversion.autocrlf;
  const std::optional<std::string>& core_eol = conversion.core_eol;
  std::map<std::string, std::string> attributes;
  // -z output: path, attribute, value, each ended by NUL.
  std::vector<std::string> fields;
  std::string field;
  for (char c : attribute_output) {
    if (c == '\0') {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  for (std::size_t i = 0; i + 2 < fields.size(); i += 3) attributes[fields[i + 1]] = fields[i + 2];
  auto value = [&](const std::string& name) {
    auto found = attributes.find(name);
    return found == attributes.end() ? std::string("unspecified") : found->second;
  };
  auto is_set = [&](const std::string& name) {
    const std::string v = value(name);
    return v != "unspecified" && v != "unset";
  };

  std::string crlf = autocrlf.value_or("false");
  std::transform(crlf.begin(), crlf.end(), crlf.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool autocrlf_true = crlf == "true" || crlf == "yes" || crlf == "on" || crlf == "1";
  const bool autocrlf_input = crlf == "input";

  const std::string text_value = value("text");
  const bool text_on = text_value != "unset" &&
                       (text_value == "set" || text_value == "auto" || is_set("eol") || autocrlf_true || autocrlf_input);
  // The eol attribute decides over the configuration; core.eol only counts without autocrlf.
  const bool checkout_crlf =
      text_on && (is_set("eol") ? value("eol") == "crlf"
                                : autocrlf_true || (!autocrlf_input && core_eol.value_or("") == "crlf"));
  bool converts = is_set("filter") || is_set("ident") || is_set("working-tree-encoding") || !working.is_git_form;
  // git apply rewrites the whole file in its checkout form: the lines the user kept must
  // already be in that form.
  if (discarding) converts = converts || (checkout_crlf ? !working.every_lf_crlf : working.converted);
  if (converts) {
    return std::unexpected(GitError::message(
        path + " is converted between the index and the working tree (a filter or line-ending conversion), "
               "so single lines of it cannot be staged or discarded; stage or discard the whole file instead"));
  }
  return Result<void>{};
}

using Stored = std::shared_ptr<const diff::StoredText>;

// The versions of `path` at `revisions` ("HEAD"; empty for the index), none where git holds
// none, read as the file diff reads them (diff::revision_texts): the versions the pane showed a
// moment ago are not read again.
runtime::Task<Result<std::vector<Stored>>> stored_versions(const Repository& repo, const std::string& path,
                                                           std::vector<std::string> revisions) {
  std::vector<std::pair<std::string, std::string>> versions;
  for (auto& revision : revisions) versions.emplace_back(std::move(revision), path);
  auto sides = co_await diff::revision_texts(repo, std::move(versions), "stage or discard its lines");
  if (!sides) co_return std::unexpected(sides.error());
  std::vector<Stored> out;
  for (auto& side : *sides) {
    if (!side.present) out.emplace_back();
    else out.push_back(side.stored ? std::move(side.stored) : diff::stored_text_of({}, std::move(side.text)));
  }
  co_return out;
}

struct IndexAndConversion {
  Stored index;  // none when the index has no version
  Result<Conversion> conversion;
};

// The file's version in the index and its conversion: four reads that do not depend on each
// other, run side by side, where one after the other they were most of a line command's time
// besides the patch itself. A failure to read the conversion is kept for when a patch needs it.
runtime::Task<Result<IndexAndConversion>> read_index_and_conversion(const Repository& repo, const std::string& path) {
  std::vector<runtime::Task<Setting>> settings;
  read_conversion(repo, path, settings);
  std::optional<Result<std::vector<Stored>>> index;
  std::optional<std::vector<Setting>> read;
  std::vector<runtime::Task<void>> reads;
  reads.push_back(runtime::into(stored_versions(repo, path, std::vector<std::string>{""}), index));
  reads.push_back(runtime::into(runtime::all(std::move(settings)), read));
  co_await runtime::run_all(std::move(reads));
  if (!*index) co_return std::unexpected(index->error());
  co_return IndexAndConversion{std::move((**index)[0]), conversion_of(*read)};
}

}  // namespace

runtime::Task<Result<void>> refuse_converted(const Repository& repo, std::string path,
                                             const patch::WorkingCopy& working, bool discarding) {
  std::vector<runtime::Task<Setting>> reads;
  read_conversion(repo, path, reads);
  auto settings = co_await runtime::all(std::move(reads));
  auto conversion = conversion_of(settings);
  if (!conversion) co_return std::unexpected(conversion.error());
  co_return refuse_conversion(path, *conversion, working, discarding);
}

namespace {

std::string_view text_or_empty(const Stored& text) { return text ? std::string_view(text->bytes) : std::string_view(); }

// The two sides of the diff the pane shows, as lines, and its script when the file diff that
// showed it is held for exactly these texts (see diff::HeldAnswers): worked out again the script
// comes out the same, and in a long file diffing and splitting it again were most of a line
// command's own time. A text without its final newline is compared here with a mark on its last
// line that the file diff does not put, so such texts are diffed afresh.
struct ShownDiff {
  std::shared_ptr<const diff::HeldRows> held;  // keeps the lines' texts
  diff::EditScript script;
  patch::LineViews left, right;

  const diff::EditScript* held_script() const { return held ? &script : nullptr; }
};

ShownDiff shown_diff(const Repository& repo, const std::string& path, bool staged, std::string_view left,
                     std::string_view right) {
  ShownDiff out;
  const auto ends = [](std::string_view text) { return text.empty() || text.back() == '\n'; };
  if (ends(left) && ends(right)) {
    const std::string key = repo.path.string() + '\0' + path + '\0' + (staged ? "staged" : "unstaged");
    auto held = diff::HeldAnswers::shared().latest(key);
    if (held && held->old_side->bytes == left && held->new_side->bytes == right) {
      out.script = diff::script_of_steps(held->steps);
      out.left = {{held->old_lines.begin(), held->old_lines.end()}, true};
      out.right = {{held->new_lines.begin(), held->new_lines.end()}, true};
      out.held = std::move(held);
      return out;
    }
  }
  out.left = patch::split_views(left);
  out.right = patch::split_views(right);
  return out;
}

// The text the index holds once the patch is applied (`patched`), kept under its object id for
// the file diff that follows (see diff::BlobTexts); the index's present id tells the hash. Should
// git write anything else, that text has another id, and is read from git as any other.
runtime::Task<void> keep_index_text(std::string patched, std::size_t id_size) {
  std::string id = diff::blob_name(patched, id_size);
  if (!id.empty()) diff::BlobTexts::shared().keep(diff::stored_text_of(std::move(id), std::move(patched)));
  co_return;
}

// Applies `patch` to the index while the text it leaves there is named and kept, on another
// thread: that work (a few milliseconds for a long file) then adds nothing to the command's time.
runtime::Task<Result<void>> apply_to_index_keeping(const Repository& repo, std::string patch, std::string patched,
                                                   const Stored& index) {
  if (!index || index->id.empty()) co_return co_await patch::apply_to_index(repo, std::move(patch));
  std::optional<Result<void>> applied;
  std::vector<runtime::Task<void>> steps;
  steps.push_back(runtime::into(patch::apply_to_index(repo, std::move(patch)), applied));
  steps.push_back(keep_index_text(std::move(patched), index->id.size()));
  co_await runtime::run_all(std::move(steps));
  co_return std::move(*applied);
}

}  // namespace

runtime::Task<Result<void>> stage_lines(const Repository& repo, std::string path, patch::Selection old_lines,
                                        patch::Selection new_lines) {
  if (auto refused = co_await refuse_line_target(repo, path); !refused) co_return refused;
  auto reads = co_await read_index_and_conversion(repo, path);
  if (!reads) co_return std::unexpected(reads.error());
  const Stored& index_version = reads->index;
  auto working = co_await patch::working_copy_contents(repo, path);
  if (!working) co_return std::unexpected(working.error());
  const auto shown = shown_diff(repo, path, false, text_or_empty(index_version), working->text);
  std::string patched;
  auto text = patch::build_staging_patch(path, shown.left, shown.right, old_lines, new_lines, 3, patch::TargetSide::Left,
                                         shown.held_script(), &patched);
  if (!text) co_return Result<void>{};
  if (!reads->conversion) co_return std::unexpected(reads->conversion.error());
  if (auto plain = refuse_conversion(path, *reads->conversion, *working, false); !plain) co_return plain;

  // A path the index shows is known; one it cannot show may still be listed (a conflict's
  // stages), which only ls-files tells.
  bool untracked = false;
  if (!index_version) {
    std::vector<std::string> listed{"ls-files", "--error-unmatch", "--", path};
    auto known = co_await repo.git_allowing_failure(std::move(listed), literal_paths());
    if (!known) co_return std::unexpected(known.error());
    untracked = known->code != 0;
  }
  if (untracked) {
    // The patch needs an (empty) index entry to apply to.
    std::vector<std::string> args{"add", "--intent-to-add", "--", path};
    auto added = co_await run_literal(repo, std::move(args));
    if (!added) co_return std::unexpected(added.error());
  }
  auto applied = co_await apply_to_index_keeping(repo, std::move(*text), std::move(patched), index_version);
  if (!applied && untracked) {
    // Leave an untracked file untracked when its lines could not be staged.
    std::vector<std::string> args{"rm", "--cached", "--quiet", "--", path};
    (void)co_await run_literal(repo, std::move(args));
  }
  co_return applied;
}

runtime::Task<Result<void>> unstage_lines(const Repository& repo, std::string path, patch::Selection old_lines,
                                          patch::Selection new_lines) {
  if (auto refused = co_await refuse_line_target(repo, path); !refused) co_return refused;
  std::vector<std::string> revisions{"HEAD", ""};
  auto versions = co_await stored_versions(repo, path, std::move(revisions));
  if (!versions) co_return std::unexpected(versions.error());
  // From the index back towards HEAD: the index is what the patch applies to.
  const auto shown = shown_diff(repo, path, true, text_or_empty((*versions)[0]), text_or_empty((*versions)[1]));
  std::string patched;
  auto text = patch::build_staging_patch(path, shown.right, shown.left, new_lines, old_lines, 3,
                                         patch::TargetSide::Right, shown.held_script(), &patched);
  if (!text) co_return Result<void>{};
  co_return co_await apply_to_index_keeping(repo, std::move(*text), std::move(patched), (*versions)[1]);
}

runtime::Task<Result<void>> discard_lines(const Repository& repo, std::string path, patch::Selection old_lines,
                                          patch::Selection new_lines) {
  if (auto refused = co_await refuse_line_target(repo, path); !refused) co_return refused;
  auto reads = co_await read_index_and_conversion(repo, path);
  if (!reads) co_return std::unexpected(reads.error());
  auto working = co_await patch::working_copy_contents(repo, path);
  if (!working) co_return std::unexpected(working.error());
  // From the working file back towards the index: the file is what the patch applies to.
  const auto shown = shown_diff(repo, path, false, text_or_empty(reads->index), working->text);
  auto text = patch::build_staging_patch(path, shown.right, shown.left, new_lines, old_lines, 3,
                                         patch::TargetSide::Right, shown.held_script());
  if (!text) co_return Result<void>{};
  if (!reads->conversion) co_return std::unexpected(reads->conversion.error());
  if (auto plain = refuse_conversion(path, *reads->conversion, *working, true); !plain) co_return plain;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(under_root(repo, path), error))) {
    co_return co_await patch::apply_to_deleted_file(repo, path, std::move(*text));
  }
  co_return co_await patch::apply_to_working_tree(repo, std::move(*text));
}

}  // namespace git::staging
