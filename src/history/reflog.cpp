/*
 * Turns git's reflog lines into entries and entries into JSON. The parser takes a line's fields
 * apart, then has one helper read the date from the selector and another split git's note into
 * action and detail. An entry leaves the parser with is_lost at its default, so the marking has to
 * come afterwards.
 */
#include "history/reflog.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "history/fields.hpp"

namespace git::reflog {

void to_json(nlohmann::ordered_json& out, const ReflogEntry& entry) {
  out = nlohmann::ordered_json::object();
  out.get_ref<nlohmann::ordered_json::object_t&>().reserve(8);
  out["position"] = entry.position;
  out["hash"] = entry.hash;
  out["shortHash"] = entry.short_hash;
  out["action"] = entry.action;
  out["detail"] = entry.detail;
  out["subject"] = entry.subject;
  out["date"] = entry.date;
  out["isLost"] = entry.is_lost;
}

std::string date_in_selector(std::string_view selector) {
  const std::size_t open = selector.find('{');
  if (open == std::string_view::npos || open + 1 >= selector.size() || !selector.ends_with('}')) return {};
  const std::string_view candidate = selector.substr(open + 1, selector.size() - 1 - (open + 1));
  // Empty braces count as digits too, because all_of holds for no characters, and so give no date.
  const bool digits = std::all_of(candidate.begin(), candidate.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) return {};
  return std::string(candidate);
}

std::pair<std::string, std::string> split_reflog_subject(std::string_view subject) {
  // The first ": " decides: "commit: fix: typo" gives "commit" and "fix: typo".
  const std::size_t colon = subject.find(": ");
  if (colon == std::string_view::npos) return {std::string(subject), {}};
  return {std::string(subject.substr(0, colon)), std::string(text::trim(subject.substr(colon + 2)))};
}

std::vector<ReflogEntry> parse_reflog(const std::vector<std::string>& lines) {
  std::vector<ReflogEntry> entries;
  for (std::size_t position = 0; position < lines.size(); ++position) {
    const auto fields = history::unit_fields(lines[position], 4);
    if (fields.size() < 4) continue;
    // The fourth field holds git's note, a NUL and the commit's subject.
    const std::size_t nul = fields[3].find('\0');
    if (nul == std::string_view::npos) continue;
    ReflogEntry entry;
    entry.position = position;
    entry.hash = fields[0];
    entry.short_hash = fields[1];
    entry.date = date_in_selector(fields[2]);
    std::tie(entry.action, entry.detail) = split_reflog_subject(fields[3].substr(0, nul));
    entry.subject = fields[3].substr(nul + 1);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace git::reflog
