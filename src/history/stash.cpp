// The stash list's readers and the records' JSON form: pure text work.
#include "history/stash.hpp"

#include <nlohmann/json.hpp>

#include "history/fields.hpp"

namespace git::stash {

void to_json(nlohmann::ordered_json& out, const Stash& stash) {
  out = nlohmann::ordered_json::object();
  out["index"] = stash.index;
  out["message"] = stash.message;
  out["branch"] = stash.branch;
  out["date"] = stash.date;
}

void to_json(nlohmann::ordered_json& out, const StashContents& contents) {
  out = nlohmann::ordered_json::object();
  out["base"] = contents.base;
  out["head"] = contents.head;
  out["files"] = contents.files;
  out["untracked"] = contents.untracked;
}

std::string selector(std::uint32_t index) { return "stash@{" + std::to_string(index) + "}"; }

// `parse_stash_list` reads these fields by position, so a change in their order or number has to
// be made there too.
std::string stash_list_format() { return "--pretty=format:%gd\x1f%aI\x1f%gs"; }

std::vector<Stash> parse_stash_list(const std::vector<std::string>& lines) {
  std::vector<Stash> out;
  // The index is the line's place in the list, not the number in the first field. A skipped line
  // still counts, so later entries keep the index that `selector` needs; the lines must therefore
  // be the whole list from its top.
  for (std::size_t number = 0; number < lines.size(); ++number) {
    const auto fields = history::unit_fields(lines[number], 3);
    if (fields.size() < 3) continue;
    auto [branch, message] = split_stash_subject(fields[2]);
    out.push_back({number, std::move(message), std::move(branch), std::string(fields[1])});
  }
  return out;
}

// Reads the subjects git writes: "WIP on main: 1a2b3c4 Fix" gives {"main", "1a2b3c4 Fix"}, and "On
// main: try" gives {"main", "try"}. The first colon ends the branch, as a ref name can't hold one;
// later colons stay in the message.
std::pair<std::string, std::string> split_stash_subject(std::string_view subject) {
  std::string_view rest = subject;
  if (rest.starts_with("WIP on ")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("On ")) {
    rest.remove_prefix(3);
  }
  const std::size_t colon = rest.find(':');
  // Without a colon the whole subject is the message, with any prefix removed above still in
  // place, and the branch is empty.
  if (colon == std::string_view::npos) return {std::string(), std::string(subject)};
  return {std::string(rest.substr(0, colon)), std::string(text::trim(rest.substr(colon + 1)))};
}

// Keeps the part that names the branch, so `split_stash_subject` still finds it after a rename:
// "WIP on main: 1a2b3c4 Fix" renamed to "try" gives "WIP on main: try".
std::string renamed_message(std::string_view subject, std::string_view message) {
  const std::size_t separator = subject.find(": ");
  if (separator == std::string_view::npos) return std::string(message);
  const std::string_view preamble = subject.substr(0, separator);
  const bool names_a_branch = preamble.find(" on ") != std::string_view::npos || preamble.starts_with("On ");
  if (!names_a_branch) return std::string(message);
  return std::string(preamble) + ": " + std::string(message);
}

}  // namespace git::stash
