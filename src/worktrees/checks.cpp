/*
 * Answers questions about one checkout by running git in it and reading what it prints. The tasks
 * run the commands, and the parse functions work on the raw text alone. Listings are asked for
 * with -z, so nul_fields can cut them into views of the output, whose paths are then copied out
 * through text::lossy. A git failure is handled in three ways: the two yes/no checks answer true,
 * ignored_entries and tracked_shape give an empty answer, and work_beyond_deletions and
 * ignored_files hand the error on. The sentence builders at the end only word a refusal.
 */
#include "worktrees/checks.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "base/text.hpp"
#include "changes/status.hpp"
#include "git/repository.hpp"

namespace git::layout {

runtime::Task<bool> has_uncommitted_changes(const Repository& repo) {
  auto count = co_await status::count_uncommitted_changes(repo);
  co_return !count || *count > 0;
}

runtime::Task<bool> holds_unreferenced_commits(const Repository& repo) {
  // One commit is enough for a yes, so the walk stops at the first one reachable from HEAD and
  // from none of the refs after --not. Only a clean exit with no output means there is none.
  std::vector<std::string> args{"rev-list", "-n", "1", "HEAD", "--not", "--branches", "--tags", "--remotes"};
  auto listed = co_await repo.git_allowing_failure(std::move(args));
  co_return !listed || listed->code != 0 || !listed->text().empty();
}

namespace {

// The fields of NUL-terminated output; a last field without its NUL counts too.
std::vector<std::string_view> nul_fields(std::string_view raw) {
  // The fields are views into `raw`, so its buffer must outlive them. Empty fields are kept:
  // "a\0\0b" gives "a", "" and "b".
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    // Without this clamp a last field lacking its NUL would set `start` to npos + 1, which wraps
    // to 0, and the loop would never end.
    if (end == std::string_view::npos) end = raw.size();
    fields.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

}  // namespace

std::vector<std::string> parse_ignored(std::string_view raw) {
  std::vector<std::string> out;
  const std::vector<std::string_view> fields = nul_fields(raw);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view entry = fields[i];
    // An entry is two status letters, a space and the path. The field after a rename has no such
    // prefix and must be skipped, or an old name could pass for an entry: "R  new", "!! old", "!!
    // build/" gives only "build/".
    if (entry.starts_with("!! ")) {
      out.push_back(text::lossy(entry.substr(3)));
    } else if (entry.size() > 3 && (entry[0] == 'R' || entry[0] == 'C' || entry[1] == 'R' || entry[1] == 'C')) {
      ++i;  // a rename or copy carries its original path as the next field
    }
  }
  return out;
}

runtime::Task<std::vector<std::string>> ignored_entries(const Repository& repo) {
  std::vector<std::string> status_porcelain{"status", "--porcelain", "-z", "--ignored", "--untracked-files=normal"};
  auto output = co_await repo.git(std::move(status_porcelain));
  if (!output) co_return std::vector<std::string>{};
  co_return parse_ignored(output->stdout_);
}

std::vector<std::string> parse_work_beyond_deletions(std::string_view raw) {
  std::vector<std::string> out;
  const std::vector<std::string_view> fields = nul_fields(raw);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view entry = fields[i];
    if (entry.size() < 4 || entry.starts_with(" D ")) continue;
    out.push_back(text::lossy(entry.substr(3)));
    if (entry[0] == 'R' || entry[0] == 'C') ++i;  // the original path follows as a field of its own
  }
  return out;
}

runtime::Task<Result<std::vector<std::string>>> work_beyond_deletions(const Repository& repo) {
  // "all" lists the files inside untracked and ignored folders one by one, where ignored_entries
  // asks for "normal" and gets a folder as one entry.
  std::vector<std::string> status_porcelain{"status", "--porcelain", "-z", "--ignored", "--untracked-files=all"};
  auto output = co_await repo.git(std::move(status_porcelain));
  if (!output) co_return std::unexpected(output.error());
  co_return parse_work_beyond_deletions(output->stdout_);
}

void to_json(nlohmann::ordered_json& out, const IgnoredFiles& ignored) {
  out = nlohmann::ordered_json::object();
  out["count"] = ignored.count;
  out["first"] = ignored.first;
}

IgnoredFiles parse_ignored_files(std::string_view raw, std::size_t shown) {
  IgnoredFiles out;
  for (const std::string_view path : nul_fields(raw)) {
    if (path.empty()) continue;
    // Names stop at `shown` but the count goes on: 412 paths with `shown` 5 give a count of 412
    // and five names.
    if (out.first.size() < shown) out.first.push_back(text::lossy(path));
    ++out.count;
  }
  return out;
}

runtime::Task<Result<IgnoredFiles>> ignored_files(const Repository& repo) {
  // Every file, not a folder's name alone: "412 ignored files" is what goes.
  std::vector<std::string> ls_files{"ls-files", "-z", "--others", "--ignored", "--exclude-standard"};
  auto output = co_await repo.git(std::move(ls_files));
  if (!output) co_return std::unexpected(output.error());
  co_return parse_ignored_files(output->stdout_, 5);
}

TrackedShape parse_tracked_shape(std::string_view raw) {
  TrackedShape shape;
  for (const std::string_view entry : nul_fields(raw)) {
    // An index entry reads "<mode> <object> <stage>", a tab, then the path; mode 160000 marks a
    // gitlink.
    if (entry.starts_with("160000 ")) shape.has_submodules = true;
    const std::size_t tab = entry.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view path = entry.substr(tab + 1);
    // The slash in the prefix keeps a sibling such as "worktrees-old/a" from matching.
    if (path == "worktrees" || path.starts_with("worktrees/")) shape.tracks_worktrees_folder = true;
  }
  return shape;
}

runtime::Task<TrackedShape> tracked_shape(const Repository& repo) {
  std::vector<std::string> ls_files_stage{"ls-files", "--stage", "-z"};
  auto output = co_await repo.git(std::move(ls_files_stage));
  if (!output) co_return TrackedShape{};
  co_return parse_tracked_shape(output->stdout_);
}

std::string ignored_sentence(const std::string& name, const std::vector<std::string>& ignored) {
  std::string listed;
  // At most three names are listed, while the count covers them all: a, b, c, d gives "4 ignored
  // files (a, b, c, …)".
  for (std::size_t i = 0; i < ignored.size() && i < 3; ++i) listed += (i ? ", " : "") + ignored[i];
  if (ignored.size() > 3) listed += ", …";
  const std::string count = std::to_string(ignored.size()) + (ignored.size() == 1 ? " ignored file" : " ignored files");
  return name + " holds " + count + " (" + listed +
         ") — flattening removes the other worktrees, and git deletes ignored files with them. Move them out first.";
}

std::string submodule_sentence(const std::string& checkout) {
  return checkout +
         " has submodules, whose links to their history would break if it moved — the layout cannot "
         "carry it across.";
}

}  // namespace git::layout
