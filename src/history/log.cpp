#include "history/log.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "history/fields.hpp"

namespace git::history {
namespace {

constexpr char kUnit = '\x1f';
constexpr char kRecord = '\x1e';
constexpr std::size_t kFields = 8;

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
  std::string format = "format:";
  const char* placeholders[kFields] = {"%H", "%h", "%an", "%ae", "%aI", "%P", "%s", "%b"};
  for (std::size_t i = 0; i < kFields; ++i) {
    if (i) format += kUnit;
    format += placeholders[i];
  }
  format += kRecord;
  return format;
}

std::vector<std::string> log_arguments() {
  return {"log", "--no-show-signature", "--pretty=" + log_format()};
}

Result<Commit> parse_record(std::string_view record) {
  // Fields past the eighth are dropped: a separator inside a body cuts it there.
  const auto fields = unit_fields(record);
  if (fields.size() < kFields) {
    return std::unexpected(GitError::unexpected("log record has " + std::to_string(fields.size()) + " fields, expected 8"));
  }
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

Result<std::vector<Commit>> parse_log(std::string_view text) {
  std::vector<Commit> commits;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(kRecord, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text::trim(text.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    auto commit = parse_record(piece);
    if (!commit) return std::unexpected(std::move(commit.error()));
    commits.push_back(std::move(*commit));
  }
  return commits;
}

}  // namespace git::history
