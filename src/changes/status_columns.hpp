// A list of file statuses written as columns, for a reader that rebuilds the statuses itself
// (the interface's answer worker): four letters per status, and each path as the part it
// shares with the path before it and the rest. Twenty thousand statuses written as JSON
// objects came to 2.4 MB, which the page took longer to receive and read than git took to
// list them. Pure: statuses in, JSON text out.
#pragma once

#include <vector>

#include "changes/status.hpp"

namespace commands {
class JsonWriter;
}

namespace git::status {

// Writes the statuses as one JSON object:
//   {"__columns":"statuses","count":N,"kinds":K,"shared":[...],"lengths":[...],"paths":P,
//    "originalLengths":[...],"originals":O}
// K holds four characters per status: the index and the working-tree change as git's status
// letters ('.' unmodified, M, A, D, R, C, T, U unmerged, '?' untracked, '!' ignored), the
// conflict ('.' none, '1' to '7' in ConflictKind's order) and 'o' when the status has an
// original path ('.' when not). P is every path's rest, one after the other: a path is the
// first `shared` code units of the path before it followed by the next `lengths` code units
// of P (UTF-16 code units, as the reader's strings count). O holds the original paths in
// order, each `originalLengths` code units long.
void write_columns(commands::JsonWriter& out, const std::vector<FileStatus>& statuses);

}  // namespace git::status
