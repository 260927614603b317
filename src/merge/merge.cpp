/*
 * Compares two edited versions of a text with their common base and turns the differences into an
 * ordered list of chunks, from which the resolved lines and three panes of equal height are
 * derived. Line regions from the diff are merged into chunks in one walk; a chunk's index in that
 * list is then the key of a choice, so choices fit only the list they were made for. Resolution,
 * block heights and result rows all take a chunk's lines from the same helper, which keeps them in
 * agreement. Heights must be computed from the same chunks and choices as the rows that use them.
 */
#include "merge/merge.hpp"

#include <algorithm>
#include <future>

#include "changes/differ.hpp"
#include "base/text.hpp"

namespace git::merge {

std::string_view wire_name(ChunkKind kind) {
  switch (kind) {
    case ChunkKind::Unchanged: return "unchanged";
    case ChunkKind::OursOnly: return "oursOnly";
    case ChunkKind::TheirsOnly: return "theirsOnly";
    case ChunkKind::BothSame: return "bothSame";
    case ChunkKind::Conflict: return "conflict";
  }
  // Reached only by a value outside the enumerators; with no default case above, a compiler can
  // warn when a new kind is left out.
  return "unchanged";
}

std::string_view wire_name(ConflictShape shape) {
  switch (shape) {
    case ConflictShape::Text: return "text";
    case ConflictShape::Binary: return "binary";
    case ConflictShape::DeletedByThem: return "deletedByThem";
    case ConflictShape::DeletedByUs: return "deletedByUs";
    case ConflictShape::BothDeleted: return "bothDeleted";
  }
  return "text";
}

// The match is exact and case-sensitive; an empty or unknown name gives nullopt, so the caller has
// to handle it.
std::optional<MergeSide> merge_side_from_wire(std::string_view name) {
  if (name == "ours") return MergeSide::Ours;
  if (name == "theirs") return MergeSide::Theirs;
  if (name == "base") return MergeSide::Base;
  if (name == "both") return MergeSide::Both;
  return std::nullopt;
}

std::optional<WholeFileSide> whole_file_side_from_wire(std::string_view name) {
  if (name == "ours") return WholeFileSide::Ours;
  if (name == "theirs") return WholeFileSide::Theirs;
  return std::nullopt;
}

namespace {

// The diff's old range becomes the base range and its new range the side range, so an insertion
// has an empty base range and a deletion an empty side range.
std::vector<SideRegion> regions_of(const Lines& base, const Lines& side) {
  std::vector<SideRegion> out;
  {
    const diff::EditScript script = diff::edit_script(base, side);
    for (const diff::ChangedRegion& region : diff::changed_regions(script)) {
      out.push_back({{region.old_range.start, region.old_range.end}, {region.new_range.start, region.new_range.end}});
    }
  }
  return out;
}

// Byte equality of two runs of lines; lengths first, so most differences stop early.
bool same_lines(const Lines& a, LineRange ra, const Lines& b, LineRange rb) {
  if (ra.size() != rb.size()) return false;
  for (std::size_t i = 0; i < ra.size(); ++i) {
    const std::string_view x = a[ra.start + i];
    const std::string_view y = b[rb.start + i];
    if (x.size() != y.size() || x != y) return false;
  }
  return true;
}

// Signed, since a side can shrink: three base lines replaced by one give -2.
std::ptrdiff_t growth(const SideRegion& region) {
  return static_cast<std::ptrdiff_t>(region.side.size()) - static_cast<std::ptrdiff_t>(region.base.size());
}

// Maps a base position to a side's index by adding the net growth of that side's regions before
// it. The sum is done in signed arithmetic for negative offsets and must not fall below zero.
std::size_t shifted(std::size_t position, std::ptrdiff_t offset) {
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(position) + offset);
}

}  // namespace

// Walks both region lists in base order with one index each. Every round emits the untouched lines
// up to the nearest region, then one hunk that swallows all regions touching it. Both lists must
// be sorted by base position, and their ranges must belong to the line lists passed in.
std::vector<MergeChunk> chunks_from_regions(const std::vector<SideRegion>& ours_regions,
                                            const std::vector<SideRegion>& theirs_regions, const Lines& base,
                                            const Lines& ours, const Lines& theirs) {
  std::vector<MergeChunk> chunks;
  std::size_t next_ours = 0;
  std::size_t next_theirs = 0;
  std::size_t cursor = 0;  // base lines before it are in chunks already
  // How many more lines each side has than the base over the chunks emitted so far: a side's index
  // is the base index plus its offset.
  std::ptrdiff_t ours_offset = 0;
  std::ptrdiff_t theirs_offset = 0;

  for (;;) {
    const bool ours_left = next_ours < ours_regions.size();
    const bool theirs_left = next_theirs < theirs_regions.size();
    if (!ours_left && !theirs_left) {
      if (cursor < base.size()) {
        chunks.push_back({ChunkKind::Unchanged,
                          {cursor, base.size()},
                          {shifted(cursor, ours_offset), ours.size()},
                          {shifted(cursor, theirs_offset), theirs.size()}});
      }
      return chunks;
    }

    // The largest value lets std::min below pick theirs when ours has no region left.
    std::size_t start = SIZE_MAX;
    if (ours_left) start = ours_regions[next_ours].base.start;
    if (theirs_left) start = std::min(start, theirs_regions[next_theirs].base.start);

    if (cursor < start) {
      chunks.push_back({ChunkKind::Unchanged,
                        {cursor, start},
                        {shifted(cursor, ours_offset), shifted(start, ours_offset)},
                        {shifted(cursor, theirs_offset), shifted(start, theirs_offset)}});
    }

    // Grow the hunk while either side has a region starting inside it or right at its end:
    // changes that touch are one decision for the user.
    std::size_t end = start;
    // Kept apart from the offsets because the hunk's start is mapped with the old offset and only
    // its end with the growth added.
    std::ptrdiff_t ours_growth = 0;
    std::ptrdiff_t theirs_growth = 0;
    bool took_ours = false;
    bool took_theirs = false;
    // Repeats because a region taken from one side can move the end onto a region of the other.
    // With ours replacing base [1,2) by two lines and theirs replacing [2,3) by one, start is 1,
    // ours moves end to 2, which reaches theirs and moves it to 3. The chunk is base [1,3), ours
    // [1,4), theirs [1,3). The first pass takes at least one region, so even a pure insertion,
    // where start equals end, makes progress.
    for (bool took = true; took;) {
      took = false;
      while (next_ours < ours_regions.size() && ours_regions[next_ours].base.start <= end) {
        const SideRegion& region = ours_regions[next_ours++];
        end = std::max(end, region.base.end);
        ours_growth += growth(region);
        took = took_ours = true;
      }
      while (next_theirs < theirs_regions.size() && theirs_regions[next_theirs].base.start <= end) {
        const SideRegion& region = theirs_regions[next_theirs++];
        end = std::max(end, region.base.end);
        theirs_growth += growth(region);
        took = took_theirs = true;
      }
    }

    MergeChunk chunk{ChunkKind::Conflict,
                     {start, end},
                     {shifted(start, ours_offset), shifted(end, ours_offset + ours_growth)},
                     {shifted(start, theirs_offset), shifted(end, theirs_offset + theirs_growth)}};
    // A side that took no region has zero growth, so its range holds the base lines unchanged.
    // When both took some, equal lines make it BothSame, including two empty ranges where both
    // sides deleted the same lines; anything else stays a Conflict.
    if (!took_theirs) {
      chunk.kind = ChunkKind::OursOnly;
    } else if (!took_ours) {
      chunk.kind = ChunkKind::TheirsOnly;
    } else if (same_lines(ours, chunk.ours_range, theirs, chunk.theirs_range)) {
      chunk.kind = ChunkKind::BothSame;
    }
    chunks.push_back(chunk);
    ours_offset += ours_growth;
    theirs_offset += theirs_growth;
    cursor = end;
  }
}

std::vector<MergeChunk> split_into_chunks(const Lines& base, const Lines& ours, const Lines& theirs) {
  // The two sides' scripts are independent: for a long file, theirs is worked out on a
  // thread of its own while ours is worked out here (a thread costs more than a short file).
  constexpr std::size_t kLinesWorthAThread = 20000;
  if (base.size() + ours.size() + theirs.size() >= kLinesWorthAThread) {
    // The references captured here stay valid even if the work below throws, because the
    // destructor of a future from std::async waits for its thread. An exception on that thread is
    // rethrown by get().
    auto theirs_regions = std::async(std::launch::async, [&] { return regions_of(base, theirs); });
    const std::vector<SideRegion> ours_regions = regions_of(base, ours);
    return chunks_from_regions(ours_regions, theirs_regions.get(), base, ours, theirs);
  }
  const std::vector<SideRegion> ours_regions = regions_of(base, ours);
  const std::vector<SideRegion> theirs_regions = regions_of(base, theirs);
  return chunks_from_regions(ours_regions, theirs_regions, base, ours, theirs);
}

namespace {

void copy_range(Lines& out, const Lines& from, LineRange range) {
  out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(range.start),
             from.begin() + static_cast<std::ptrdiff_t>(range.end));
}

// The lines a chunk puts into the result: its chosen side, else its kind's default.
void append_contribution(Lines& out, std::size_t index, const MergeChunk& chunk, const Choices& choices,
                         const Lines& base, const Lines& ours, const Lines& theirs) {
  // An explicit choice wins for every kind of chunk, not just conflicts. Both puts ours before
  // theirs and keeps lines the two have in common twice.
  if (auto choice = choices.find(index); choice != choices.end()) {
    switch (choice->second) {
      case MergeSide::Ours: copy_range(out, ours, chunk.ours_range); return;
      case MergeSide::Theirs: copy_range(out, theirs, chunk.theirs_range); return;
      case MergeSide::Base: copy_range(out, base, chunk.base_range); return;
      case MergeSide::Both:
        copy_range(out, ours, chunk.ours_range);
        copy_range(out, theirs, chunk.theirs_range);
        return;
    }
  }
  switch (chunk.kind) {
    case ChunkKind::Unchanged:
    case ChunkKind::OursOnly:
    case ChunkKind::BothSame: copy_range(out, ours, chunk.ours_range); return;
    case ChunkKind::TheirsOnly: copy_range(out, theirs, chunk.theirs_range); return;
    case ChunkKind::Conflict: return;
  }
}

}  // namespace

Lines lines_for_side(MergeSide side, const MergeChunk& chunk, const Lines& base, const Lines& ours,
                     const Lines& theirs) {
  Lines out;
  // The single chunk is passed as index 0 with a choice under the same key; that index says
  // nothing about the chunk's place in its list.
  const Choices choice{{0, side}};
  append_contribution(out, 0, chunk, choice, base, ours, theirs);
  return out;
}

Lines assemble_resolution(const std::vector<MergeChunk>& chunks, const Choices& choices, const Lines& base,
                          const Lines& ours, const Lines& theirs) {
  Lines out;
  out.reserve(ours.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) append_contribution(out, i, chunks[i], choices, base, ours, theirs);
  return out;
}

// Finds the supplying side by where the last line points in memory, not by comparing text, so
// copied lines would match no side. In the side "a\nb", the line "a" ends before the text does and
// gives true, while "b" ends exactly at its end and gives false.
bool ends_with_newline(const Lines& resolved, std::initializer_list<std::string_view> sides, bool otherwise) {
  if (resolved.empty()) return otherwise;
  const std::string_view last = resolved.back();
  // std::less orders pointers into different texts consistently, which the plain < operator does
  // not promise.
  const std::less<const char*> before;
  for (const std::string_view side : sides) {
    const char* begin = side.data();
    const char* end = side.data() + side.size();
    if (before(last.data(), begin) || before(end, last.data() + last.size())) continue;
    // Inside this side's text: a line was cut at a '\n' unless it ran to the text's end.
    if (side.empty()) continue;
    return last.data() + last.size() != end;
  }
  return otherwise;
}

std::size_t unresolved_conflicts(const std::vector<MergeChunk>& chunks, const Choices& choices) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].kind == ChunkKind::Conflict && !choices.contains(i)) ++count;
  }
  return count;
}

// Lines beyond the height are still added and only the filler is skipped, so a height below the
// line count makes the block taller than asked.
void append(std::vector<AlignedLine>& pane, const Lines& lines, std::size_t chunk_index,
            std::optional<std::size_t> first_line_number, std::size_t height) {
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::optional<std::size_t> number;
    if (first_line_number) number = *first_line_number + k;
    pane.push_back({lines[k], number, chunk_index, false});
  }
  for (std::size_t k = lines.size(); k < height; ++k) pane.push_back({std::string_view(), std::nullopt, chunk_index, true});
}

// The result counts too, so heights change with the choices: Both on ranges of 2 and 3 lines gives
// 5. They must be computed again after a choice changes.
std::vector<std::size_t> chunk_heights(const std::vector<MergeChunk>& chunks, const Lines& base, const Lines& ours,
                                       const Lines& theirs, const Choices& choices) {
  std::vector<std::size_t> heights;
  heights.reserve(chunks.size());
  Lines result_lines;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    result_lines.clear();
    append_contribution(result_lines, i, chunks[i], choices, base, ours, theirs);
    heights.push_back(std::max({chunks[i].ours_range.size(), chunks[i].theirs_range.size(), result_lines.size()}));
  }
  return heights;
}

void for_each_row(Pane pane, const std::vector<MergeChunk>& chunks, const std::vector<std::size_t>& heights,
                  const Lines& base, const Lines& ours, const Lines& theirs, const Choices& choices,
                  const std::function<void(const AlignedLine&)>& row) {
  Lines result_lines;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const MergeChunk& chunk = chunks[i];
    std::size_t shown = 0;
    if (pane == Pane::Result) {
      // Result rows carry no line numbers: the resolved file does not exist yet.
      result_lines.clear();
      append_contribution(result_lines, i, chunk, choices, base, ours, theirs);
      for (const std::string_view line : result_lines) row({line, std::nullopt, i, false});
      shown = result_lines.size();
    } else {
      const Lines& side = pane == Pane::Ours ? ours : theirs;
      const LineRange range = pane == Pane::Ours ? chunk.ours_range : chunk.theirs_range;
      for (std::size_t k = range.start; k < range.end; ++k) row({side[k], k + 1, i, false});
      shown = range.size();
    }
    // Fills the block up to the shared height, so the next chunk starts on the same row in every
    // pane.
    for (std::size_t k = shown; k < heights[i]; ++k) row({std::string_view(), std::nullopt, i, true});
  }
}

AlignedMergeLayout build_aligned_layout(const std::vector<MergeChunk>& chunks, const Lines& base, const Lines& ours,
                                        const Lines& theirs, const Choices& choices) {
  AlignedMergeLayout layout;
  layout.chunk_heights = chunk_heights(chunks, base, ours, theirs, choices);
  layout.chunk_starts.reserve(chunks.size());
  std::size_t rows = 0;
  // Starts are running sums of the heights: 2, 0 and 3 give starts 0, 2 and 2 and 5 rows. A height
  // of 0 occurs where both sides deleted the same lines.
  for (const std::size_t height : layout.chunk_heights) {
    layout.chunk_starts.push_back(rows);
    rows += height;
  }
  for (auto [pane, rows_of] : {std::pair{Pane::Ours, &layout.ours}, std::pair{Pane::Result, &layout.result},
                               std::pair{Pane::Theirs, &layout.theirs}}) {
    rows_of->reserve(rows);
    for_each_row(pane, chunks, layout.chunk_heights, base, ours, theirs, choices,
                 [rows_of](const AlignedLine& line) { rows_of->push_back(line); });
  }
  return layout;
}

bool is_link_or_submodule(std::uint32_t mode) { return mode == 0120000 || mode == 0160000; }

// Missing sides are checked before contents, so a deleted binary file is reported as a deletion.
// The base is not consulted when just one side is present.
ConflictShape shape_of(const ConflictStages& stages) {
  if (!stages.ours && stages.theirs) return ConflictShape::DeletedByUs;
  if (stages.ours && !stages.theirs) return ConflictShape::DeletedByThem;
  if (!stages.ours && !stages.theirs && stages.base) return ConflictShape::BothDeleted;
  for (const auto* stage : {&stages.base, &stages.ours, &stages.theirs}) {
    if (!*stage) continue;
    // A link target or a submodule commit is not a text the panes could merge.
    if (is_link_or_submodule((*stage)->mode) || text::looks_binary((*stage)->bytes)) return ConflictShape::Binary;
  }
  return ConflictShape::Text;
}

std::string join_lines(const Lines& lines, bool final_newline) {
  // No lines give no bytes even with a final newline asked for, whereas a single empty line would
  // give "\n".
  if (lines.empty()) return {};
  // One byte per line covers the separators and the optional final line feed, so the string is
  // allocated once.
  std::size_t size = lines.size();
  for (const std::string_view line : lines) size += line.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  if (final_newline) out += '\n';
  return out;
}

}  // namespace git::merge
