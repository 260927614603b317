// The reads behind the history: a page of the log of a revision.
#include "base/text.hpp"
#include "history/log.hpp"

namespace git::history {

runtime::Task<Result<std::vector<Commit>>> read_log(const Repository& repo, std::vector<std::string> args) {
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0) co_return std::vector<Commit>{};
  co_return parse_log(text::lossy(output->stdout_));
}

runtime::Task<Result<std::vector<Commit>>> log(const Repository& repo, std::optional<std::string> revision,
                                               std::uint32_t limit, std::uint32_t skip) {
  auto args = log_arguments();
  args.push_back("--max-count=" + std::to_string(limit));
  args.push_back("--skip=" + std::to_string(skip));
  // After --end-of-options a revision such as "--output=<file>" is only a revision, and
  // the closing "--" keeps one that is also a file name from being read as a path.
  args.push_back("--end-of-options");
  args.push_back(revision ? std::move(*revision) : std::string("HEAD"));
  args.push_back("--");
  co_return co_await read_log(repo, std::move(args));
}

}  // namespace git::history
