// The repository's tag list as for-each-ref writes it, read once and then by name and object id
// alone. A tag's fields (type, peeled target, date, subject) are those of the object its ref
// names, which never changes, so what one full read learnt stands for as long as that id does
// (while no replacement is made for it); the kept fields live for the life of the process,
// across repositories.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "git/repository.hpp"
#include "git/runner.hpp"

namespace git::tags {

// A tag's ref as the listing reads it.
struct NamedId {
  std::string_view id;
  std::string_view name;  // without refs/tags/
};

class KeptTagFields {
 public:
  explicit KeptTagFields(std::size_t most) : most_(most) {}

  // Keeps the fields of every line of a full read (`tag_list_format`), by the id it names.
  void keep(std::string_view listing);
  // Writes each tag's line of a full read onto `out`, from the fields kept for its id; answers
  // the tags whose ids have none kept.
  std::vector<NamedId> write_lines(std::string& out, const std::vector<NamedId>& tags) const;
  // Whether a full read of the repository at `root` was kept: a first listing reads in full.
  bool has_read(const std::string& root) const;
  void note_read(const std::string& root);

  static KeptTagFields& shared();

 private:
  std::size_t most_;
  mutable std::mutex mutex_;
  // looked up by a view into git's output, without a copy of each id
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> fields_;  // id -> the line after its name
  std::set<std::string> roots_;
};

// for-each-ref's output of the repository's tags, in the format `parse_tag_list` reads.
runtime::Task<Result<std::string>> tag_list_output(const Repository& repo, KeptTagFields& kept);

}  // namespace git::tags
