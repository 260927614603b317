// The edge of the merge tool: reading a conflicted path's index stages, and writing a
// resolution back into the working tree and the index. The commands conflict_shape,
// merge_view, resolve_merge and resolve_whole_file register themselves from
// merge_commands.cpp; what is declared here is what tests and other modules reuse.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "git/merge.hpp"
#include "git/repository.hpp"

namespace commands {

// Chunk choices from the decoded `resolutions` argument. Keys are unsigned decimal
// numbers (an optional '+', digits, leading zeros allowed, fitting 64 bits); any other key
// is dropped silently.
git::merge::Choices resolutions_by_chunk(const std::map<std::string, git::merge::MergeSide>& resolutions);

}  // namespace commands

namespace git::merge {

// The stages of `path` as the index holds them now: `git ls-files -u -z` (literal
// pathspec, exact name) for modes and object ids, then the blobs' bytes. A path with no
// unmerged entries gives three absent stages.
runtime::Task<Result<ConflictStages>> read_conflict_stages(const Repository& repo, std::string path);

// Whether the index holds unmerged entries for exactly this path.
runtime::Task<Result<bool>> is_unmerged(const Repository& repo, std::string path);

// Replaces `root/path` with `bytes` without following a symbolic link at the path or in
// its folders inside the root: the bytes go to a temporary file beside it, which is then
// renamed over it. The file keeps its permission bits (or gets `executable` ones when new).
Result<void> write_file_beside(const std::filesystem::path& root, std::string_view path, std::string_view bytes,
                               bool executable);

// The run options that make git read every path argument literally.
runner::RunOptions literal_paths();

// The merge view's answer as JSON text: {"path", "chunks", "layout", "shape"} with the
// layout build_aligned_layout gives, exactly as the JSON library would encode it, but written
// row by row without building the layout or a tree of it first. Pane texts that are not
// UTF-8 are shown with replacement characters.
std::string view_json(std::string_view path, const std::vector<MergeChunk>& chunks, const Lines& base,
                      const Lines& ours, const Lines& theirs, const Choices& choices, ConflictShape shape);

}  // namespace git::merge
