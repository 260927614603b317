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

#include "merge/merge.hpp"
#include "git/repository.hpp"

namespace git::merge {

// `git ls-files -u -z` (literal pathspec) of `path`, as git wrote it: the index's unmerged
// entries, modes and object ids. Equal listings mean equal stages.
runtime::Task<Result<std::string>> unmerged_listing(const Repository& repo, std::string path);

// The stages of `path` as the index holds them now: `git ls-files -u -z` (literal
// pathspec, exact name) for modes and object ids, then the blobs' bytes. A path with no
// unmerged entries gives three absent stages. With `listing`, it is set to that ls-files
// output as git wrote it: the stages are those objects alone, so the same list read later
// means the same stages.
runtime::Task<Result<ConflictStages>> read_conflict_stages(const Repository& repo, std::string path,
                                                           std::string* listing = nullptr);

// Whether the index holds unmerged entries for exactly this path.
runtime::Task<Result<bool>> is_unmerged(const Repository& repo, std::string path);

// Replaces `root/path` with `bytes` without following a symbolic link at the path or in
// its folders inside the root: the bytes go to a temporary file beside it, which is then
// renamed over it. The file keeps its permission bits (or gets `executable` ones when new).
Result<void> write_file_beside(const std::filesystem::path& root, std::string_view path, std::string_view bytes,
                               bool executable);

}  // namespace git::merge
