#include "history/tags.hpp"

#include <algorithm>
#include <unordered_set>
#include <nlohmann/json.hpp>

#include "history/fields.hpp"

namespace git::tags {
namespace {

constexpr char kUnit = '\x1f';

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void to_json(nlohmann::ordered_json& out, const Tag& tag) {
  out = nlohmann::ordered_json::object();
  out.get_ref<nlohmann::ordered_json::object_t&>().reserve(5);
  out["name"] = tag.name;
  out["targetHash"] = tag.target_hash;
  out["message"] = tag.message;
  out["isAnnotated"] = tag.is_annotated;
  out["date"] = tag.date;
}

std::string tag_list_format() {
  // The name is the ref's with "refs/tags/" taken off, as `git tag` prints it: `refname:short`
  // would write "tags/main" for a tag that shares its name with a branch, a name no tag
  // command finds, and checking every name for such a clash took a third of git's time over
  // ten thousand tags.
  const char* fields[] = {"%(refname:lstrip=2)",      "%(objecttype)",          "%(objectname)",
                          "%(*objectname)",           "%(creatordate:iso-strict)", "%(creatordate:unix)",
                          "%(contents:subject)"};
  std::string format = "--format=";
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (i) format += kUnit;
    format += fields[i];
  }
  return format;
}

unsigned __int128 take_number(std::string_view text, std::size_t& at) {
  constexpr unsigned __int128 kMax = ~static_cast<unsigned __int128>(0);
  unsigned __int128 value = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    const unsigned digit = static_cast<unsigned>(text[at] - '0');
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

// Byte by byte is character by character here: the text is valid UTF-8, whose byte order
// is code point order, and digits and capitals are single bytes.
std::strong_ordering compare_numerically(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    if (j == b.size()) return i == a.size() ? std::strong_ordering::equal : std::strong_ordering::greater;
    if (i == a.size()) return std::strong_ordering::less;
    if (is_digit(a[i]) && is_digit(b[j])) {
      const auto left = take_number(a, i);
      const auto right = take_number(b, j);
      if (left != right) return left < right ? std::strong_ordering::less : std::strong_ordering::greater;
      continue;
    }
    const auto left = static_cast<unsigned char>(folded(a[i++]));
    const auto right = static_cast<unsigned char>(folded(b[j++]));
    if (left != right) return left <=> right;
  }
}

std::vector<TagFields> parse_tag_list(std::string_view output) {
  std::vector<TagFields> tags;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view fields[7];
    std::size_t count = 0;
    // the subject is last and keeps any separator it holds
    for (; count < 6; ++count) {
      const std::size_t unit = line.find(kUnit);
      if (unit == std::string_view::npos) break;
      fields[count] = line.substr(0, unit);
      line.remove_prefix(unit + 1);
    }
    if (count < 6 || fields[0].empty()) continue;
    fields[6] = line;
    TagFields tag;
    tag.name = fields[0];
    tag.is_annotated = fields[1] == "tag";
    tag.target_hash = fields[3].empty() ? fields[2] : fields[3];
    if (tag.is_annotated) tag.message = fields[6];
    tag.date = fields[4];
    tag.created = history::decimal<std::int64_t>(fields[5]).value_or(0);
    tags.push_back(tag);
  }
  std::stable_sort(tags.begin(), tags.end(), [](const TagFields& x, const TagFields& y) {
    if (x.created != y.created) return x.created > y.created;
    return compare_numerically(x.name, y.name) == std::strong_ordering::greater;
  });
  return tags;
}

std::vector<std::string> parse_remote_tag_names(const std::vector<std::string>& lines) {
  constexpr std::string_view kPrefix = "refs/tags/";
  std::vector<std::string> names;
  std::unordered_set<std::string_view> seen;  // views into `lines`
  for (const auto& line : lines) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string_view ref = std::string_view(line).substr(tab + 1);
    if (!ref.starts_with(kPrefix)) continue;
    const std::string_view name = ref.substr(kPrefix.size());
    if (name.empty() || name.ends_with("^{}")) continue;
    if (!seen.insert(name).second) continue;
    names.emplace_back(name);
  }
  return names;
}

}  // namespace git::tags
