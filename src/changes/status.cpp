// The pure half of the status module: wire names, the two output readers and the JSON
// forms. The reads that run git are in status_reads.cpp.
#include "changes/status.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace git::status {
namespace {

// Byte length of the UTF-8 character starting with `lead` (pieces are already decoded, so
// they are valid UTF-8; a stray byte counts as one).
std::size_t character_length(unsigned char lead) {
  // The tests run from the highest range down because each checks only a lower bound: 0xE2 fails
  // the 0xF0 test, passes the 0xE0 one and gives 3. Bytes from 0x80 to 0xBF, which continue a
  // character, fall through to the last line.
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Empty text gives an empty string, which change_characters takes as a missing character. A
// character cut short at the end gives just the bytes there are, since substr stops at the end.
std::string first_character(std::string_view text) {
  if (text.empty()) return {};
  const std::size_t length = character_length(static_cast<unsigned char>(text[0]));
  return std::string(text.substr(0, length));
}

// Builds the error value only; callers still wrap it in std::unexpected to return it.
GitError unexpected(std::string message) { return GitError::unexpected(std::move(message)); }

// Reads one letter of an XY pair. '?' and '!' are not accepted here, because parse_records takes
// those kinds from the first character of the record instead.
std::optional<ChangeKind> change_kind_of(std::string_view character) {
  if (character.size() != 1) return std::nullopt;
  switch (character[0]) {
    case '.': return ChangeKind::Unmodified;
    case 'M': return ChangeKind::Modified;
    case 'A': return ChangeKind::Added;
    case 'D': return ChangeKind::Deleted;
    case 'R': return ChangeKind::Renamed;
    case 'C': return ChangeKind::Copied;
    case 'T': return ChangeKind::TypeChanged;
    case 'U': return ChangeKind::Unmerged;
    default: return std::nullopt;
  }
}

// X stands for our side and Y for theirs, so "AU" is added by us and "UD" deleted by them. A pair
// outside these seven gives nothing, which parse_records turns into a failure.
std::optional<ConflictKind> conflict_kind_of(std::string_view x, std::string_view y) {
  const std::string pair = std::string(x) + std::string(y);
  if (pair == "UU") return ConflictKind::BothModified;
  if (pair == "AA") return ConflictKind::BothAdded;
  if (pair == "DD") return ConflictKind::BothDeleted;
  if (pair == "AU") return ConflictKind::AddedByUs;
  if (pair == "UA") return ConflictKind::AddedByThem;
  if (pair == "DU") return ConflictKind::DeletedByUs;
  if (pair == "UD") return ConflictKind::DeletedByThem;
  return std::nullopt;
}

// An ordinary (`1`) or rename/copy (`2`) record, whose path is field `path_field`.
Result<FileStatus> changed_record(std::string_view record, std::size_t path_field) {
  // The original path is left unset even for a rename: it is not part of this record, and
  // parse_records fills it in afterwards.
  auto xy = change_characters(record);
  if (!xy) return std::unexpected(xy.error());
  auto path = path_from_record(record, path_field);
  if (!path) return std::unexpected(path.error());
  const auto x = change_kind_of(xy->first);
  if (!x) return std::unexpected(unexpected("unknown status character '" + xy->first + "'"));
  const auto y = change_kind_of(xy->second);
  if (!y) return std::unexpected(unexpected("unknown status character '" + xy->second + "'"));
  return FileStatus{std::move(*path), std::nullopt, *x, *y, std::nullopt};
}

}  // namespace

std::string_view wire_name(ChangeKind kind) {
  // Indexed by the enumerator's value, so the names must stay in the order ChangeKind declares
  // them, and a new enumerator needs its name at the same position.
  static constexpr std::array<std::string_view, 10> names{
      "unmodified", "modified", "added",    "deleted",   "renamed",
      "copied",     "typeChanged", "unmerged", "untracked", "ignored"};
  return names[static_cast<std::size_t>(kind)];
}

std::string_view wire_name(ConflictKind kind) {
  // Same rule as above: position i names the ConflictKind whose value is i.
  static constexpr std::array<std::string_view, 7> names{
      "bothModified", "bothAdded", "bothDeleted", "addedByUs", "addedByThem", "deletedByUs", "deletedByThem"};
  return names[static_cast<std::size_t>(kind)];
}

// Skips `n` spaces and takes all that follows, so spaces in the path survive: "? a b.txt" with n =
// 1 gives "a b.txt". Too few fields, or nothing after the last space, is a failure rather than an
// empty path.
Result<std::string> path_from_record(std::string_view record, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t field = 0; field < n; ++field) {
    const std::size_t space = record.find(' ', start);
    if (space == std::string_view::npos) {
      start = std::string_view::npos;
      break;
    }
    start = space + 1;
  }
  if (start == std::string_view::npos || start >= record.size()) {
    return std::unexpected(unexpected("status record is missing a path: '" + std::string(record) + "'"));
  }
  return std::string(record.substr(start));
}

Result<std::pair<std::string, std::string>> change_characters(std::string_view record) {
  const auto failure = [&] {
    return std::unexpected(unexpected("status record has no XY field: '" + std::string(record) + "'"));
  };
  const std::size_t first = record.find(' ');
  if (first == std::string_view::npos) return failure();
  std::string_view field = record.substr(first + 1);
  field = field.substr(0, field.find(' '));
  std::string x = first_character(field);
  if (x.empty() || x.size() >= field.size()) return failure();
  std::string y = first_character(field.substr(x.size()));
  if (x.size() + y.size() != field.size()) return failure();
  return std::pair{std::move(x), std::move(y)};
}

namespace {

// The records of NUL-separated output in order, empty ones included.
class Records {
 public:
  // Empty text has no records at all. The views handed out point into `text`, which must outlive
  // them.
  explicit Records(std::string_view text) : rest_(text), more_(!text.empty()) {}

  bool next(std::string_view& record) {
    if (!more_) return false;
    const std::size_t end = rest_.find('\0');
    record = rest_.substr(0, end);
    // A NUL at the very end closes the last record and does not open an empty one: "a\0b\0" yields
    // "a" and "b". A last record without its NUL is still yielded.
    if (end == std::string_view::npos || end + 1 == rest_.size()) {
      more_ = false;
    } else {
      rest_.remove_prefix(end + 1);
    }
    return true;
  }

 private:
  std::string_view rest_;
  bool more_;
};

Result<std::vector<FileStatus>> parse_records(std::string_view output) {
  std::vector<FileStatus> out;
  // one status a record at most: the list never moves its statuses while it grows
  out.reserve(text::count_of(output, '\0') + 1);
  Records records(output);
  std::string_view record;
  while (records.next(record)) {
    // Each `continue` in this loop, those inside the switch included, moves on to the next record.
    if (record.empty()) continue;
    switch (record[0]) {
      // Header lines carry no path and are passed over.
      case '#':
        continue;
      case '1': {
        // Eight fields come before the path: the type, XY, the submodule state, three modes and
        // two object names.
        auto status = changed_record(record, 8);
        if (!status) return std::unexpected(status.error());
        out.push_back(std::move(*status));
        continue;
      }
      case '2': {
        std::string_view original;
        // With -z the original path follows the rename as a record of its own. It has to be taken
        // here, or the loop would read it as a status record and fail on its first character.
        if (!records.next(original)) return std::unexpected(unexpected("rename record missing its original path"));
        // One field more than an ordinary record, the similarity score, puts the path at 9.
        auto status = changed_record(record, 9);
        if (!status) return std::unexpected(status.error());
        status->original_path = std::string(original);
        out.push_back(std::move(*status));
        continue;
      }
      case 'u': {
        auto xy = change_characters(record);
        if (!xy) return std::unexpected(xy.error());
        // An unmerged record lists four modes and three object names, which puts its path at 10.
        auto path = path_from_record(record, 10);
        if (!path) return std::unexpected(path.error());
        const auto conflict = conflict_kind_of(xy->first, xy->second);
        // Both sides are recorded as Unmerged below, so the conflict kind is the only place the XY
        // pair is kept; an unknown pair therefore fails the whole read.
        if (!conflict) {
          return std::unexpected(unexpected("unknown conflict state '" + xy->first + xy->second + "'"));
        }
        out.push_back({std::move(*path), std::nullopt, ChangeKind::Unmerged, ChangeKind::Unmerged, *conflict});
        continue;
      }
      case '?':
      case '!': {
        auto path = path_from_record(record, 1);
        if (!path) return std::unexpected(path.error());
        const ChangeKind kind = record[0] == '?' ? ChangeKind::Untracked : ChangeKind::Ignored;
        // These records have no XY field, so the one kind stands for both sides.
        out.push_back({std::move(*path), std::nullopt, kind, kind, std::nullopt});
        continue;
      }
      default:
        return std::unexpected(unexpected("unknown status record '" + std::string(record) + "'"));
    }
  }
  return out;
}

}  // namespace

// Puts back the NUL after every piece so that both entry points share one reader. The last NUL
// adds no record, and empty pieces are skipped where a status record is expected.
Result<std::vector<FileStatus>> parse(const std::vector<std::string>& pieces) {
  std::string joined;
  for (const auto& piece : pieces) {
    joined += piece;
    joined += '\0';
  }
  return parse_records(joined);
}

Result<std::vector<FileStatus>> parse_output(std::string_view output) {
  // Paths are shown decoded; output that is all UTF-8 (nearly always) is read where it lies.
  if (text::is_utf8(output)) return parse_records(output);
  // The converted text lives until parse_records returns, and that is long enough because each
  // status holds its own copy of its paths.
  return parse_records(text::lossy(output));
}

void to_json(nlohmann::ordered_json& out, ChangeKind kind) { out = std::string(wire_name(kind)); }

void to_json(nlohmann::ordered_json& out, ConflictKind kind) { out = std::string(wire_name(kind)); }

void to_json(nlohmann::ordered_json& out, const FileStatus& status) {
  out = nlohmann::ordered_json::object();
  out["path"] = status.path;
  // The explicit JSON value gives both branches one type, so an absent path is written as null and
  // the key stays.
  out["originalPath"] = status.original_path ? nlohmann::ordered_json(*status.original_path) : nullptr;
  out["indexChange"] = status.index_change;
  out["worktreeChange"] = status.worktree_change;
  out["conflict"] = status.conflict ? nlohmann::ordered_json(*status.conflict) : nullptr;
}

}  // namespace git::status

namespace git::history {

// Walks the pieces as groups of two (status, path) or three (status, old path, new path). "R100",
// "old", "new", "M", "x" moves `i` from 0 to 3 to 5 and gives two entries.
std::vector<status::FileStatus> parse_name_status(const std::vector<std::string>& pieces) {
  using status::ChangeKind;
  std::vector<status::FileStatus> out;
  std::size_t i = 0;
  // A status needs at least one piece after it, so a lone last piece or an empty status ends the
  // list.
  while (i + 1 < pieces.size() && !pieces[i].empty()) {
    // Only the first letter counts; the score after R or C is ignored. A letter not listed below
    // is reported as Modified.
    const char letter = pieces[i][0];
    ChangeKind kind = ChangeKind::Modified;
    switch (letter) {
      case 'A': kind = ChangeKind::Added; break;
      case 'C': kind = ChangeKind::Copied; break;
      case 'D': kind = ChangeKind::Deleted; break;
      case 'R': kind = ChangeKind::Renamed; break;
      case 'T': kind = ChangeKind::TypeChanged; break;
      default: break;
    }
    status::FileStatus entry;
    entry.index_change = kind;
    // The output compares two sides only, so the change is put on the index side and the
    // working-tree side stays unmodified.
    entry.worktree_change = ChangeKind::Unmodified;
    // The new path comes last and becomes `path`, matching what the status reader gives for a
    // rename.
    if ((letter == 'R' || letter == 'C') && i + 2 < pieces.size()) {
      entry.original_path = pieces[i + 1];
      entry.path = pieces[i + 2];
      i += 3;
    } else {
      entry.path = pieces[i + 1];
      i += 2;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace git::history
