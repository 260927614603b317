#include "changes/unstage_plan.hpp"

#include <algorithm>
#include <vector>

namespace git::staging {
namespace {

// The id git gives an empty file: an entry added with `git add -N` holds it, and such an
// entry is written again even when HEAD holds the same id, as git restore does.
constexpr std::string_view empty_blob_sha1 = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";
constexpr std::string_view empty_blob_sha256 = "473a0f4c3be8a93681a267e3b1e9a7dcda1185436fe141f7749120a303721813";

template <class Each>
void each_record(std::string_view text, Each each) {
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    if (end != 0) each(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// What the listings say of one of the paths.
struct Wanted {
  std::string_view index_mode;
  std::string_view index_id;
  bool in_index = false;  // holds a stage-0 entry
  bool in_head = false;
};

// The paths, sorted, and what is known of each: sorted arrays rather than a hash table of
// tens of thousands of entries, whose nodes cost more than finding the paths does.
class Wants {
 public:
  explicit Wants(const std::vector<std::string>& paths) : names_(paths.begin(), paths.end()) {
    std::sort(names_.begin(), names_.end());
    names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
    wants_.resize(names_.size());
  }

  Wanted* find(std::string_view path) {
    const auto at = std::lower_bound(names_.begin(), names_.end(), path);
    return at == names_.end() || *at != path ? nullptr : &wants_[at - names_.begin()];
  }

  // Whether a folder above `path` ("a/b/c" has "a/b" and "a") is one of the paths.
  bool holds_folder_of(std::string_view path) const {
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
      if (std::binary_search(names_.begin(), names_.end(), path.substr(0, slash))) return true;
    }
    return false;
  }

  std::size_t size() const { return names_.size(); }
  std::string_view name(std::size_t i) const { return names_[i]; }
  const Wanted& at(std::size_t i) const { return wants_[i]; }

 private:
  std::vector<std::string_view> names_;
  std::vector<Wanted> wants_;
};

// A record "<meta>\t<path>" split at its tab; false without one.
bool split_record(std::string_view record, std::string_view& meta, std::string_view& path) {
  const std::size_t tab = record.find('\t');
  if (tab == std::string_view::npos) return false;
  meta = record.substr(0, tab);
  path = record.substr(tab + 1);
  return true;
}

}  // namespace

UnstagePlan plan_unstage(const std::vector<std::string>& paths, std::string_view index, std::string_view head,
                         bool committed, const std::function<bool(std::string_view)>& is_folder) {
  const UnstagePlan by_git{true, {}};
  for (const auto& path : paths) {
    // A folder means everything inside it: git's pathspecs.
    if (path.empty() || path.back() == '/') return by_git;
  }
  Wants wants(paths);
  // In either listing a path with entries inside it is a folder too; a conflict is git's.
  bool by_pathspec = false;
  each_record(index, [&](std::string_view record) {
    std::string_view meta;
    std::string_view path;
    if (by_pathspec || !split_record(record, meta, path)) return;
    if (wants.holds_folder_of(path)) by_pathspec = true;
    Wanted* want = wants.find(path);
    if (!want) return;
    // "<mode> <id> <stage>"
    const std::size_t first = meta.find(' ');
    const std::size_t last = meta.rfind(' ');
    if (first == std::string_view::npos || last == first) return;
    if (meta.substr(last + 1) != "0") {
      by_pathspec = true;
      return;
    }
    want->in_index = true;
    want->index_mode = meta.substr(0, first);
    want->index_id = meta.substr(first + 1, last - first - 1);
  });
  if (by_pathspec) return by_git;

  std::vector<std::string_view> restored;  // ls-tree's records, which --index-info reads as they are
  each_record(head, [&](std::string_view record) {
    std::string_view meta;
    std::string_view path;
    if (by_pathspec || !split_record(record, meta, path)) return;
    if (wants.holds_folder_of(path)) by_pathspec = true;
    Wanted* want = wants.find(path);
    if (!want || want->in_head) return;
    want->in_head = true;
    // "<mode> <type> <id>"
    const auto mode = meta.substr(0, meta.find(' '));
    const auto id = meta.substr(meta.rfind(' ') + 1);
    const bool same = want->in_index && want->index_mode == mode && want->index_id == id && id != empty_blob_sha1 &&
                      id != empty_blob_sha256;
    // an entry that already is HEAD's keeps what git knows of the file, as git restore does
    if (!same) restored.push_back(record);
  });
  if (by_pathspec) return by_git;

  std::size_t length = 0;
  for (std::size_t i = 0; i < wants.size(); ++i) {
    const Wanted& want = wants.at(i);
    if (want.in_head) continue;
    if (want.in_index) {
      length += want.index_id.size() + wants.name(i).size() + 4;
      continue;
    }
    // Named nowhere: before the first commit git rm answers for it; after, a folder on disk is
    // git restore's to take, and anything else has nothing to put back.
    if (!committed || is_folder(wants.name(i))) return by_git;
  }
  for (const auto record : restored) length += record.size() + 1;
  UnstagePlan plan;
  plan.entries.reserve(length);
  for (std::size_t i = wants.size(); i-- > 0;) {
    const Wanted& want = wants.at(i);
    if (want.in_head || !want.in_index) continue;
    plan.entries += "0 ";
    plan.entries.append(want.index_id.size(), '0');
    plan.entries += '\t';
    plan.entries += wants.name(i);
    plan.entries += '\0';
  }
  for (const auto record : restored) {
    plan.entries += record;
    plan.entries += '\0';
  }
  return plan;
}

}  // namespace git::staging
