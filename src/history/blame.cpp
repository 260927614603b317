/*
 * Turns the text of git's porcelain blame into one record per file line. A header line selects the
 * current commit and line number, the detail lines after it fill that commit's entry in a map, and
 * a content line, marked by a leading tab, combines both into a record. The map's keys and the
 * current hash are views into the input, which has to stay alive during the parse; the finished
 * records own their strings.
 */
#include "history/blame.hpp"

#include <unordered_map>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "history/fields.hpp"

namespace git::blame {
namespace {

// The length has to be exactly 40, so a detail key such as "author" is never taken for a header.
bool is_hex_hash(std::string_view word) {
  if (word.size() != 40) return false;
  for (const char c : word) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// The line's words split at single blanks: the first word and up to three further pieces,
// the last of which keeps the rest of the line.
struct Words {
  std::string_view first;
  std::string_view further[3];
  std::size_t count = 0;  // of further pieces
};

// A header "<hash> 3 7 2" gives the hash and the pieces 3, 7 and 2. In "summary a b c d" the third
// piece is "c d", since the search for blanks stops there.
Words split_words(std::string_view line) {
  Words words;
  std::size_t blank = line.find(' ');
  words.first = line.substr(0, blank);
  while (blank != std::string_view::npos && words.count < 3) {
    const std::size_t start = blank + 1;
    blank = words.count < 2 ? line.find(' ', start) : std::string_view::npos;
    words.further[words.count++] = line.substr(start, blank == std::string_view::npos ? std::string_view::npos
                                                                                      : blank - start);
  }
  return words;
}

// Also true for empty text; the parser passes only hashes that is_hex_hash accepted.
bool all_zeros(std::string_view hash) { return hash.find_first_not_of('0') == std::string_view::npos; }

}  // namespace

void to_json(nlohmann::ordered_json& out, const BlameLine& line) {
  out = nlohmann::ordered_json::object();
  // An ordered object keeps its members in a vector, so room for the eight keys saves regrowth on
  // every blamed line.
  out.get_ref<nlohmann::ordered_json::object_t&>().reserve(8);
  out["lineNumber"] = line.line_number;
  out["text"] = line.text;
  out["commitHash"] = line.commit_hash;
  out["shortHash"] = line.short_hash;
  out["authorName"] = line.author_name;
  out["timestamp"] = line.timestamp;
  out["summary"] = line.summary;
  out["isUncommitted"] = line.is_uncommitted;
}

std::vector<BlameLine> parse_blame(std::string_view text) {
  std::vector<BlameLine> lines;
  std::unordered_map<std::string_view, CommitDetails> details;  // keys point into `text`
  std::optional<std::string_view> current;
  std::size_t line_number = 0;

  std::size_t start = 0;
  // Equality admits one last, possibly empty piece after the final line feed; it matches no shape
  // and is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;

    // Tested before anything else, so file content that looks like a header or a detail line is
    // still taken as content.
    if (!line.empty() && line.front() == '\t') {
      if (!current) continue;
      const std::string_view hash = *current;
      current.reset();  // every content line needs a header of its own
      const auto found = details.find(hash);
      static const CommitDetails none;
      const CommitDetails& commit = found == details.end() ? none : found->second;
      BlameLine& out = lines.emplace_back();
      out.line_number = line_number;
      out.text = line.substr(1);
      out.commit_hash = hash;
      out.short_hash = hash.substr(0, 8);
      out.author_name = commit.author_name;
      out.timestamp = commit.author_time;
      out.summary = commit.summary;
      out.is_uncommitted = all_zeros(hash);
      continue;
    }

    const Words words = split_words(line);
    if (is_hex_hash(words.first) && words.count >= 2) {
      current = words.first;
      // The second number is the line's place in the blamed file, the first its place in the
      // commit's version: "<hash> 3 7 2" gives 7.
      line_number = history::decimal<std::size_t>(words.further[1]).value_or(0);
      // Keeps an entry that already exists, because later headers of the same commit come without
      // its details.
      details.try_emplace(words.first);
      continue;
    }
    if (!current) continue;
    CommitDetails& commit = details[*current];
    const std::string_view key = words.first;
    // Cut from the whole line rather than from the split pieces, so a summary of many words stays
    // complete. A key with nothing after it gets an empty value.
    const std::string_view value =
        key.size() < line.size() ? text::trim(line.substr(key.size() + 1)) : std::string_view();
    // Whole keys are compared, so "author-mail" does not overwrite the name, and unlisted keys are
    // ignored.
    if (key == "author") commit.author_name = value;
    else if (key == "author-time") commit.author_time = history::decimal<std::int64_t>(value).value_or(0);
    else if (key == "summary") commit.summary = value;
  }
  return lines;
}

}  // namespace git::blame
