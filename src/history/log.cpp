#include "history/log.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace git::history {
namespace {

constexpr std::size_t kFields = 8;

bool is_hash(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

Commit commit_of(const std::vector<std::string_view>& fields) {
  Commit commit;
  commit.hash = fields[0];
  commit.short_hash = fields[1];
  commit.author_name = fields[2];
  commit.author_email = fields[3];
  commit.date = fields[4];
  for (const auto parent : text::split_white_space(fields[5])) commit.parent_hashes.emplace_back(parent);
  commit.subject = fields[6];
  commit.body = text::trim(fields[7]);
  return commit;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const Commit& commit) {
  out = nlohmann::ordered_json::object();
  out.get_ref<nlohmann::ordered_json::object_t&>().reserve(kFields);
  out["hash"] = commit.hash;
  out["shortHash"] = commit.short_hash;
  out["subject"] = commit.subject;
  out["body"] = commit.body;
  out["authorName"] = commit.author_name;
  out["authorEmail"] = commit.author_email;
  out["date"] = commit.date;
  out["parentHashes"] = commit.parent_hashes;
}

std::string log_format() {
  // Every field is closed by a NUL, a byte git never writes inside a name or a message (it
  // ends a message at one), so no text anyone can put into a commit splits a record.
  std::string format = "format:";
  for (const char* placeholder : {"%H", "%h", "%an", "%ae", "%aI", "%P", "%s", "%b"}) {
    format += placeholder;
    format += "%x00";
  }
  return format;
}

std::vector<std::string> log_arguments() {
  return {"log", "--no-show-signature", "--pretty=" + log_format()};
}

Result<std::vector<Commit>> parse_log(std::string_view text) {
  std::vector<Commit> commits;
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t end = text.find('\0'); end != std::string_view::npos; end = text.find('\0', start)) {
    std::string_view field = text.substr(start, end - start);
    start = end + 1;
    // Git writes a line feed between commits, before the next one's hash.
    if (fields.empty() && field.starts_with('\n')) field.remove_prefix(1);
    fields.push_back(field);
    if (fields.size() < kFields) continue;
    if (!is_hash(fields[0])) {
      return std::unexpected(GitError::unexpected("log record does not start with a commit hash"));
    }
    commits.push_back(commit_of(fields));
    fields.clear();
  }
  if (!fields.empty() || !text::trim(text.substr(start)).empty()) {
    return std::unexpected(GitError::unexpected("log record has " + std::to_string(fields.size() + 1) +
                                                " fields, expected 8"));
  }
  return commits;
}

}  // namespace git::history
