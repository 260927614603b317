#include "changes/file_versions.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"
#include "changes/stored_form.hpp"
#include "git/tree_files.hpp"

namespace git::diff {

namespace fs = std::filesystem;

std::vector<std::string> owned_lines(std::string_view text) {
  const auto views = text::split_lines(text);
  return {views.begin(), views.end()};
}

namespace {

bool is_object_id(std::string_view word) {
  return (word.size() == 40 || word.size() == 64) &&
         std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One record of `git cat-file --batch`: an object ("<id> <type> <size>", its bytes and a line
// feed) or a name alone ("<name> missing").
struct BatchRecord {
  Blob::Kind kind = Blob::Kind::other;
  // Offsets in the run's output, which grows (and moves) while it is read.
  std::size_t id_at = 0;
  std::size_t id_size = 0;
  std::size_t offset = 0;  // of the bytes
  std::size_t size = 0;
};

// Reads `git cat-file --batch` records as its output comes. Every name holds a ':', so a name
// never reads as an id. An object past `limit` ends the read at its header: its size alone
// decides, before a byte of it is read. An answer of no known form ends it too, since the
// records after it cannot be told apart.
class BatchReader {
 public:
  explicit BatchReader(std::size_t limit) : limit_(limit) {}

  // Takes the records complete in `out` (all output so far); true once nothing more is wanted.
  bool take(std::string_view out) {
    while (!done_) {
      const std::size_t end = out.find('\n', at_);
      if (end == std::string_view::npos) return false;
      const std::string_view header = out.substr(at_, end - at_);
      if (header.ends_with(" missing")) {
        records_.push_back({Blob::Kind::missing});
        at_ = end + 1;
        continue;
      }
      const std::size_t first = header.find(' ');
      const std::size_t last = header.rfind(' ');
      std::uint64_t size = 0;
      const std::string_view digits = last == std::string_view::npos ? std::string_view() : header.substr(last + 1);
      const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
      if (first == std::string_view::npos || first == last || !is_object_id(header.substr(0, first)) ||
          error != std::errc{} || stop != digits.data() + digits.size()) {
        done_ = lost_ = true;
        break;
      }
      const bool blob = header.substr(first + 1, last - first - 1) == "blob";
      if (size > limit_) {
        records_.push_back({blob ? Blob::Kind::too_large : Blob::Kind::other});
        done_ = true;
        break;
      }
      if (out.size() - end - 1 < size + 1) return false;
      records_.push_back({blob ? Blob::Kind::text : Blob::Kind::other, at_, first, end + 1,
                          static_cast<std::size_t>(size)});
      at_ = end + 1 + size + 1;
    }
    return true;
  }

  const std::vector<BatchRecord>& records() const { return records_; }
  // Ended at an answer of no known form.
  bool lost() const { return lost_; }

 private:
  std::size_t limit_;
  std::size_t at_ = 0;
  bool done_ = false;
  bool lost_ = false;
  std::vector<BatchRecord> records_;
};

// Names (per repository) whose text was long when read. Read again, as a refresh or a file
// opened again reads them, they are first asked for their ids: git would otherwise inflate and
// send megabytes to give bytes kept here already. A short text is read at once, which costs
// less than the extra run; one that was long once is asked by id until newer long ones push it
// out, which gives the same bytes.
class LongNames {
 public:
  static constexpr std::size_t kLong = std::size_t{1} << 20;

  bool empty() const {
    const std::lock_guard lock(mutex_);
    return keys_.empty();
  }
  bool has(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
  }
  // Notes `key` as long, the latest first; the oldest go past a few dozen.
  void note(const std::string& key) {
    const std::lock_guard lock(mutex_);
    std::erase(keys_, key);
    keys_.insert(keys_.begin(), key);
    if (keys_.size() > 32) keys_.pop_back();
  }

  static LongNames& shared() {
    static LongNames names;
    return names;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> keys_;
};

std::string name_key(const Repository& repo, const std::string& name) { return repo.path.string() + '\0' + name; }

// The blob id at each name `git cat-file --batch-check` gives, or none (not a blob, missing,
// or git could not be asked).
runtime::Task<std::vector<std::optional<std::string>>> blob_ids(const Repository& repo,
                                                               const std::vector<std::string>& names) {
  std::vector<std::optional<std::string>> ids(names.size());
  std::string asked;
  for (const auto& name : names) asked += name + '\n';
  runner::RunOptions options;
  options.input = std::move(asked);
  std::vector<std::string> args{"cat-file", "--batch-check"};
  auto out = co_await repo.git_allowing_failure(std::move(args), std::move(options));
  if (!out || out->code != 0) co_return ids;
  std::string_view rest = out->stdout_;
  for (auto& id : ids) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    const std::size_t first = line.find(' ');
    if (first != std::string_view::npos && is_object_id(line.substr(0, first)) &&
        line.substr(first + 1).starts_with("blob ")) {
      id = std::string(line.substr(0, first));
    }
  }
  co_return ids;
}

GitError too_large(const std::string& path, std::string_view purpose) {
  return tree_files::read_failure({files::ReadFailure::Kind::too_large, {}}, path, purpose, tree_files::kTextLimit);
}

// `git show <revision>:<path>`: any object, shown as git shows it, and no more of it than
// the limit.
runtime::Task<Result<SideText>> shown_text(const Repository& repo, const std::string& revision,
                                           const std::string& path, std::string_view purpose) {
  std::vector<std::string> args{"show", "--end-of-options", revision + ":" + path};
  runner::RunOptions options;
  options.enough = [](std::string_view read) { return read.size() > tree_files::kTextLimit; };
  auto output = co_await repo.git_allowing_failure(std::move(args), std::move(options));
  if (!output) co_return std::unexpected(output.error());
  if (output->stopped) co_return std::unexpected(too_large(path, purpose));
  // The version may simply not exist (an added or deleted file, no commit yet, no index
  // entry): that side is empty, not an error.
  if (output->code != 0) co_return SideText{};
  const bool binary = text::looks_binary(output->stdout_);
  co_return SideText{std::move(output->stdout_), nullptr, binary, true};
}

// Reads the names at `wanted` into `blobs`: one run reads every name, and a run ended at an
// object past the limit leaves the names after it to the next.
runtime::Task<Result<void>> read_batched(const Repository& repo, const std::vector<std::string>& names,
                                         std::vector<std::size_t> wanted, std::size_t limit,
                                         std::vector<Blob>& blobs) {
  auto& kept = BlobTexts::shared();
  auto& long_names = LongNames::shared();
  std::size_t next = 0;
  while (next < wanted.size()) {
    std::string asked;
    for (std::size_t k = next; k < wanted.size(); ++k) asked += names[wanted[k]] + '\n';
    BatchReader reader(limit);
    runner::RunOptions options;
    options.input = std::move(asked);
    options.enough = [&reader](std::string_view out) { return reader.take(out); };
    std::vector<std::string> args{"cat-file", "--batch"};
    auto out = co_await repo.git_allowing_failure(std::move(args), std::move(options));
    if (!out) co_return std::unexpected(out.error());
    // A store git cannot read leaves every name to git show, which reads it as no version.
    if (!out->stopped && out->code != 0) break;
    reader.take(out->stdout_);
    const auto& records = reader.records();
    for (std::size_t r = 0; r < records.size() && next + r < wanted.size(); ++r) {
      Blob& blob = blobs[wanted[next + r]];
      blob.kind = records[r].kind;
      if (blob.kind != Blob::Kind::text) continue;
      const std::string id = out->stdout_.substr(records[r].id_at, records[r].id_size);
      if (records[r].size >= LongNames::kLong) long_names.note(name_key(repo, names[wanted[next + r]]));
      blob.text = kept.find(id);
      if (blob.text) continue;
      blob.text = stored_text_of(id, out->stdout_.substr(records[r].offset, records[r].size));
      kept.keep(blob.text);
    }
    // Every name answered, or an answer of no known form: the names from there on go to git show.
    if (!out->stopped || reader.lost()) break;
    next += records.size();
  }
  co_return Result<void>();
}

}  // namespace

runtime::Task<Result<std::vector<Blob>>> read_blobs(const Repository& repo, std::vector<std::string> names,
                                                    std::size_t limit) {
  std::vector<Blob> blobs(names.size());
  std::vector<std::size_t> batched;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // the batch input is a name per line, and git drops a carriage return before the feed
    if (names[i].find_first_of("\r\n") == std::string::npos) batched.push_back(i);
  }
  auto& kept = BlobTexts::shared();
  auto& long_names = LongNames::shared();
  std::vector<std::size_t> checked;
  if (!long_names.empty()) {
    for (const std::size_t i : batched) {
      if (long_names.has(name_key(repo, names[i]))) checked.push_back(i);
    }
  }
  if (!checked.empty()) {
    std::vector<std::string> asked;
    for (const std::size_t i : checked) asked.push_back(names[i]);
    const auto ids = co_await blob_ids(repo, asked);
    for (std::size_t k = 0; k < checked.size(); ++k) {
      auto text = ids[k] ? kept.find(*ids[k]) : nullptr;
      if (!text || text->bytes.size() > limit) continue;
      blobs[checked[k]] = Blob{Blob::Kind::text, std::move(text)};
      std::erase(batched, checked[k]);
    }
  }
  // A few names are read by a child each, side by side: one run inflated the versions of a
  // long file one after another. Many names stay one run, not a child each.
  constexpr std::size_t kReadApart = 4;
  if (batched.size() > 1 && batched.size() <= kReadApart) {
    std::vector<std::optional<Result<void>>> read(batched.size());
    std::vector<runtime::Task<void>> reads;
    for (std::size_t k = 0; k < batched.size(); ++k) {
      reads.push_back(runtime::into(read_batched(repo, names, {batched[k]}, limit, blobs), read[k]));
    }
    co_await runtime::run_all(std::move(reads));
    for (auto& each : read) {
      if (!*each) co_return std::unexpected(each->error());
    }
  } else if (!batched.empty()) {
    auto read = co_await read_batched(repo, names, std::move(batched), limit, blobs);
    if (!read) co_return std::unexpected(read.error());
  }
  co_return blobs;
}

runtime::Task<Result<std::vector<SideText>>> revision_texts(const Repository& repo,
                                                            std::vector<std::pair<std::string, std::string>> versions,
                                                            std::string_view purpose) {
  std::vector<std::string> names;
  for (const auto& [revision, path] : versions) names.push_back(revision + ":" + path);
  auto blobs = co_await read_blobs(repo, std::move(names));
  if (!blobs) co_return std::unexpected(blobs.error());
  std::vector<SideText> sides(versions.size());
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const Blob& blob = (*blobs)[i];
    if (blob.kind == Blob::Kind::missing) continue;
    if (blob.kind == Blob::Kind::too_large) co_return std::unexpected(too_large(versions[i].second, purpose));
    if (blob.kind == Blob::Kind::text) {
      sides[i] = SideText{{}, blob.text, text::looks_binary(blob.text->bytes), true};
      continue;
    }
    auto shown = co_await shown_text(repo, versions[i].first, versions[i].second, purpose);
    if (!shown) co_return std::unexpected(shown.error());
    sides[i] = std::move(*shown);
  }
  co_return sides;
}

runtime::Task<Result<SideText>> revision_text(const Repository& repo, const std::string& revision,
                                              const std::string& path) {
  std::vector<std::pair<std::string, std::string>> versions{{revision, path}};
  auto sides = co_await revision_texts(repo, std::move(versions));
  if (!sides) co_return std::unexpected(sides.error());
  co_return std::move(sides->front());
}

// The bytes git would record for the working-tree file, or nothing when there are none
// to read inside the root; an error only for a file too large to show.
Result<std::optional<std::string>> working_bytes(const fs::path& root, const std::string& path) {
  using None = std::optional<std::string>;
  std::error_code error;
  fs::path at = root;
  const fs::path relative(path);
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (part->empty() || *part == ".") continue;
    at /= *part;
    const auto status = fs::symlink_status(at, error);
    if (error) return None{};
    if (!fs::is_symlink(status)) continue;
    // git never looks through a linked folder, and a link's content is its target text.
    if (std::next(part) != relative.end()) return None{};
    auto target = fs::read_symlink(at, error);
    if (error) return None{};
    return None{target.string()};
  }
  // Anything but a plain file (a folder, a pipe that would block the read) has no text;
  // the check is made on the opened file, so a name swapped meanwhile changes nothing.
  auto bytes = files::read_regular_file(at, tree_files::kTextLimit, false);
  if (bytes) return None{std::move(*bytes)};
  if (bytes.error().kind == files::ReadFailure::Kind::too_large) {
    return std::unexpected(tree_files::read_failure(bytes.error(), path, "show its diff", tree_files::kTextLimit));
  }
  return None{};
}

runtime::Task<Result<SideText>> working_text(const Repository& repo, const std::string& path, bool test_binary) {
  SideText side;
  auto bytes = working_bytes(repo.path, path);
  if (!bytes) co_return std::unexpected(bytes.error());
  if (!*bytes) co_return side;
  side.present = true;
  if (test_binary) side.is_binary = text::looks_binary(**bytes);
  // Without the test the other side is binary already, and these lines are never shown.
  if (side.is_binary || !test_binary) {
    side.text = std::move(**bytes);
    co_return side;
  }
  // Without a CRLF the stored form is the bytes themselves: no copy of a long file is made.
  if ((**bytes).find("\r\n") == std::string::npos) {
    side.text = std::move(**bytes);
    co_return side;
  }
  // A git that cannot be asked leaves the file's own bytes: still a diff, if a noisy one.
  auto stored = co_await stored_form(repo, path, **bytes);
  side.text = stored ? std::move(stored->bytes) : std::move(**bytes);
  co_return side;
}

}  // namespace git::diff
