// The three-way merge engine: a conflicted file's base, ours and theirs lines become a list
// of chunks classified by who changed them, an aligned three-pane layout, and the resolved
// file for a choice of side per chunk. Everything here is pure: no process, no file, no
// state; values are built per call and dropped with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git::merge {

// Lines are byte strings without their line feed; a carriage return stays on the line.
// They are views into the caller's texts (a stage's bytes, cut by text::split_lines),
// which must outlive them.
using Lines = std::vector<std::string_view>;

// A half-open range of 0-based line indices; start == end marks a position between lines.
struct LineRange {
  std::size_t start = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - start; }
  bool operator==(const LineRange&) const = default;
};

enum class ChunkKind : std::uint8_t { Unchanged, OursOnly, TheirsOnly, BothSame, Conflict };

std::string_view wire_name(ChunkKind kind);

struct MergeChunk {
  ChunkKind kind = ChunkKind::Unchanged;
  LineRange base_range;
  LineRange ours_range;
  LineRange theirs_range;

  bool operator==(const MergeChunk&) const = default;
};

// One changed region of a side against the base: the base lines it replaces and the side's
// lines that replace them. A side's regions are in base order and never touch.
struct SideRegion {
  LineRange base;
  LineRange side;
};

// The chunks of a three-way merge; contiguous in all three lists, with an Unchanged chunk
// between any two others. Three empty lists give no chunks.
std::vector<MergeChunk> split_into_chunks(const Lines& base, const Lines& ours, const Lines& theirs);

// The walk over both sides' regions behind split_into_chunks, for callers (and tests) that
// already hold the regions.
std::vector<MergeChunk> chunks_from_regions(const std::vector<SideRegion>& ours_regions,
                                            const std::vector<SideRegion>& theirs_regions, const Lines& base,
                                            const Lines& ours, const Lines& theirs);

enum class MergeSide : std::uint8_t { Ours, Theirs, Base, Both };

// Decodes a wire name ("ours", "theirs", "base", "both").
std::optional<MergeSide> merge_side_from_wire(std::string_view name);

// The user's choices: chunk index -> side. A chunk without an entry has no choice.
using Choices = std::map<std::size_t, MergeSide>;

// The lines a chunk contributes when resolved to `side`.
Lines lines_for_side(MergeSide side, const MergeChunk& chunk, const Lines& base, const Lines& ours,
                     const Lines& theirs);

// The resolved file's lines: each chunk's chosen side, or its default (a Conflict chunk
// without a choice contributes nothing; callers that write files refuse that case).
Lines assemble_resolution(const std::vector<MergeChunk>& chunks, const Choices& choices, const Lines& base,
                          const Lines& ours, const Lines& theirs);

// Whether the resolved file ends with a newline: its last line keeps the ending it has in
// the side that supplied it (followed by '\n' there, or that side's unterminated last
// line). `sides` are the texts the lines are views into (base, ours, theirs); no lines,
// or a line from none of them, answer `otherwise`.
bool ends_with_newline(const Lines& resolved, std::initializer_list<std::string_view> sides, bool otherwise);

// How many Conflict chunks have no choice.
std::size_t unresolved_conflicts(const std::vector<MergeChunk>& chunks, const Choices& choices);

// A pane row; its text is a view into the same texts as the lines it was built from.
struct AlignedLine {
  std::string_view text;                   // empty for a filler row
  std::optional<std::size_t> line_number;  // 1-based, own file; none for filler and result rows
  std::size_t chunk_index = 0;
  bool is_filler = false;

  bool operator==(const AlignedLine&) const = default;
};

struct AlignedMergeLayout {
  std::vector<AlignedLine> ours;
  std::vector<AlignedLine> result;
  std::vector<AlignedLine> theirs;
  std::vector<std::size_t> chunk_starts;
  std::vector<std::size_t> chunk_heights;
};

AlignedMergeLayout build_aligned_layout(const std::vector<MergeChunk>& chunks, const Lines& base, const Lines& ours,
                                        const Lines& theirs, const Choices& choices);

// The same layout walked one pane at a time, for callers that write the rows out without
// keeping three panes of them in memory (a long file's layout is tens of thousands of rows).
enum class Pane : std::uint8_t { Ours, Result, Theirs };

// Each chunk's block height: the most lines any pane shows for it.
std::vector<std::size_t> chunk_heights(const std::vector<MergeChunk>& chunks, const Lines& base, const Lines& ours,
                                       const Lines& theirs, const Choices& choices);

// Calls `row` for every row of one pane, in order; `heights` is chunk_heights' answer.
void for_each_row(Pane pane, const std::vector<MergeChunk>& chunks, const std::vector<std::size_t>& heights,
                  const Lines& base, const Lines& ours, const Lines& theirs, const Choices& choices,
                  const std::function<void(const AlignedLine&)>& row);

// Appends one chunk's block to a pane: the lines (numbered from `first_line_number` when
// given), then filler rows up to `height`.
void append(std::vector<AlignedLine>& pane, const Lines& lines, std::size_t chunk_index,
            std::optional<std::size_t> first_line_number, std::size_t height);

// What a conflict is, which decides whether three panes can show it. BothDeleted is a
// conflict where neither side kept the file: it resolves by removing it, never as text.
enum class ConflictShape : std::uint8_t { Text, Binary, DeletedByThem, DeletedByUs, BothDeleted };

std::string_view wire_name(ConflictShape shape);

enum class WholeFileSide : std::uint8_t { Ours, Theirs };

std::optional<WholeFileSide> whole_file_side_from_wire(std::string_view name);

// One index stage of a conflicted path, as `git ls-files -u` lists it plus its bytes.
struct Stage {
  std::uint32_t mode = 0;  // octal as git prints it, e.g. 0100644
  std::string object;      // object id
  std::string bytes;       // the blob's contents (empty for a submodule)
};

// The three stages of a conflicted path; an absent stage is one the side does not have.
struct ConflictStages {
  std::optional<Stage> base;
  std::optional<Stage> ours;
  std::optional<Stage> theirs;
};

// Symbolic links (120000) and submodules (160000) hold a target or a commit, not text.
bool is_link_or_submodule(std::uint32_t mode);

// A stage that is a link, a submodule or binary by git's test (text::looks_binary) makes
// the conflict one the panes cannot show.
ConflictShape shape_of(const ConflictStages& stages);

// The resolved file's bytes: the lines joined by line feeds, and one more line feed when
// `final_newline` (never for an empty result).
std::string join_lines(const Lines& lines, bool final_newline);

}  // namespace git::merge
