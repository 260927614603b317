#include "merge/conflict_stages.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "git/tree_files.hpp"
#include "base/text.hpp"
#include "git/arguments.hpp"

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

}  // namespace

runtime::Task<Result<std::string>> unmerged_listing(const Repository& repo, std::string path) {
  std::vector<std::string> args{"ls-files", "-u", "-z", "--", std::move(path)};
  auto output = co_await repo.git(std::move(args), arguments::literal_paths());
  if (!output) co_return std::unexpected(output.error());
  co_return std::move(output->stdout_);
}

namespace {

// The listing's entries for exactly `path` (a pathspec naming a folder would also list the
// files below it); `listing`, when given, is set to git's output as it is.
runtime::Task<Result<std::vector<UnmergedEntry>>> unmerged_entries(const Repository& repo, std::string path,
                                                                   std::string* listing = nullptr) {
  auto output = co_await unmerged_listing(repo, path);
  if (!output) co_return std::unexpected(output.error());
  if (listing) *listing = *output;
  std::vector<UnmergedEntry> entries;
  std::string_view rest = *output;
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

// Where one blob's bytes lie in a `cat-file --batch` output.
struct Blob {
  Stage* stage;
  std::size_t offset;
  std::size_t size;
};

// Hands each stage its bytes out of `all`; the largest blob keeps the output's own buffer:
// one copy of a long file fewer.
void hand_out(std::string& all, std::vector<Blob>& blobs) {
  if (blobs.empty()) return;
  const auto largest = std::max_element(blobs.begin(), blobs.end(),
                                        [](const Blob& a, const Blob& b) { return a.size < b.size; });
  for (auto blob = blobs.begin(); blob != blobs.end(); ++blob) {
    if (blob != largest) blob->stage->bytes.assign(all, blob->offset, blob->size);
  }
  all.resize(largest->offset + largest->size);
  all.erase(0, largest->offset);
  largest->stage->bytes = std::move(all);
}

// One record of a `cat-file --batch` output: the object and where its bytes lie, or nothing
// for a name that names no object ("<name> missing").
struct NamedRecord {
  std::string_view object;
  bool is_blob = false;
  std::size_t offset = 0;
  std::size_t size = 0;
};

bool is_object_name(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The `count` records of `all`, or nothing when the output is not what was asked for.
std::optional<std::vector<std::optional<NamedRecord>>> named_records(std::string_view all, std::size_t count) {
  std::vector<std::optional<NamedRecord>> records;
  std::string_view rest = all;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t feed = rest.find('\n');
    if (feed == std::string_view::npos) return std::nullopt;
    const std::string_view header = rest.substr(0, feed);
    rest.remove_prefix(feed + 1);
    // "<object> <type> <size>"; a name that resolves to nothing is echoed with " missing".
    const std::size_t first = header.find(' ');
    const std::size_t last = header.rfind(' ');
    if (first == std::string_view::npos || first == last || !is_object_name(header.substr(0, first))) {
      records.emplace_back();
      continue;
    }
    std::size_t size = 0;
    const auto [end, error] = std::from_chars(header.data() + last + 1, header.data() + header.size(), size);
    if (error != std::errc() || end != header.data() + header.size() || rest.size() < size + 1) return std::nullopt;
    records.push_back(NamedRecord{header.substr(0, first), header.substr(first + 1, last - first - 1) == "blob",
                                  static_cast<std::size_t>(rest.data() - all.data()), size});
    rest.remove_prefix(size + 1);
  }
  return records;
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
  const auto records = named_records(all, stages.size());
  if (!records) co_return std::unexpected(GitError::unexpected("a truncated blob"));
  std::vector<Blob> blobs;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const std::optional<NamedRecord>& record = (*records)[i];
    if (!record) co_return std::unexpected(GitError::unexpected("cannot read the object " + stages[i]->object));
    blobs.push_back({stages[i], record->offset, record->size});
  }
  hand_out(all, blobs);
  co_return Result<void>();
}

// The stages' bytes read by their index names while the entries are being listed, each
// stage by a child of its own: the listing and the reads at once rather than one after the
// other, and a long file's three blobs inflated side by side rather than in turn. `named`
// holds those reads' outputs by stage number; they are used only where every stage to read
// names exactly the object the listing gave, so the stages hold the same bytes as when the
// listed objects are read afterwards.
bool take_named(std::array<std::optional<Result<Output>>, 3>& named, const std::vector<Stage*>& stages,
                const std::array<Stage*, 3>& by_number) {
  std::vector<std::pair<std::string*, Blob>> taken;
  for (Stage* stage : stages) {
    const auto number = static_cast<std::size_t>(std::find(by_number.begin(), by_number.end(), stage) - by_number.begin());
    if (number >= 3) return false;
    auto& output = named[number];
    if (!output || !*output || (*output)->code != 0) return false;
    const auto records = named_records((*output)->stdout_, 1);
    if (!records || !records->front()) return false;
    const NamedRecord& record = *records->front();
    if (!record.is_blob || record.object != stage->object) return false;
    taken.push_back({&(*output)->stdout_, Blob{stage, record.offset, record.size}});
  }
  // Each stage keeps its read's own buffer, cut to the blob.
  for (auto& [output, blob] : taken) {
    std::vector<Blob> one{blob};
    hand_out(*output, one);
  }
  return true;
}

Result<void> io_failure(std::error_code error) { return std::unexpected(GitError::io(error)); }

}  // namespace

runtime::Task<Result<bool>> is_unmerged(const Repository& repo, std::string path) {
  auto entries = co_await unmerged_entries(repo, std::move(path));
  if (!entries) co_return std::unexpected(entries.error());
  co_return !entries->empty();
}

runtime::Task<Result<ConflictStages>> read_conflict_stages(const Repository& repo, std::string path,
                                                           std::string* listing) {
  std::optional<Result<std::vector<UnmergedEntry>>> entries_slot;
  std::array<std::optional<Result<Output>>, 3> named;
  std::vector<runtime::Task<void>> reads;
  reads.push_back([](const Repository& r, std::string p, std::optional<Result<std::vector<UnmergedEntry>>>& slot,
                     std::string* listed) -> runtime::Task<void> {
    slot = co_await unmerged_entries(r, std::move(p), listed);
  }(repo, path, entries_slot, listing));
  // A name is one line of cat-file's input: a path holding a line feed is read by objects only.
  if (!path.empty() && path.find('\n') == std::string::npos) {
    for (std::size_t number = 0; number < named.size(); ++number) {
      reads.push_back([](const Repository& r, std::string input, std::optional<Result<Output>>& slot) -> runtime::Task<void> {
        runner::RunOptions options;
        options.input = std::move(input);
        std::vector<std::string> args{"cat-file", "--batch"};
        slot = co_await r.git_allowing_failure(std::move(args), std::move(options));
      }(repo, ":" + std::to_string(number + 1) + ":" + path + "\n", named[number]));
    }
  }
  co_await runtime::run_all(std::move(reads));
  if (!entries_slot) co_return std::unexpected(GitError::message("the unmerged entries were not read"));
  auto& entries = *entries_slot;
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
  const std::array<Stage*, 3> by_number{stages.base ? &*stages.base : nullptr, stages.ours ? &*stages.ours : nullptr,
                                        stages.theirs ? &*stages.theirs : nullptr};
  if (take_named(named, blobs, by_number)) co_return stages;
  auto read = co_await read_blobs(repo, std::move(blobs));
  if (!read) co_return std::unexpected(read.error());
  co_return stages;
}

Result<void> write_file_beside(const fs::path& root, std::string_view path, std::string_view bytes, bool executable) {
  if (auto refusal = arguments::path_refusal(path)) return std::unexpected(GitError::message(*refusal));
  const fs::path relative{std::string(path)};
  // A folder on the way that is a symbolic link could lead outside the root; git itself
  // never checks out through one.
  fs::path folder = root;
  for (auto it = relative.begin(); std::next(it) != relative.end(); ++it) {
    folder /= *it;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error && error != std::errc::no_such_file_or_directory) return io_failure(error);
    if (fs::is_symlink(status)) {
      return std::unexpected(GitError::message(text::lossy(path) + " lies behind a symbolic link"));
    }
    if (!fs::exists(status)) {
      fs::create_directory(folder, error);
      if (error) return io_failure(error);
    } else if (!fs::is_directory(status)) {
      return std::unexpected(GitError::message(text::path_text(folder) + " is not a folder"));
    }
  }
  const fs::path target = root / relative;

  mode_t mode = executable ? 0755 : 0644;
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;

  // A link at the target is replaced itself, never the file it points to.
  // The new file is made in the git directory: a write killed halfway leaves nothing in
  // the working tree for `git status` to list.
  return tree_files::replace(root, target, bytes, mode);
}

}  // namespace git::merge

