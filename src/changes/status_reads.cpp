// The two status reads of a repository; the readers they use are in status.cpp.
#include <string_view>

#include "git/repository.hpp"
#include "changes/status.hpp"

namespace git::status {

runtime::Task<Result<std::vector<FileStatus>>> status(const Repository& repo) {
  // --untracked-files=all lists every untracked file, never a folder in its place.
  std::vector<std::string> args{"status", "--porcelain=v2", "-z", "--untracked-files=all"};
  auto output = co_await repo.git(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  co_return parse_output(output->stdout_);
}

runtime::Task<Result<std::size_t>> count_uncommitted_changes(const Repository& repo) {
  std::vector<std::string> args{"status", "--porcelain", "--untracked-files=normal"};
  auto output = co_await repo.git(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  const std::string text = output->text();
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) ++count;
    start = end + 1;
  }
  co_return count;
}

}  // namespace git::status
