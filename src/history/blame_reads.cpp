// Running git blame for a file, at a revision or in the working copy.
#include "base/text.hpp"
#include "history/blame.hpp"

namespace git::blame {

runtime::Task<Result<std::vector<BlameLine>>> blame(const Repository& repo, std::string path,
                                                    std::optional<std::string> revision) {
  std::vector<std::string> args{"blame", "--porcelain"};
  if (revision) {
    // git blame refuses --end-of-options, so a revision such as "--output=<file>" would be
    // read as an option: it goes to git as the commit it names instead.
    std::vector<std::string> resolve{"rev-parse", "--verify", "--quiet", "--end-of-options", *revision + "^{commit}"};
    auto resolved = co_await repo.git_allowing_failure(std::move(resolve));
    if (!resolved) co_return std::unexpected(resolved.error());
    if (resolved->code != 0) co_return std::vector<BlameLine>{};
    args.push_back(resolved->text());
  }
  args.push_back("--");
  args.push_back(std::move(path));
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0) co_return std::vector<BlameLine>{};
  co_return parse_blame(text::lossy(output->stdout_));
}

}  // namespace git::blame
