#include "git/merge_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "commands/json.hpp"
#include "commands/registry.hpp"
#include "text.hpp"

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

namespace git::merge {

namespace {

namespace fs = std::filesystem;

// A mode field as git prints it, e.g. "100644", read as octal.
std::uint32_t octal(std::string_view digits) {
  std::uint32_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value, 8);
  return value;
}

struct UnmergedEntry {
  std::uint32_t mode = 0;
  std::string object;
  int stage = 0;
};

// `git ls-files -u -z -- <path>` entries for exactly `path` (a pathspec naming a folder
// would also list the files below it).
runtime::Task<Result<std::vector<UnmergedEntry>>> unmerged_entries(const Repository& repo, std::string path) {
  std::vector<std::string> args{"ls-files", "-u", "-z", "--", path};
  auto output = co_await repo.git(std::move(args), literal_paths());
  if (!output) co_return std::unexpected(output.error());
  std::vector<UnmergedEntry> entries;
  std::string_view rest = output->stdout_;
  while (!rest.empty()) {
    const std::size_t nul = rest.find('\0');
    const std::string_view record = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    // "<mode> <object> <stage>\t<path>"
    const std::size_t tab = record.find('\t');
    if (tab == std::string_view::npos || record.substr(tab + 1) != path) continue;
    const std::string_view head = record.substr(0, tab);
    const std::size_t first = head.find(' ');
    const std::size_t second = head.rfind(' ');
    if (first == std::string_view::npos || second == first) {
      co_return std::unexpected(GitError::unexpected("an unmerged index entry without its fields"));
    }
    UnmergedEntry entry;
    entry.mode = octal(head.substr(0, first));
    entry.object = std::string(head.substr(first + 1, second - first - 1));
    entry.stage = head.substr(second + 1) == "1" ? 1 : head.substr(second + 1) == "2" ? 2 : 3;
    entries.push_back(std::move(entry));
  }
  co_return entries;
}

// Reads the blobs of all stages in one `git cat-file --batch` run: the bytes belong to the
// very entries listed, even if the index changes meanwhile.
runtime::Task<Result<void>> read_blobs(const Repository& repo, std::vector<Stage*> stages) {
  std::string input;
  for (const Stage* stage : stages) input += stage->object + "\n";
  if (input.empty()) co_return Result<void>();
  runner::RunOptions options;
  options.input = std::move(input);
  std::vector<std::string> args{"cat-file", "--batch"};
  auto output = co_await repo.git(std::move(args), std::move(options));
  if (!output) co_return std::unexpected(output.error());
  std::string& all = output->stdout_;
  struct Blob {
    Stage* stage;
    std::size_t offset;
    std::size_t size;
  };
  std::vector<Blob> blobs;
  std::string_view rest = all;
  for (Stage* stage : stages) {
    // "<object> <type> <size>\n<bytes>\n", or "<object> missing\n".
    const std::size_t feed = rest.find('\n');
    if (feed == std::string_view::npos) co_return std::unexpected(GitError::unexpected("a truncated blob"));
    const std::string_view header = rest.substr(0, feed);
    rest.remove_prefix(feed + 1);
    const std::size_t space = header.rfind(' ');
    std::size_t size = 0;
    if (header.ends_with(" missing") || space == std::string_view::npos ||
        std::from_chars(header.data() + space + 1, header.data() + header.size(), size).ec != std::errc() ||
        rest.size() < size + 1) {
      co_return std::unexpected(GitError::unexpected("cannot read the object " + stage->object));
    }
    blobs.push_back({stage, static_cast<std::size_t>(rest.data() - all.data()), size});
    rest.remove_prefix(size + 1);
  }
  // The largest blob keeps the output's own buffer: one copy of a long file fewer.
  const auto largest = std::max_element(blobs.begin(), blobs.end(),
                                        [](const Blob& a, const Blob& b) { return a.size < b.size; });
  for (auto blob = blobs.begin(); blob != blobs.end(); ++blob) {
    if (blob != largest) blob->stage->bytes.assign(all, blob->offset, blob->size);
  }
  all.resize(largest->offset + largest->size);
  all.erase(0, largest->offset);
  largest->stage->bytes = std::move(all);
  co_return Result<void>();
}

std::atomic<std::uint64_t> temporary_counter{0};

Result<void> io_failure(int error) { return std::unexpected(GitError::io(std::error_code(error, std::generic_category()))); }

}  // namespace

runner::RunOptions literal_paths() {
  runner::RunOptions options;
  options.env.emplace_back("GIT_LITERAL_PATHSPECS", "1");
  return options;
}

runtime::Task<Result<bool>> is_unmerged(const Repository& repo, std::string path) {
  auto entries = co_await unmerged_entries(repo, std::move(path));
  if (!entries) co_return std::unexpected(entries.error());
  co_return !entries->empty();
}

runtime::Task<Result<ConflictStages>> read_conflict_stages(const Repository& repo, std::string path) {
  auto entries = co_await unmerged_entries(repo, path);
  if (!entries) co_return std::unexpected(entries.error());
  ConflictStages stages;
  std::vector<Stage*> blobs;
  for (UnmergedEntry& entry : *entries) {
    std::optional<Stage>& slot = entry.stage == 1 ? stages.base : entry.stage == 2 ? stages.ours : stages.theirs;
    slot = Stage{entry.mode, std::move(entry.object), {}};
  }
  for (auto* slot : {&stages.base, &stages.ours, &stages.theirs}) {
    // A submodule's stage names a commit that need not exist here; it has no bytes.
    if (*slot && (*slot)->mode != 0160000) blobs.push_back(&**slot);
  }
  auto read = co_await read_blobs(repo, std::move(blobs));
  if (!read) co_return std::unexpected(read.error());
  co_return stages;
}

Result<void> write_file_beside(const fs::path& root, std::string_view path, std::string_view bytes, bool executable) {
  if (auto refusal = path_refusal(path)) return std::unexpected(GitError::message(*refusal));
  const fs::path relative{std::string(path)};
  // A folder on the way that is a symbolic link could lead outside the root; git itself
  // never checks out through one.
  fs::path folder = root;
  for (auto it = relative.begin(); std::next(it) != relative.end(); ++it) {
    folder /= *it;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error && error != std::errc::no_such_file_or_directory) return io_failure(error.value());
    if (fs::is_symlink(status)) {
      return std::unexpected(GitError::message(text::lossy(path) + " lies behind a symbolic link"));
    }
    if (!fs::exists(status)) {
      fs::create_directory(folder, error);
      if (error) return io_failure(error.value());
    } else if (!fs::is_directory(status)) {
      return std::unexpected(GitError::message(text::path_text(folder) + " is not a folder"));
    }
  }
  const fs::path target = root / relative;

  mode_t mode = executable ? 0755 : 0644;
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;

  // Named without the file's own name, which may already be as long as a name can be.
  const fs::path temporary = target.parent_path() / (".velmor-resolution-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(temporary_counter.fetch_add(1)));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return io_failure(errno);
  std::size_t written = 0;
  int failure = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (failure == 0 && ::fchmod(fd, mode) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  // rename() replaces a symbolic link at the target itself, never the file it points to.
  if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return io_failure(failure);
  }
  return {};
}

}  // namespace git::merge

namespace {

using commands::Answer;
using commands::Call;
using commands::Json;
using git::merge::ConflictShape;

}  // namespace

namespace git::merge {

namespace {

void put_number(std::string& out, std::size_t value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// A JSON string of valid UTF-8, escaped as the JSON library escapes it: quote, backslash
// and control characters only (short forms where JSON has them, else \u00xx), every other
// byte as it is.
void put_utf8_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

void put_range(std::string& out, const LineRange& range) {
  out += "{\"start\":";
  put_number(out, range.start);
  out += ",\"end\":";
  put_number(out, range.end);
  out += '}';
}

void put_row(std::string& out, const AlignedLine& line) {
  out += "{\"text\":";
  // The answer must be valid UTF-8; the file's own bytes need not be.
  if (text::is_utf8(line.text)) {
    put_utf8_string(out, line.text);
  } else {
    put_utf8_string(out, text::lossy(line.text));
  }
  out += ",\"lineNumber\":";
  if (line.line_number) {
    put_number(out, *line.line_number);
  } else {
    out += "null";
  }
  out += ",\"chunkIndex\":";
  put_number(out, line.chunk_index);
  out += line.is_filler ? ",\"isFiller\":true}" : ",\"isFiller\":false}";
}

void put_numbers(std::string& out, const std::vector<std::size_t>& numbers) {
  out += '[';
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += ',';
    put_number(out, numbers[i]);
  }
  out += ']';
}

// Room for every pane row's fields and text (escapes aside), so the text is written
// without growing; pages of the reservation never written are never touched.
std::size_t expected_size(const std::vector<MergeChunk>& chunks, const std::vector<std::size_t>& heights,
                          const Lines& base, const Lines& ours, const Lines& theirs) {
  constexpr std::size_t row = 96;     // the keys, three numbers, braces and commas
  constexpr std::size_t chunk = 192;  // a chunk object, plus its start and height
  std::size_t size = 256 + chunks.size() * chunk;
  for (const std::size_t height : heights) size += 3 * height * row;
  // Ours and theirs show their own lines; the result at most all three sides' lines.
  for (const Lines* lines : {&base, &ours, &ours, &theirs, &theirs}) {
    for (const std::string_view line : *lines) size += line.size();
  }
  return size;
}

}  // namespace

std::string view_json(std::string_view path, const std::vector<MergeChunk>& chunks, const Lines& base,
                      const Lines& ours, const Lines& theirs, const Choices& choices, ConflictShape shape) {
  const std::vector<std::size_t> heights = chunk_heights(chunks, base, ours, theirs, choices);
  std::string out;
  out.reserve(expected_size(chunks, heights, base, ours, theirs));
  out += "{\"path\":";
  // A path is short: the library's own encoder replaces its invalid UTF-8.
  out += commands::encode(commands::Json(std::string(path)));
  out += ",\"chunks\":[";
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"kind\":\"";
    out += wire_name(chunks[i].kind);
    out += "\",\"baseRange\":";
    put_range(out, chunks[i].base_range);
    out += ",\"oursRange\":";
    put_range(out, chunks[i].ours_range);
    out += ",\"theirsRange\":";
    put_range(out, chunks[i].theirs_range);
    out += '}';
  }
  const auto pane = [&](Pane which) {
    out += '[';
    bool first = true;
    for_each_row(which, chunks, heights, base, ours, theirs, choices, [&](const AlignedLine& line) {
      if (!first) out += ',';
      first = false;
      put_row(out, line);
    });
    out += ']';
  };
  out += "],\"layout\":{\"ours\":";
  pane(Pane::Ours);
  out += ",\"result\":";
  pane(Pane::Result);
  out += ",\"theirs\":";
  pane(Pane::Theirs);
  std::vector<std::size_t> starts;
  starts.reserve(heights.size());
  std::size_t rows = 0;
  for (const std::size_t height : heights) {
    starts.push_back(rows);
    rows += height;
  }
  out += ",\"chunkStarts\":";
  put_numbers(out, starts);
  out += ",\"chunkHeights\":";
  put_numbers(out, heights);
  out += "},\"shape\":\"";
  out += wire_name(shape);
  out += "\"}";
  return out;
}

}  // namespace git::merge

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
  if (auto refusal = git::merge::path_refusal(target.path)) return std::unexpected(*refusal);
  return target;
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
VELMOR_COMMAND(conflict_shape, conflict_shape);

// Answered as text written straight from the layout: a long file's view holds tens of
// thousands of rows, and building them as a JSON tree first costs several times the rest.
runtime::Task<commands::EncodedAnswer> merge_view(Call call) {
  auto choices = choices_from(call.args);
  if (!choices) co_return std::unexpected(choices.error());
  auto target = target_of(call);
  if (!target) co_return std::unexpected(target.error());
  auto stages = co_await git::merge::read_conflict_stages(target->repo, target->path);
  if (!stages) co_return std::unexpected(commands::failed(stages.error()));
  const ConflictShape shape = git::merge::shape_of(*stages);

  if (shape == ConflictShape::Text) {
    const auto lines = [](const std::optional<git::merge::Stage>& stage) {
      return stage ? git::merge::split_lines(stage->bytes) : git::merge::Lines{};
    };
    const git::merge::Lines base = lines(stages->base);
    const git::merge::Lines ours = lines(stages->ours);
    const git::merge::Lines theirs = lines(stages->theirs);
    const auto chunks = git::merge::split_into_chunks(base, ours, theirs);
    co_return commands::EncodedJson{git::merge::view_json(target->path, chunks, base, ours, theirs, *choices, shape)};
  }
  // Another shape has no panes: the interface offers the whole-file choices instead.
  const std::vector<git::merge::MergeChunk> no_chunks;
  const git::merge::Lines none;
  const git::merge::Choices no_choices;
  co_return commands::EncodedJson{git::merge::view_json(target->path, no_chunks, none, none, none, no_choices, shape)};
}
VELMOR_COMMAND(merge_view, merge_view);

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

  const auto lines = [](const std::optional<git::merge::Stage>& stage) {
    return stage ? git::merge::split_lines(stage->bytes) : git::merge::Lines{};
  };
  const git::merge::Lines base = lines(stages->base);
  const git::merge::Lines ours = lines(stages->ours);
  const git::merge::Lines theirs = lines(stages->theirs);
  const auto chunks = git::merge::split_into_chunks(base, ours, theirs);
  if (const std::size_t open = git::merge::unresolved_conflicts(chunks, *choices); open > 0) {
    co_return std::unexpected(std::to_string(open) + (open == 1 ? " conflict in " : " conflicts in ") +
                              text::lossy(target->path) + (open == 1 ? " still has" : " still have") +
                              " no chosen side");
  }
  // The file ends as ours ends: an ours without a final line feed (or an empty ours) keeps
  // the result without one.
  bool final_newline = true;
  if (stages->ours) final_newline = !stages->ours->bytes.empty() && stages->ours->bytes.back() == '\n';
  const std::string bytes =
      git::merge::join_lines(git::merge::assemble_resolution(chunks, *choices, base, ours, theirs), final_newline);

  const git::merge::Stage& mode_source = stages->ours ? *stages->ours : *stages->theirs;
  auto written = git::merge::write_file_beside(target->repo.path, target->path, bytes,
                                               (mode_source.mode & 0111) != 0);
  if (!written) co_return std::unexpected(commands::failed(written.error()));
  std::vector<std::string> args{"add", "--", target->path};
  auto added = co_await target->repo.git(std::move(args), git::merge::literal_paths());
  if (!added) co_return std::unexpected(commands::failed(added.error()));
  co_return Json(nullptr);
}
VELMOR_COMMAND(resolve_merge, resolve_merge);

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
  const git::runner::RunOptions literal = git::merge::literal_paths();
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
VELMOR_COMMAND(resolve_whole_file, resolve_whole_file);

}  // namespace
