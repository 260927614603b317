// The commands of the merge tool: a conflicted path's shape and aligned view, writing a
// resolution back, whole-file resolutions, stopped operations and recorded resolutions.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "commands/json_writer.hpp"
#include "commands/registry.hpp"
#include "merge/merge.hpp"
#include "merge/rerere.hpp"

namespace commands {
class Registry;
}

namespace commands {

// Chunk choices from the decoded `resolutions` argument. Keys are unsigned decimal
// numbers (an optional '+', digits, leading zeros allowed, fitting 64 bits); any other key
// is dropped silently.
git::merge::Choices resolutions_by_chunk(const std::map<std::string, git::merge::MergeSide>& resolutions);

}  // namespace commands

namespace git::merge {

// The merge view's answer as JSON text: {"path", "chunks", "layout", "shape"} with the
// layout build_aligned_layout gives, exactly as the JSON library would encode it, but written
// row by row without building the layout or a tree of it first. Pane texts that are not
// UTF-8 are shown with replacement characters. With `pieces`, the text goes there as it is
// written and the string answered is its last piece.
std::string view_json(std::string_view path, const std::vector<MergeChunk>& chunks, const Lines& base,
                      const Lines& ours, const Lines& theirs, const Choices& choices, ConflictShape shape,
                      commands::AnswerPieces pieces = {});

// The same view with each pane as columns, for a reader that rebuilds the rows itself (the
// interface's answer worker): the layout says "__columns": "panes", and each pane is its
// lines that are not fillers joined by line feeds ("text") and how many of them each chunk
// shows ("counts"), its filler rows following them up to the chunk's height. A row's chunk and line number follow
// from those (ours and theirs number their lines from 1 across the pane, the result none).
// About the size of the file three times over, where a row object for every row of every
// pane is several times that, and as many objects for the reader to make.
std::string view_columns_json(std::string_view path, const std::vector<MergeChunk>& chunks, const Lines& base,
                              const Lines& ours, const Lines& theirs, const Choices& choices,
                              ConflictShape shape);

}  // namespace git::merge

namespace git::rerere {

void to_json(nlohmann::ordered_json& out, const RerereState& state);

}  // namespace git::rerere

namespace merge {

// Adds the bodies of this folder's commands.
void register_commands(commands::Registry& registry);

// The merge_view command's body, which also sets `listing` (when given) to the index's unmerged
// entries of the path as `git ls-files -u -z` wrote them: the view is made from those objects
// alone, so the same list read later means the same view.
runtime::Task<commands::EncodedAnswer> merge_view_listed(commands::Call call, std::string* listing);

}  // namespace merge
