#include "history/tag_listing.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "base/runtime.hpp"
#include "history/tags.hpp"

namespace git::tags {
namespace {

constexpr char kUnit = '\x1f';
// At most this many tags whose fields are not kept are read by name; more are read with the
// whole list, since for-each-ref matches every tag against every name it is given.
constexpr std::size_t kReadByName = 64;
// About 200 bytes a tag: a repository of a hundred thousand tags, and a few more.
constexpr std::size_t kMostKept = std::size_t{1} << 18;

struct Ids {
  std::vector<NamedId> tags;
  // A replacement (`git replace`) changes what git reads for an id without changing the id, so
  // fields read while one exists are neither kept nor taken from what was kept.
  bool replaced = false;
};

runtime::Task<Result<Output>> read_ids(const Repository& repo) {
  std::vector<std::string> args{"for-each-ref", "--format=%(objectname)%1f%(refname)", "refs/tags", "refs/replace"};
  co_return co_await repo.git(std::move(args));
}

// Lines of read_ids; a ref name holds no U+001F and no newline.
Ids parse_ids(std::string_view output) {
  constexpr std::string_view kTags = "refs/tags/";
  Ids ids;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    const std::size_t unit = line.find(kUnit);
    if (unit == std::string_view::npos || unit == 0) continue;
    const std::string_view ref = line.substr(unit + 1);
    if (!ref.starts_with(kTags)) {
      ids.replaced = true;
      continue;
    }
    if (ref.size() > kTags.size()) ids.tags.push_back({line.substr(0, unit), ref.substr(kTags.size())});
  }
  return ids;
}

runtime::Task<Result<Output>> read_fields(const Repository& repo, std::vector<std::string> refs) {
  std::vector<std::string> args{"for-each-ref", tag_list_format()};
  if (refs.empty()) args.emplace_back("refs/tags");
  for (auto& ref : refs) args.push_back(std::move(ref));
  co_return co_await repo.git(std::move(args));
}

// The full read, of every tag or of those named, whose fields are kept on the way.
runtime::Task<Result<std::string>> read_and_keep(const Repository& repo, KeptTagFields& kept,
                                                 std::vector<std::string> refs) {
  auto output = co_await read_fields(repo, std::move(refs));
  if (!output) co_return std::unexpected(output.error());
  kept.keep(output->stdout_);
  co_return std::move(output->stdout_);
}

}  // namespace

void KeptTagFields::keep(std::string_view listing) {
  const std::lock_guard lock(mutex_);
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    const std::string_view line = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    // name, type, id, ...: the id is the third field
    const std::size_t after_name = line.find(kUnit);
    const std::size_t after_type = after_name == std::string_view::npos ? after_name : line.find(kUnit, after_name + 1);
    const std::size_t after_id = after_type == std::string_view::npos ? after_type : line.find(kUnit, after_type + 1);
    if (after_id == std::string_view::npos || after_id == after_type + 1) continue;
    if (fields_.size() >= most_) fields_.clear();
    fields_.insert_or_assign(std::string(line.substr(after_type + 1, after_id - after_type - 1)),
                             std::string(line.substr(after_name + 1)));
  }
}

std::vector<NamedId> KeptTagFields::write_lines(std::string& out, const std::vector<NamedId>& tags) const {
  std::vector<NamedId> unknown;
  const std::lock_guard lock(mutex_);
  for (const auto& tag : tags) {
    const auto found = fields_.find(tag.id);
    if (found == fields_.end()) {
      unknown.push_back(tag);
      continue;
    }
    out += tag.name;
    out += kUnit;
    out += found->second;
    out += '\n';
  }
  return unknown;
}

bool KeptTagFields::has_read(const std::string& root) const {
  const std::lock_guard lock(mutex_);
  return roots_.contains(root);
}

void KeptTagFields::note_read(const std::string& root) {
  const std::lock_guard lock(mutex_);
  if (roots_.size() >= 256) roots_.clear();
  roots_.insert(root);
}

KeptTagFields& KeptTagFields::shared() {
  static KeptTagFields kept(kMostKept);
  return kept;
}

// After the first, a listing reads only each tag's id, about a seventh of the full read's time
// on ten thousand tags (for-each-ref then opens no object), and the fields of the few ids it has
// not seen, such as a tag just made.
runtime::Task<Result<std::string>> tag_list_output(const Repository& repo, KeptTagFields& kept) {
  const std::string root = repo.path.string();
  if (!kept.has_read(root)) {
    // the ids read beside the full read, to say whether its fields may be kept
    std::optional<Result<Output>> named;
    std::optional<Result<Output>> full;
    std::vector<runtime::Task<void>> reads;
    reads.push_back(runtime::into(read_ids(repo), named));
    reads.push_back(runtime::into(read_fields(repo, {}), full));
    co_await runtime::run_all(std::move(reads));
    if (!*full) co_return std::unexpected(full->error());
    if (*named && !parse_ids((*named)->stdout_).replaced) {
      kept.keep((*full)->stdout_);
      kept.note_read(root);
    }
    co_return std::move((*full)->stdout_);
  }
  auto named = co_await read_ids(repo);
  if (!named) co_return std::unexpected(named.error());
  const auto ids = parse_ids(named->stdout_);
  if (ids.replaced) {
    auto full = co_await read_fields(repo, {});
    if (!full) co_return std::unexpected(full.error());
    co_return std::move(full->stdout_);
  }
  std::string out;
  // some 70 bytes a line: one allocation for ten thousand tags
  out.reserve(ids.tags.size() * 96);
  const auto unknown = kept.write_lines(out, ids.tags);
  if (unknown.empty()) co_return out;
  if (unknown.size() > kReadByName) co_return co_await read_and_keep(repo, kept, {});
  std::vector<std::string> refs;
  for (const auto& tag : unknown) refs.push_back("refs/tags/" + std::string(tag.name));
  auto by_name = co_await read_and_keep(repo, kept, std::move(refs));
  if (!by_name) co_return std::unexpected(by_name.error());
  out.clear();
  // a tag moved between the two reads: one read of the whole list says where each one is
  if (!kept.write_lines(out, ids.tags).empty()) co_return co_await read_and_keep(repo, kept, {});
  co_return out;
}

}  // namespace git::tags
