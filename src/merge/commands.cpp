#include "merge/commands.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <future>
#include <numeric>
#include <string>
#include <string_view>
#include <system_error>

#include "base/text.hpp"
#include "commands/host.hpp"
#include "commands/json_writer.hpp"
#include "commands/registry.hpp"
#include "git/arguments.hpp"
#include "merge/conflict_stages.hpp"
#include "merge/merge.hpp"
#include "merge/operations.hpp"
#include "merge/rerere.hpp"
#include "merge/stopped.hpp"

namespace git::merge {

namespace {

void put_range(commands::JsonWriter& out, const LineRange& range) {
  out.raw("{\"start\":");
  out.number(range.start);
  out.raw(",\"end\":");
  out.number(range.end);
  out.raw('}');
}

void put_row(commands::JsonWriter& out, const AlignedLine& line) {
  out.raw("{\"text\":");
  // A file's bytes need not be UTF-8: the writer replaces what is not, as the answer must be.
  out.string(line.text);
  out.raw(",\"lineNumber\":");
  if (line.line_number) {
    out.number(*line.line_number);
  } else {
    out.raw("null");
  }
  out.raw(",\"chunkIndex\":");
  out.number(line.chunk_index);
  out.raw(line.is_filler ? ",\"isFiller\":true}" : ",\"isFiller\":false}");
}

void put_numbers(commands::JsonWriter& out, const std::vector<std::size_t>& numbers) {
  out.raw('[');
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out.raw(',');
    out.number(numbers[i]);
  }
  out.raw(']');
}

// Room for every pane row's fields and text (escapes aside), `row` bytes for each row's own
// fields, so the text is written without growing; pages of the reservation never written are
// never touched.
std::size_t expected_size(const std::vector<MergeChunk>& chunks, const std::vector<std::size_t>& heights,
                          const Lines& base, const Lines& ours, const Lines& theirs, std::size_t row) {
  constexpr std::size_t chunk = 192;  // a chunk object, plus its start and height
  std::size_t size = 256 + chunks.size() * chunk;
  for (const std::size_t height : heights) size += 3 * height * row;
  // Ours and theirs show their own lines; the result at most all three sides' lines.
  for (const Lines* lines : {&base, &ours, &ours, &theirs, &theirs}) {
    for (const std::string_view line : *lines) size += line.size();
  }
  return size;
}

void put_head(commands::JsonWriter& out, std::string_view path, const std::vector<MergeChunk>& chunks) {
  out.raw("{\"path\":");
  out.string(path);
  out.raw(",\"chunks\":[");
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0) out.raw(',');
    out.raw("{\"kind\":\"");
    out.raw(wire_name(chunks[i].kind));
    out.raw("\",\"baseRange\":");
    put_range(out, chunks[i].base_range);
    out.raw(",\"oursRange\":");
    put_range(out, chunks[i].ours_range);
    out.raw(",\"theirsRange\":");
    put_range(out, chunks[i].theirs_range);
    out.raw('}');
  }
  out.raw("],\"layout\":{");
}

void put_tail(commands::JsonWriter& out, const std::vector<std::size_t>& heights, ConflictShape shape) {
  std::vector<std::size_t> starts;
  starts.reserve(heights.size());
  std::size_t rows = 0;
  for (const std::size_t height : heights) {
    starts.push_back(rows);
    rows += height;
  }
  out.raw(",\"chunkStarts\":");
  put_numbers(out, starts);
  out.raw(",\"chunkHeights\":");
  put_numbers(out, heights);
  out.raw("},\"shape\":\"");
  out.raw(wire_name(shape));
  out.raw("\"}");
}

// Past this many rows a pane, the panes of a view are written at once, each on a thread.
constexpr std::size_t kRowsWrittenAtOnce = 4096;

// The three panes in the order the page reads them, each written by `pane`.
template <typename WritePane>
void put_panes(commands::JsonWriter& out, WritePane&& pane) {
  out.raw("\"ours\":");
  pane(Pane::Ours);
  out.raw(",\"result\":");
  pane(Pane::Result);
  out.raw(",\"theirs\":");
  pane(Pane::Theirs);
}

}  // namespace

std::string view_json(std::string_view path, const std::vector<MergeChunk>& chunks, const Lines& base,
                      const Lines& ours, const Lines& theirs, const Choices& choices, ConflictShape shape,
                      commands::AnswerPieces pieces) {
  constexpr std::size_t row = 96;  // the keys, three numbers, braces and commas
  const std::vector<std::size_t> heights = chunk_heights(chunks, base, ours, theirs, choices);
  const std::size_t size = expected_size(chunks, heights, base, ours, theirs, row);
  const auto write_pane = [&](commands::JsonWriter& out, Pane which) {
    out.raw('[');
    bool first = true;
    for_each_row(which, chunks, heights, base, ours, theirs, choices, [&](const AlignedLine& line) {
      if (!first) out.raw(',');
      first = false;
      put_row(out, line);
    });
    out.raw(']');
  };
  // A long view's result and theirs are written on threads of their own while ours is: each
  // pane is a third of a text of megabytes, and all three read the same unchanging rows.
  std::future<std::string> result_pane, theirs_pane;
  if (std::accumulate(heights.begin(), heights.end(), std::size_t{0}) >= kRowsWrittenAtOnce) {
    const auto alone = [&](Pane which) {
      return std::async(std::launch::async, [&, which] {
        commands::JsonWriter own(size / 3);
        write_pane(own, which);
        return own.take();
      });
    };
    result_pane = alone(Pane::Result);
    theirs_pane = alone(Pane::Theirs);
  }
  commands::JsonWriter out(size, std::move(pieces));
  put_head(out, path, chunks);
  put_panes(out, [&](Pane which) {
    std::future<std::string>* written =
        which == Pane::Result ? &result_pane : which == Pane::Theirs ? &theirs_pane : nullptr;
    if (written && written->valid()) {
      out.written(written->get());
    } else {
      write_pane(out, which);
    }
  });
  put_tail(out, heights, shape);
  return out.take();
}

std::string view_columns_json(std::string_view path, const std::vector<MergeChunk>& chunks, const Lines& base,
                              const Lines& ours, const Lines& theirs, const Choices& choices, ConflictShape shape) {
  constexpr std::size_t row = 2;  // the line feed between two lines
  const std::vector<std::size_t> heights = chunk_heights(chunks, base, ours, theirs, choices);
  commands::JsonWriter out(expected_size(chunks, heights, base, ours, theirs, row));
  put_head(out, path, chunks);
  // Ours' lines of each chunk: a chunk whose lines are the same in another pane (every chunk
  // no side changed, and most results) is written once, and its count in that pane is -1.
  // The answer is then about the file's size rather than three times it, and the web view
  // passes on and inflates a third of the bytes.
  std::vector<std::vector<std::string_view>> ours_lines(chunks.size());
  for_each_row(Pane::Ours, chunks, heights, base, ours, theirs, choices, [&](const AlignedLine& line) {
    if (!line.is_filler) ours_lines[line.chunk_index].push_back(line.text);
  });
  std::vector<std::int64_t> counts;
  std::vector<std::string_view> lines;  // the current chunk's, not written yet
  const auto pane = [&](Pane which) {
    counts.assign(chunks.size(), 0);
    out.raw("{\"text\":\"");
    bool first = true;
    std::size_t chunk = 0;
    const auto put_chunk = [&] {
      if (which != Pane::Ours && lines == ours_lines[chunk]) {
        counts[chunk] = -1;
      } else {
        for (const std::string_view text : lines) {
          if (!first) out.raw("\\n");
          first = false;
          out.string_part(text);
        }
        counts[chunk] = static_cast<std::int64_t>(lines.size());
      }
      lines.clear();
    };
    for_each_row(which, chunks, heights, base, ours, theirs, choices, [&](const AlignedLine& line) {
      if (line.chunk_index != chunk) {
        put_chunk();
        chunk = line.chunk_index;
      }
      if (!line.is_filler) lines.push_back(line.text);
    });
    if (!chunks.empty()) put_chunk();
    out.raw("\",\"counts\":[");
    for (std::size_t c = 0; c < counts.size(); ++c) {
      if (c > 0) out.raw(',');
      out.raw(std::to_string(counts[c]));
    }
    out.raw("]}");
  };
  out.raw("\"__columns\":\"panes\",");
  put_panes(out, pane);
  put_tail(out, heights, shape);
  return out.take();
}

}  // namespace git::merge

namespace git::rerere {

void to_json(nlohmann::ordered_json& out, const RerereState& state) {
  out = nlohmann::ordered_json::object();
  out["isEnabled"] = state.is_enabled;
  out["replayed"] = state.replayed;
  out["remaining"] = state.remaining;
}

}  // namespace git::rerere

namespace commands {

git::merge::Choices resolutions_by_chunk(const std::map<std::string, git::merge::MergeSide>& resolutions) {
  git::merge::Choices choices;
  for (const auto& [key, side] : resolutions) {
    std::string_view digits = key;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) continue;
    std::uint64_t index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (error != std::errc() || end != digits.data() + digits.size()) continue;
    choices[static_cast<std::size_t>(index)] = side;
  }
  return choices;
}

}  // namespace commands

namespace {

using commands::Answer;
using commands::Call;
using commands::Json;
using git::merge::ConflictShape;

}  // namespace

namespace {

// The `resolutions` argument: chunk index text -> side. The dispatcher has checked the
// values already; an unknown one still fails here rather than being guessed.
std::expected<git::merge::Choices, std::string> choices_from(const Json& args) {
  std::map<std::string, git::merge::MergeSide> decoded;
  const auto found = args.find("resolutions");
  if (found == args.end() || !found->is_object()) return std::unexpected("argument `resolutions` is not an object");
  for (const auto& [key, value] : found->items()) {
    const auto side = value.is_string() ? git::merge::merge_side_from_wire(value.get<std::string>()) : std::nullopt;
    if (!side) {
      return std::unexpected("argument `resolutions` holds an unknown side " + value.dump() +
                             ": expected one of \"ours\", \"theirs\", \"base\", \"both\"");
    }
    decoded.emplace(key, *side);
  }
  return commands::resolutions_by_chunk(decoded);
}

struct Target {
  git::Repository repo;
  std::string path;
};

std::expected<Target, std::string> target_of(const Call& call) {
  Target target{git::Repository(commands::text(call.args, "root")), commands::text(call.args, "path")};
  if (auto refusal = git::arguments::path_refusal(target.path)) return std::unexpected(*refusal);
  return target;
}

// A text conflict's three sides as lines (views into the stages' bytes; an absent stage
// has none) and the chunks between them.
struct TextSides {
  git::merge::Lines base, ours, theirs;
  std::vector<git::merge::MergeChunk> chunks;
};

TextSides text_sides(const git::merge::ConflictStages& stages) {
  const auto lines = [](const std::optional<git::merge::Stage>& stage) {
    return stage ? text::split_lines(stage->bytes) : git::merge::Lines{};
  };
  TextSides sides{lines(stages.base), lines(stages.ours), lines(stages.theirs), {}};
  sides.chunks = git::merge::split_into_chunks(sides.base, sides.ours, sides.theirs);
  return sides;
}

std::string no_conflict(const std::string& path) {
  return text::lossy(path) + " has no conflict to resolve";
}

runtime::Task<Answer> conflict_shape(Call call) {
  auto target = target_of(call);
  if (!target) co_return std::unexpected(target.error());
  auto stages = co_await git::merge::read_conflict_stages(target->repo, target->path);
  if (!stages) co_return std::unexpected(commands::failed(stages.error()));
  co_return Json(git::merge::wire_name(git::merge::shape_of(*stages)));
}

}  // namespace

namespace merge {

// Answered as text written straight from the layout: a long file's view holds tens of
// thousands of rows, and building them as a JSON tree first costs several times the rest.
runtime::Task<commands::EncodedAnswer> merge_view_listed(Call call, std::string* listing) {
  auto choices = choices_from(call.args);
  if (!choices) co_return std::unexpected(choices.error());
  auto target = target_of(call);
  if (!target) co_return std::unexpected(target.error());
  auto stages = co_await git::merge::read_conflict_stages(target->repo, target->path, listing);
  if (!stages) co_return std::unexpected(commands::failed(stages.error()));
  // Three empty panes would offer a save that can only fail: a path git holds no conflict
  // for (resolved meanwhile, or never there) is refused as the resolution is.
  if (!stages->base && !stages->ours && !stages->theirs) co_return std::unexpected(no_conflict(target->path));
  const ConflictShape shape = git::merge::shape_of(*stages);

  // The interface's answer worker rebuilds the rows itself, from the panes as columns.
  const bool columns = commands::carried(call.args, "__columns");
  if (shape == ConflictShape::Text) {
    const TextSides sides = text_sides(*stages);
    if (columns) {
      co_return commands::EncodedJson{git::merge::view_columns_json(target->path, sides.chunks, sides.base,
                                                                    sides.ours, sides.theirs, *choices, shape)};
    }
    co_return commands::EncodedJson{git::merge::view_json(target->path, sides.chunks, sides.base, sides.ours,
                                                          sides.theirs, *choices, shape,
                                                          commands::answer_pieces(call))};
  }
  // Another shape has no panes: the interface offers the whole-file choices instead.
  const std::vector<git::merge::MergeChunk> no_chunks;
  const git::merge::Lines none;
  const git::merge::Choices no_choices;
  if (columns) {
    co_return commands::EncodedJson{
        git::merge::view_columns_json(target->path, no_chunks, none, none, none, no_choices, shape)};
  }
  co_return commands::EncodedJson{git::merge::view_json(target->path, no_chunks, none, none, none, no_choices, shape)};
}

}  // namespace merge

namespace {

runtime::Task<commands::EncodedAnswer> merge_view(Call call) { return merge::merge_view_listed(std::move(call), nullptr); }

runtime::Task<Answer> resolve_merge(Call call) {
  auto choices = choices_from(call.args);
  if (!choices) co_return std::unexpected(choices.error());
  auto target = target_of(call);
  if (!target) co_return std::unexpected(target.error());
  auto stages = co_await git::merge::read_conflict_stages(target->repo, target->path);
  if (!stages) co_return std::unexpected(commands::failed(stages.error()));
  // Without unmerged entries there is nothing to resolve; writing would replace whatever
  // the file holds now.
  if (!stages->base && !stages->ours && !stages->theirs) co_return std::unexpected(no_conflict(target->path));
  const ConflictShape shape = git::merge::shape_of(*stages);
  if (shape != ConflictShape::Text) {
    co_return std::unexpected(text::lossy(target->path) + " is a " + std::string(git::merge::wire_name(shape)) +
                              " conflict: take one side of the file whole");
  }

  const TextSides sides = text_sides(*stages);
  if (const std::size_t open = git::merge::unresolved_conflicts(sides.chunks, *choices); open > 0) {
    co_return std::unexpected(std::to_string(open) + (open == 1 ? " conflict in " : " conflicts in ") +
                              text::lossy(target->path) + (open == 1 ? " still has" : " still have") +
                              " no chosen side");
  }
  const git::merge::Lines resolved =
      git::merge::assemble_resolution(sides.chunks, *choices, sides.base, sides.ours, sides.theirs);
  // The last line ends as it ends in the side it came from, as git merges it.
  const auto bytes_of = [](const std::optional<git::merge::Stage>& stage) {
    return stage ? std::string_view(stage->bytes) : std::string_view();
  };
  const bool final_newline = git::merge::ends_with_newline(
      resolved, {bytes_of(stages->base), bytes_of(stages->ours), bytes_of(stages->theirs)}, true);
  const std::string bytes = git::merge::join_lines(resolved, final_newline);

  const git::merge::Stage& mode_source = stages->ours ? *stages->ours : *stages->theirs;
  auto written = git::merge::write_file_beside(target->repo.path, target->path, bytes,
                                               (mode_source.mode & 0111) != 0);
  if (!written) co_return std::unexpected(commands::failed(written.error()));
  std::vector<std::string> args{"add", "--", target->path};
  auto added = co_await target->repo.git(std::move(args), git::arguments::literal_paths());
  if (!added) co_return std::unexpected(commands::failed(added.error()));
  co_return Json(nullptr);
}

runtime::Task<Answer> resolve_whole_file(Call call) {
  auto target = target_of(call);
  if (!target) co_return std::unexpected(target.error());
  const auto side = git::merge::whole_file_side_from_wire(commands::text(call.args, "side"));
  if (!side) co_return std::unexpected("argument `side` must be \"ours\" or \"theirs\"");
  auto stages = co_await git::merge::read_conflict_stages(target->repo, target->path);
  if (!stages) co_return std::unexpected(commands::failed(stages.error()));
  if (!stages->base && !stages->ours && !stages->theirs) co_return std::unexpected(no_conflict(target->path));

  const std::optional<git::merge::Stage>& chosen = *side == git::merge::WholeFileSide::Ours ? stages->ours
                                                                                              : stages->theirs;
  const git::runner::RunOptions literal = git::arguments::literal_paths();
  if (!chosen) {
    std::vector<std::string> args{"rm", "--force", "--", target->path};
    auto removed = co_await target->repo.git(std::move(args), literal);
    if (!removed) co_return std::unexpected(commands::failed(removed.error()));
    co_return Json(nullptr);
  }
  if (chosen->mode == 0160000) {
    // A submodule has no file to check out: record the chosen commit as the resolved entry.
    std::vector<std::string> args{"update-index", "--cacheinfo", "160000," + chosen->object + "," + target->path};
    auto recorded = co_await target->repo.git(std::move(args));
    if (!recorded) co_return std::unexpected(commands::failed(recorded.error()));
    co_return Json(nullptr);
  }
  std::vector<std::string> checkout{"checkout", *side == git::merge::WholeFileSide::Ours ? "--ours" : "--theirs", "--",
                                    target->path};
  auto checked_out = co_await target->repo.git(std::move(checkout), literal);
  if (!checked_out) co_return std::unexpected(commands::failed(checked_out.error()));
  std::vector<std::string> add{"add", "--", target->path};
  auto added = co_await target->repo.git(std::move(add), literal);
  if (!added) co_return std::unexpected(commands::failed(added.error()));
  co_return Json(nullptr);
}

}  // namespace

namespace {

using commands::Answer;
using commands::Call;
using commands::Json;
namespace operations = git::operations;

runtime::Task<Answer> continue_stopped_operation(Call call) {
  const git::Repository repo(commands::text(call.args, "root"));
  // git would read a missing repository as one with nothing stopped and nothing recorded.
  if (auto present = co_await repo.require(); !present) co_return std::unexpected(commands::failed(present.error()));
  auto outcome = co_await operations::continue_stopped_operation(repo);
  if (!outcome) co_return std::unexpected(commands::failed(outcome.error()));
  co_return Json(operations::wire_name(*outcome));
}

runtime::Task<Answer> abort_stopped_operation(Call call) {
  const git::Repository repo(commands::text(call.args, "root"));
  // git would read a missing repository as one with nothing stopped and nothing recorded.
  if (auto present = co_await repo.require(); !present) co_return std::unexpected(commands::failed(present.error()));
  auto aborted = co_await operations::abort_stopped_operation(repo);
  if (!aborted) co_return std::unexpected(commands::failed(aborted.error()));
  if (!*aborted) co_return Json(nullptr);
  co_return Json(operations::wire_name(**aborted));
}

runtime::Task<Answer> integrate_branch(Call call) {
  const git::Repository repo(commands::text(call.args, "root"));
  const Json& given = call.args["method"];
  // The dispatcher hands over the spelling; the one-key object form is accepted as well.
  const auto method = operations::integration_method_from_wire(commands::variant_spelling(given).value_or(""));
  if (!method) co_return std::unexpected("unknown variant, expected one of `merge`, `squash` or `rebase`");
  auto outcome = co_await operations::integrate_branch(repo, commands::text(call.args, "branch"), *method);
  if (!outcome) co_return std::unexpected(commands::failed(outcome.error()));
  co_return Json(operations::wire_name(*outcome));
}

runtime::Task<Answer> reopen_conflicts(Call call) {
  const git::Repository repo(commands::text(call.args, "root"));
  co_return commands::answer(co_await operations::reopen_conflicts(repo, commands::texts(call.args, "paths")));
}

}  // namespace

namespace {

using commands::Answer;
using commands::Call;
using commands::Json;

runtime::Task<Answer> rerere_state(Call call) {
  const git::Repository repo(commands::text(call.args, "root"));
  // git would read a missing repository as one with nothing stopped and nothing recorded.
  if (auto present = co_await repo.require(); !present) co_return std::unexpected(commands::failed(present.error()));
  auto state = co_await git::rerere::rerere_state(repo);
  if (!state) co_return std::unexpected(commands::failed(state.error()));
  co_return Json(*state);
}

runtime::Task<Answer> set_rerere_enabled(Call call) {
  const git::Repository repo(commands::text(call.args, "root"));
  std::vector<std::string> args{"config", "--local", "rerere.enabled",
                                commands::boolean(call.args, "enabled") ? "true" : "false"};
  auto written = co_await repo.git(std::move(args));
  if (!written) co_return std::unexpected(commands::failed(written.error()));
  co_return Json(nullptr);
}

runtime::Task<Answer> forget_resolution(Call call) {
  const git::Repository repo(commands::text(call.args, "root"));
  co_return commands::answer(co_await git::rerere::forget_resolution(repo, commands::text(call.args, "path")));
}

}  // namespace

namespace merge {

void register_commands(commands::Registry& registry) {
  using namespace commands;
  registry.add("conflict_shape", conflict_shape);
  registry.add("merge_view", merge_view);
  registry.add("resolve_merge", resolve_merge);
  registry.add("resolve_whole_file", resolve_whole_file);
  registry.add("continue_stopped_operation", continue_stopped_operation);
  registry.add("abort_stopped_operation", abort_stopped_operation);
  registry.add("integrate_branch", integrate_branch);
  registry.add("reopen_conflicts", reopen_conflicts);
  registry.add("rerere_state", rerere_state);
  registry.add("set_rerere_enabled", set_rerere_enabled);
  registry.add("forget_resolution", forget_resolution);
}

}  // namespace merge
