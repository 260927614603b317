#include "worktrees/hook_files.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/excerpt.hpp"
#include "base/text.hpp"
#include "worktrees/layout.hpp"

namespace git::setup {
namespace fs = std::filesystem;

namespace {

// Hook scripts are small; anything past this is not one.
constexpr std::size_t kLargestHook = 64 * 1024 * 1024;

GitError outside(std::string_view path) {
  return GitError::message(text::excerpt(path) + " is not a path inside this repository");
}

// Where `relative` really leads from the real `root`, following every link on the way, or
// none when any step of it (a link's target included) lies outside the root. A name that
// does not exist yet ends the following; what comes after it is taken as written.
std::optional<fs::path> real_place(const fs::path& root, const fs::path& relative) {
  std::error_code error;
  const fs::path real_root = fs::canonical(root, error);
  if (error) return std::nullopt;
  fs::path at = real_root;
  for (const fs::path& part : relative) {
    if (part == "." || part.empty()) continue;
    fs::path next = at / part;
    for (int hops = 0; fs::is_symlink(fs::symlink_status(next, error)); ++hops) {
      if (hops > 40) return std::nullopt;
      const fs::path target = fs::read_symlink(next, error);
      if (error) return std::nullopt;
      // Resolved as the system would: a ".." after a link leaves the link's target, so the
      // text is never tidied up before the links on the way have been followed.
      const fs::path joined = target.is_absolute() ? target : at / target;
      const fs::path last = joined.filename();
      if (last.empty() || last == "." || last == "..") {
        next = fs::weakly_canonical(joined, error);
        if (error) return std::nullopt;
        at = next.parent_path();
        continue;
      }
      const fs::path parent = fs::weakly_canonical(joined.parent_path(), error);
      if (error) return std::nullopt;
      next = parent / last;
      at = parent;
    }
    if (!layout::is_within(next, real_root)) return std::nullopt;
    at = next;
  }
  return at;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const DetectedCommands& commands) {
  out = nlohmann::ordered_json::object();
  out["create"] = commands.create ? nlohmann::ordered_json(*commands.create) : nullptr;
  out["remove"] = commands.remove ? nlohmann::ordered_json(*commands.remove) : nullptr;
}

bool is_runnable(const fs::path& root, std::string_view relative) {
  struct stat info {};
  if (::stat((root / relative).c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

DetectedCommands detect(const fs::path& root) {
  DetectedCommands found;
  if (is_runnable(root, "script/worktree-add")) found.create = "script/worktree-add {branch}";
  if (is_runnable(root, "script/worktree-remove")) found.remove = "script/worktree-remove {branch}";
  return found;
}

std::optional<fs::path> within(const fs::path& root, std::string_view path) {
  const std::string_view trimmed = text::trim(path);
  if (trimmed.empty()) return std::nullopt;
  const fs::path relative(trimmed);
  if (relative.is_absolute()) return std::nullopt;
  for (const fs::path& part : relative) {
    if (part == "..") return std::nullopt;
  }
  return root / relative;
}

Result<std::optional<std::string>> hook_at(const fs::path& root, std::string_view path) {
  const auto file = within(root, path);
  if (!file) return std::nullopt;
  std::error_code error;
  if (!fs::exists(root, error)) return std::nullopt;
  // A committed link could otherwise hand out, or have run, a file from anywhere.
  const auto place = real_place(root, fs::path(text::trim(path)));
  if (!place) return std::unexpected(outside(path));
  // Not following a link here: one put in place after the check above stays unread.
  auto content = files::read_regular_file(*place, kLargestHook, false);
  if (!content || !text::is_utf8(*content)) return std::nullopt;
  return std::move(*content);
}

Result<std::string> publish_hook(const fs::path& root, std::string_view path, std::string_view script) {
  const auto file = within(root, path);
  if (!file) return std::unexpected(outside(path));
  const fs::path relative(text::trim(path));
  auto place = real_place(root, relative);
  if (!place) return std::unexpected(outside(path));
  std::error_code error;
  fs::create_directories(place->parent_path(), error);
  if (error) return std::unexpected(GitError::io(error));
  // Made again once the folders exist: one of them may have been a link made meanwhile.
  place = real_place(root, relative);
  if (!place) return std::unexpected(outside(path));
  if (const std::error_code written = files::write_atomically(*place, script, 0755)) {
    return std::unexpected(GitError::io(written));
  }
  return text::path_text(*file);
}

Result<void> remove_hook(const fs::path& root, std::string_view path) {
  const auto file = within(root, path);
  if (!file) return std::unexpected(outside(path));
  const fs::path relative(text::trim(path));
  // Refused when the name, or a folder on the way, leads outside; a link at the name that
  // stays inside is deleted itself, not the file it points to.
  if (!real_place(root, relative)) return std::unexpected(outside(path));
  const auto folder = real_place(root, relative.parent_path());
  if (!folder) return std::unexpected(outside(path));
  std::error_code error;
  fs::remove(*folder / relative.filename(), error);
  if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(GitError::io(error));
  return {};
}

}  // namespace git::setup
