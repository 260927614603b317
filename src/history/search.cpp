#include "history/search.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "history/fields.hpp"

namespace git::search {
namespace {

bool is_blank(std::string_view query) { return text::trim(query).empty(); }

}  // namespace

void to_json(nlohmann::ordered_json& out, const SearchHit& hit) {
  out = nlohmann::ordered_json::object();
  out.get_ref<nlohmann::ordered_json::object_t&>().reserve(3);
  out["path"] = hit.path;
  out["line"] = hit.line;
  out["text"] = hit.text;
}

std::optional<SearchHit> parse_grep_line(std::string_view line) {
  const std::size_t first = line.find('\0');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = line.find('\0', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto number = history::decimal<std::uint32_t>(line.substr(first + 1, second - first - 1));
  if (!number) return std::nullopt;
  return SearchHit{std::string(line.substr(0, first)), *number, std::string(line.substr(second + 1))};
}

std::vector<SearchHit> parse_grep(std::string_view text) {
  std::vector<SearchHit> hits;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line;
    if (end == std::string_view::npos) {
      line = text.substr(start);
      start = text.size();
    } else {
      line = text.substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      start = end + 1;
    }
    if (auto hit = parse_grep_line(line)) hits.push_back(std::move(*hit));
  }
  return hits;
}

std::size_t HitCounter::count(std::string_view output) {
  for (;;) {
    const std::size_t end = output.find('\n', scanned_);
    if (end == std::string_view::npos) return hits_;
    std::string_view line = output.substr(scanned_, end - scanned_);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Lossy decoding changes neither NULs, digits nor line feeds, so the raw bytes give
    // the same answer as the decoded text.
    if (parse_grep_line(line)) ++hits_;
    scanned_ = end + 1;
  }
}

runtime::Task<Result<std::vector<history::Commit>>> search_history(const Repository& repo, std::string query,
                                                                   bool is_regex, std::uint32_t limit) {
  if (is_blank(query)) co_return std::vector<history::Commit>{};
  auto args = history::log_arguments();
  // The query is part of the option's own argument, so it can never be read as an option.
  args.push_back((is_regex ? "-G" : "-S") + query);
  args.push_back("--max-count=" + std::to_string(limit));
  co_return co_await history::read_log(repo, std::move(args));
}

runtime::Task<Result<std::vector<SearchHit>>> search_files(const Repository& repo, std::string query, bool is_regex,
                                                           bool is_case_sensitive) {
  if (is_blank(query)) co_return std::vector<SearchHit>{};
  // --no-column: a user's grep.column would put a column number before each line's text.
  std::vector<std::string> args{"grep", "--no-color", "--no-column", "-I", "-n", "-z", is_regex ? "-E" : "-F"};
  if (!is_case_sensitive) args.push_back("-i");
  args.push_back("-e");
  args.push_back(std::move(query));

  // A query that matches most lines of a large repository would otherwise cost minutes
  // and gigabytes for hits nobody sees: the run ends once the first kMaxHits are read.
  runner::RunOptions options;
  auto counter = std::make_shared<HitCounter>();
  options.enough = [counter](std::string_view output) { return counter->count(output) >= kMaxHits; };
  auto output = co_await repo.git_allowing_failure(std::move(args), std::move(options));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0 && !output->stopped) co_return std::vector<SearchHit>{};
  auto hits = parse_grep(text::lossy(output->stdout_));
  if (hits.size() > kMaxHits) hits.resize(kMaxHits);
  co_return hits;
}

}  // namespace git::search
