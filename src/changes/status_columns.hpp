// A list of file statuses as columns, for a reader that rebuilds the statuses itself (the
// interface's answer worker): four letters per status, and each path as the part it shares
// with the path before it and the rest. Twenty thousand statuses written as JSON objects came
// to 2.4 MB, which the page took longer to receive and read than git took to list them. The
// columns are pure (statuses in, a record out); changes/commands writes them as JSON. Beside
// them, the staged paths of the snapshots lately answered so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "changes/status.hpp"

namespace git::status {

// `kinds` holds four characters per status: the index and the working-tree change as git's
// status letters ('.' unmodified, M, A, D, R, C, T, U unmerged, '?' untracked, '!' ignored),
// the conflict ('.' none, '1' to '7' in ConflictKind's order) and 'o' when the status has an
// original path ('.' when not). `paths` is every path's rest, one after the other: a path is
// the first `shared` code units of the path before it followed by the next `lengths` code
// units of `paths` (UTF-16 code units, as the reader's strings count). `originals` holds the
// original paths in order, each `original_lengths` code units long. Text that is not UTF-8
// is read lossily first.
struct StatusColumns {
  std::string kinds;
  std::vector<std::size_t> shared;
  std::vector<std::size_t> lengths;
  std::string paths;
  std::vector<std::size_t> original_lengths;
  std::string originals;
};

StatusColumns status_columns(const std::vector<FileStatus>& statuses);

// The staged paths of a snapshot answered as columns (those whose index change is neither
// unmodified nor untracked: what the list's Unstage All takes, in the list's order), kept
// under a new number, never 0, for an Unstage All to name them by instead of sending twenty
// thousand paths back: Chromium took tens of milliseconds to start sending such a request.
// The process keeps the last few.
std::uint64_t hold_staged_paths(std::string root, const std::vector<FileStatus>& statuses);

// The paths held under `held` for `root`; nothing once they are no longer kept.
std::optional<std::vector<std::string>> held_staged_paths(std::string_view root, std::uint64_t held);

// The failure of an unstaging that names paths no longer held; the caller sends the paths.
inline constexpr std::string_view staged_paths_gone = "the staged paths named are no longer held";

}  // namespace git::status
