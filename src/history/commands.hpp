// The history commands: the commit log and its searches, file search, blame, the reflog,
// tags, stashes and history edits. Thin bodies over the modules of this folder.
#pragma once

#include <string>
#include <vector>

#include "history/blame.hpp"
#include "history/tags.hpp"

namespace commands {
class Registry;
}

namespace history {

// Adds the bodies of this folder's commands.
void register_commands(commands::Registry& registry);

// The JSON text of a blame's lines as the answer encodes them, written straight out: a long
// file's blame built as a tree of every line's fields first took longer than sending it.
std::string encoded_blame(const std::vector<git::blame::BlameLine>& lines);

// The JSON text of a tag list, as the records would write it.
std::string encoded_tag_list(const std::vector<git::tags::TagFields>& tags);
// The same list as columns, for the interface's answer worker (commands::RecordColumns).
std::string tag_list_columns(const std::vector<git::tags::TagFields>& tags);

}  // namespace history
