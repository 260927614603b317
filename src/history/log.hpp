// The commit log: one record per commit in a format whose fields are each closed by a NUL,
// the parser of that format, and the reads of a page of history. Records are plain values
// made per call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json_fwd.hpp>

#include "git/repository.hpp"
#include "git/runner.hpp"

namespace git::history {

// One commit from the log.
struct Commit {
  std::string hash;
  std::string short_hash;
  std::string subject;
  std::string body;  // after the subject, trimmed; empty when there is none
  std::string author_name;
  std::string author_email;
  // ISO 8601, as git wrote it. Kept as text rather than parsed into a time
  // type: the interface formats it in the viewer's locale, and a round trip
  // through a timestamp would lose the commit's own offset.
  std::string date;
  std::vector<std::string> parent_hashes;  // empty for a root commit, two or more for a merge

  bool operator==(const Commit&) const = default;
};

void to_json(nlohmann::ordered_json& out, const Commit& commit);

// The --pretty value: eight placeholders, each closed by a NUL.
std::string log_format();

// Every record of the log's output, or the first record's failure (no partial list): a
// record that does not start with a hash, or a last one with fewer than eight fields.
Result<std::vector<Commit>> parse_log(std::string_view text);

// The options every log read starts with: the format, and no signature lines, which a
// user's log.showSignature would otherwise put into the records.
std::vector<std::string> log_arguments();

// Runs a log read and parses it; a non-zero exit is an empty list.
runtime::Task<Result<std::vector<Commit>>> read_log(const Repository& repo, std::vector<std::string> args);

// `limit` commits reachable from `revision` (HEAD when none) after skipping `skip`, newest
// first. The revision may be anything git's log takes, a range included; it never reaches
// git where options are read, and one git cannot resolve answers an empty list. Pages after
// the first come from the revision's order of commits while it names the same commit, walked
// beside the first page asked past what is kept (a few such orders are kept for the life of
// the process).
runtime::Task<Result<std::vector<Commit>>> log(const Repository& repo, std::optional<std::string> revision,
                                               std::uint32_t limit, std::uint32_t skip);

}  // namespace git::history
