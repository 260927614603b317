// The files behind worktree setup: the setup scripts a repository carries at the usual
// places, and hook scripts published as files inside its working tree. Nothing here
// writes or deletes outside the working tree, not even through a symbolic link.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "git/runner.hpp"

namespace git::setup {

// The setup command lines a repository offers for making and removing a worktree.
struct DetectedCommands {
  std::optional<std::string> create;
  std::optional<std::string> remove;
  bool operator==(const DetectedCommands&) const = default;
};
void to_json(nlohmann::ordered_json& out, const DetectedCommands& commands);

// Whether root/relative is a regular file (links followed) with an execute bit set.
bool is_runnable(const std::filesystem::path& root, std::string_view relative);

// The runnable scripts at script/worktree-add and script/worktree-remove, as command lines.
DetectedCommands detect(const std::filesystem::path& root);

// The file `path` names inside `root`: none for an empty or absolute path, or one that
// climbs out with "..". Only the text is judged; links are not looked at.
std::optional<std::filesystem::path> within(const std::filesystem::path& root, std::string_view path);

// The text of the hook file at `path`; none when the path is outside as text, or the file
// missing, unreadable or not UTF-8. A path that leads outside through a link is refused.
Result<std::optional<std::string>> hook_at(const std::filesystem::path& root, std::string_view path);

// Writes `script` as the hook file at `path` (parents made, mode 0755) and answers its
// full path. A path that leads outside the repository, also through a link, is refused.
Result<std::string> publish_hook(const std::filesystem::path& root, std::string_view path, std::string_view script);

// Deletes the hook file at `path`; one already gone counts as deleted.
Result<void> remove_hook(const std::filesystem::path& root, std::string_view path);

}  // namespace git::setup
