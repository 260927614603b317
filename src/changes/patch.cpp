#include "changes/patch.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"
#include "git/arguments.hpp"
#include "git/tree_files.hpp"
#include "changes/differ.hpp"
#include "changes/stored_form.hpp"

namespace git::patch {

namespace {

// Appended to a last line that lacks its newline, for the comparison only: such a line
// never equals one that has a newline, so a change of only the final newline shows.
constexpr std::string_view kNoNewlineMarker{"\0\\ No newline", 13};

constexpr std::size_t npos = static_cast<std::size_t>(-1);

template <typename Version>
std::size_t bare_last(const Version& version) {
  return !version.ends_with_newline && !version.lines.empty() ? version.lines.size() - 1 : npos;
}

// A line of a patch body, as a view into the version it comes from.
struct Marked {
  std::string_view text;
  char prefix = ' ';
  bool no_newline = false;
};

LineViews views_of(const FileContents& version) {
  return {std::vector<std::string_view>(version.lines.begin(), version.lines.end()), version.ends_with_newline};
}

// Git reads a header name up to a tab and unquotes names in double quotes; names holding
// such characters are written in git's quoted form.
std::string header_name(std::string_view prefix, std::string_view path) {
  bool plain = true;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') plain = false;
  }
  if (plain) return std::string(prefix) + std::string(path);
  std::string out = "\"" + std::string(prefix);
  for (unsigned char c : path) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char octal[5];
          std::snprintf(octal, sizeof octal, "\\%03o", c);
          out += octal;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

LineViews split_views(std::string_view text) {
  LineViews out;
  out.ends_with_newline = text.empty() || text.back() == '\n';
  out.lines.reserve(::text::count_of(text, '\n') + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      out.lines.push_back(text.substr(start));
      break;
    }
    out.lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

FileContents split(std::string_view text) {
  const LineViews views = split_views(text);
  FileContents out;
  out.ends_with_newline = views.ends_with_newline;
  out.lines.assign(views.lines.begin(), views.lines.end());
  return out;
}

std::string join(const FileContents& contents) {
  std::string out;
  for (std::size_t i = 0; i < contents.lines.size(); ++i) {
    out += contents.lines[i];
    if (i + 1 < contents.lines.size() || contents.ends_with_newline) out += '\n';
  }
  return out;
}


namespace {

std::vector<Marked> marked_lines(const LineViews& old_version, const LineViews& new_version,
                                 const Selection& old_selected, const Selection& new_selected,
                                 TargetSide target_side, const diff::EditScript* shown = nullptr) {
  const bool target_left = target_side == TargetSide::Left;
  const LineViews& left = target_left ? old_version : new_version;
  const LineViews& right = target_left ? new_version : old_version;
  const Selection& left_selected = target_left ? old_selected : new_selected;
  const Selection& right_selected = target_left ? new_selected : old_selected;
  const std::size_t old_last = bare_last(old_version);
  const std::size_t new_last = bare_last(new_version);
  // The lines are compared as they are, only a last line without newline in a copy of its own.
  std::string left_marked, right_marked;
  const auto viewed = [](const LineViews& version, std::string& marked) {
    std::vector<std::string_view> views = version.lines;
    if (bare_last(version) != npos) {
      marked = version.lines.back();
      marked += kNoNewlineMarker;
      views.back() = marked;
    }
    return views;
  };
  // The script the user's rows come from: the diff shown with the target on its side.
  diff::EditScript worked_out;
  if (!shown) {
    const std::vector<std::string_view> left_views = viewed(left, left_marked);
    const std::vector<std::string_view> right_views = viewed(right, right_marked);
    worked_out = diff::edit_script(left_views, right_views);
  }
  const diff::EditScript& script = shown ? *shown : worked_out;

  std::vector<Marked> out;
  out.reserve(script.size() + 2);
  // A line of the target stays (context) unless selected; a line of the other version
  // enters only when selected.
  auto put_target = [&](std::size_t i, bool selected) {
    out.push_back({old_version.lines[i], selected ? '-' : ' ', i == old_last});
  };
  auto put_other = [&](std::size_t j) { out.push_back({new_version.lines[j], '+', j == new_last}); };
  auto put_left = [&](std::size_t i) {
    if (target_left) {
      put_target(i, left_selected.contains(i));
    } else if (left_selected.contains(i)) {
      put_other(i);
    }
  };
  auto put_right = [&](std::size_t j) {
    if (!target_left) {
      put_target(j, right_selected.contains(j));
    } else if (right_selected.contains(j)) {
      put_other(j);
    }
  };

  std::vector<std::size_t> lefts, rights;
  for (std::size_t at = 0; at < script.size();) {
    if (script[at].is_equal()) {
      const std::size_t i = target_left ? script[at].old_index : script[at].new_index;
      out.push_back({old_version.lines[i], ' ', i == old_last});
      ++at;
      continue;
    }
    const std::size_t begin = at;
    lefts.clear();
    rights.clear();
    for (; at < script.size() && !script[at].is_equal(); ++at) {
      if (script[at].is_delete()) {
        lefts.push_back(script[at].old_index);
      } else {
        rights.push_back(script[at].new_index);
      }
    }
    const bool whole = std::all_of(lefts.begin(), lefts.end(), [&](std::size_t i) { return left_selected.contains(i); }) &&
                       std::all_of(rights.begin(), rights.end(), [&](std::size_t j) { return right_selected.contains(j); });
    if (whole && target_left) {
      for (std::size_t k = begin; k < at; ++k) {
        if (script[k].is_delete()) {
          put_left(script[k].old_index);
        } else {
          put_right(script[k].new_index);
        }
      }
    } else if (whole) {
      for (std::size_t j : rights) put_right(j);
      for (std::size_t i : lefts) put_left(i);
    } else {
      // Part of a change: walk its rows as the user sees them. An old line in a row stays
      // where it is, a new one takes the row's place; the script's order (every deletion
      // before every insertion) would move kept lines past chosen ones.
      for (std::size_t j = 0; j < std::max(lefts.size(), rights.size()); ++j) {
        if (j < lefts.size()) put_left(lefts[j]);
        if (j < rights.size()) put_right(rights[j]);
      }
    }
  }

  // What the selection leaves must still be a text git can write: a kept line without
  // newline that an added line follows gets its newline (removed and added back), and so
  // does an added last line that a kept or added line follows.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!out[i].no_newline || out[i].prefix == '-') continue;
    const bool followed = std::any_of(out.begin() + static_cast<std::ptrdiff_t>(i) + 1, out.end(),
                                      [](const Marked& line) { return line.prefix != '-'; });
    if (!followed) continue;
    if (out[i].prefix == ' ') {
      out[i].prefix = '-';
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(i) + 1, Marked{out[i].text, '+', false});
    } else {
      out[i].no_newline = false;
    }
  }
  return out;
}

}  // namespace

std::vector<Annotated> annotated_lines(const FileContents& old_version, const FileContents& new_version,
                                       const Selection& old_selected, const Selection& new_selected,
                                       TargetSide target_side) {
  const std::vector<Marked> marked =
      marked_lines(views_of(old_version), views_of(new_version), old_selected, new_selected, target_side);
  std::vector<Annotated> out;
  out.reserve(marked.size());
  for (const Marked& line : marked) out.push_back({std::string(line.text), line.prefix, line.no_newline});
  return out;
}

std::optional<std::string> build_staging_patch(std::string_view path, const FileContents& old_version,
                                               const FileContents& new_version, const Selection& old_selected,
                                               const Selection& new_selected, std::size_t context,
                                               TargetSide target_side) {
  return build_staging_patch(path, views_of(old_version), views_of(new_version), old_selected, new_selected, context,
                             target_side);
}

std::optional<std::string> build_staging_patch(std::string_view path, const LineViews& old_version,
                                               const LineViews& new_version, const Selection& old_selected,
                                               const Selection& new_selected, std::size_t context,
                                               TargetSide target_side, const diff::EditScript* shown,
                                               std::string* patched) {
  const std::vector<Marked> lines =
      marked_lines(old_version, new_version, old_selected, new_selected, target_side, shown);
  if (patched != nullptr) {
    // every line the target keeps or gains, as git apply writes them
    std::size_t size = 0;
    for (const Marked& line : lines) size += line.prefix == '-' ? 0 : line.text.size() + 1;
    patched->clear();
    patched->reserve(size);
    for (const Marked& line : lines) {
      if (line.prefix == '-') continue;
      patched->append(line.text);
      if (!line.no_newline) patched->push_back('\n');
    }
  }

  struct Range {
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Range> ranges;
  for (std::size_t z = 0; z < lines.size(); ++z) {
    if (lines[z].prefix == ' ') continue;
    const std::size_t lo = z < context ? 0 : z - context;
    const std::size_t hi = std::min(z + context + 1, lines.size());
    if (!ranges.empty() && lo <= ranges.back().end) {
      ranges.back().end = std::max(ranges.back().end, hi);
    } else {
      ranges.push_back({lo, hi});
    }
  }
  if (ranges.empty()) return std::nullopt;

  std::string hunks;
  std::size_t old_before = 0;
  std::size_t new_before = 0;
  std::size_t walked = 0;
  for (const Range& range : ranges) {
    for (; walked < range.begin; ++walked) {
      if (lines[walked].prefix != '+') ++old_before;
      if (lines[walked].prefix != '-') ++new_before;
    }
    std::size_t old_count = 0;
    std::size_t new_count = 0;
    for (std::size_t i = range.begin; i < range.end; ++i) {
      if (lines[i].prefix != '+') ++old_count;
      if (lines[i].prefix != '-') ++new_count;
    }
    const std::size_t old_start = old_count > 0 ? old_before + 1 : old_before;
    const std::size_t new_start = new_count > 0 ? new_before + 1 : new_before;
    hunks += "@@ -" + std::to_string(old_start) + "," + std::to_string(old_count) + " +" +
             std::to_string(new_start) + "," + std::to_string(new_count) + " @@\n";
    for (std::size_t i = range.begin; i < range.end; ++i) {
      hunks += lines[i].prefix;
      hunks += lines[i].text;
      hunks += '\n';
      if (lines[i].no_newline) hunks += "\\ No newline at end of file\n";
    }
  }

  const std::string a = header_name("a/", path);
  const std::string b = header_name("b/", path);
  return "diff --git " + a + " " + b + "\n--- " + a + "\n+++ " + b + "\n" + hunks;
}

std::string as_new_file(std::string_view patch, std::string_view mode) {
  const std::size_t old_name = patch.find("\n--- ");
  const std::size_t new_name = patch.find("\n+++ ");
  if (old_name == std::string_view::npos || new_name == std::string_view::npos) return std::string(patch);
  std::string out(patch.substr(0, old_name + 1));
  out += "new file mode ";
  out += mode;
  out += "\n--- /dev/null";
  out += patch.substr(new_name);
  return out;
}

runtime::Task<Result<std::optional<std::string>>> stored_text(const Repository& repo, std::string path,
                                                              std::string revision) {
  // The "--" keeps git from reading a name it cannot find in the index as a pathspec
  // (":x[12].txt" would show the last commit's diff of x1.txt and exit 0).
  std::vector<std::string> args{"show", revision + ":" + path, "--"};
  auto out = co_await repo.git_allowing_failure(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  if (out->code != 0) co_return std::nullopt;
  // The bytes as git holds them: lines are compared, and patched, exactly.
  co_return std::move(out->stdout_);
}

runtime::Task<Result<FileContents>> file_contents(const Repository& repo, std::string path, std::string revision) {
  auto text = co_await stored_text(repo, std::move(path), std::move(revision));
  if (!text) co_return std::unexpected(text.error());
  if (!*text) co_return FileContents{};
  co_return split(**text);
}

runtime::Task<Result<WorkingCopy>> working_copy_contents(const Repository& repo, std::string path) {
  const std::filesystem::path file = repo.path / std::filesystem::path(path);
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) co_return WorkingCopy{};
    co_return std::unexpected(GitError::io(error));
  }
  if (status.type() == std::filesystem::file_type::not_found) co_return WorkingCopy{};
  // The index holds a link's target as its text; the file it points to is something else.
  if (status.type() == std::filesystem::file_type::symlink) {
    co_return std::unexpected(GitError::message(path + " is a symbolic link; its lines cannot be staged"));
  }
  // Only a regular file of a bounded size: a FIFO or a device put at the path can neither
  // stall the command nor fill the memory.
  auto bytes = tree_files::read_bounded(file, path, "stage or discard its lines", tree_files::kTextLimit, false);
  if (!bytes) co_return std::unexpected(bytes.error());
  WorkingCopy copy;
  for (std::size_t at = bytes->find('\n'); at != std::string::npos; at = bytes->find('\n', at + 1)) {
    if (at == 0 || (*bytes)[at - 1] != '\r') {
      copy.every_lf_crlf = false;
      break;
    }
  }
  auto stored = co_await diff::stored_form(repo, path, *bytes);
  if (!stored) co_return std::unexpected(stored.error());
  copy.is_git_form = stored->is_git_form;
  copy.converted = stored->bytes.size() != bytes->size();
  copy.text = std::move(stored->bytes);
  co_return copy;
}

namespace {

std::atomic<std::size_t> next_index_patch{0};
std::atomic<std::size_t> next_worktree_patch{0};

runtime::Task<Result<void>> apply(const Repository& repo, std::string patch, bool cached) {
  const std::size_t number = (cached ? next_index_patch : next_worktree_patch).fetch_add(1, std::memory_order_relaxed);
  const std::string stem = std::string(cached ? "kelvrin-" : "kelvrin-discard-") + std::to_string(::getpid()) + "-" +
                           std::to_string(number) + "-";
  // Removed when this task ends, whatever git answered.
  auto file = files::TemporaryFile::holding(stem, ".patch", patch);
  if (!file) co_return std::unexpected(GitError::io(file.error()));
  std::vector<std::string> args{"apply"};
  if (cached) args.emplace_back("--cached");
  args.emplace_back("--whitespace=nowarn");
  args.push_back(file->path());
  auto out = co_await repo.git(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  co_return Result<void>{};
}

}  // namespace

runtime::Task<Result<void>> apply_to_index(const Repository& repo, std::string patch) {
  co_return co_await apply(repo, std::move(patch), true);
}

runtime::Task<Result<void>> apply_to_working_tree(const Repository& repo, std::string patch) {
  co_return co_await apply(repo, std::move(patch), false);
}

runtime::Task<Result<void>> apply_to_deleted_file(const Repository& repo, std::string path, std::string patch) {
  std::vector<std::string> args{"ls-files", "--stage", "-z", "--", std::move(path)};
  auto listed = co_await repo.git(std::move(args), arguments::literal_paths());
  if (!listed) co_return std::unexpected(listed.error());
  // "<mode> <id> <stage>\t<path>"; git's default for a file the index does not hold.
  const std::string_view entry = listed->stdout_;
  const std::size_t space = entry.find(' ');
  const std::string_view mode = space == std::string_view::npos ? "100644" : entry.substr(0, space);
  co_return co_await apply(repo, as_new_file(patch, mode), false);
}

}  // namespace git::patch
