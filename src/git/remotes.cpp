#include "git/remotes.hpp"

namespace git::remotes {

runtime::Task<Result<std::vector<std::string>>> remote_names(const Repository& repo) {
  std::vector<std::string> args{"remote"};
  auto output = co_await repo.git(std::move(args));
  if (!output) co_return std::unexpected(std::move(output.error()));
  co_return output->lines();
}

runtime::Task<Result<std::optional<std::string>>> remote_url(const Repository& repo, std::string name) {
  // "--end-of-options": a name that begins with "-" is a name, never an option.
  std::vector<std::string> args{"remote", "get-url", "--end-of-options", std::move(name)};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) co_return std::nullopt;
  std::string url = output->text();
  if (url.empty()) co_return std::nullopt;
  co_return url;
}

}  // namespace git::remotes
