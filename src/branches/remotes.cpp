/*
 * Changes remotes by running `git remote` subcommands. Each operation first passes its arguments
 * through the option guard and returns the refusal before git is started, then hands the command
 * to `run`, which reports only success or the error. The tasks hold the repository by reference,
 * so it must outlive them, while names and addresses are taken by value.
 */
#include "branches/remotes.hpp"

#include "branches/guard.hpp"

namespace git::remotes {
namespace {

using git::branches::refuse_option_like;

constexpr std::string_view remote_name = "The remote name";
constexpr std::string_view address = "The address";

// Drops what git printed on success.
runtime::Task<Result<void>> run(const Repository& repo, std::vector<std::string> args) {
  auto output = co_await repo.git(std::move(args));
  if (!output) co_return std::unexpected(std::move(output.error()));
  co_return Result<void>{};
}

}  // namespace

runtime::Task<Result<void>> add_remote(const Repository& repo, std::string name, std::string url) {
  if (auto refused = refuse_option_like(name, remote_name); !refused) co_return refused;
  if (auto refused = refuse_option_like(url, address); !refused) co_return refused;
  // After `--end-of-options` git reads the rest as plain arguments, a second barrier behind the
  // guard.
  std::vector<std::string> args{"remote", "add", "--end-of-options", std::move(name), std::move(url)};
  co_return co_await run(repo, std::move(args));
}

runtime::Task<Result<void>> remove_remote(const Repository& repo, std::string name) {
  if (auto refused = refuse_option_like(name, remote_name); !refused) co_return refused;
  std::vector<std::string> args{"remote", "remove", "--end-of-options", std::move(name)};
  co_return co_await run(repo, std::move(args));
}

runtime::Task<Result<void>> rename_remote(const Repository& repo, std::string from, std::string to) {
  if (auto refused = refuse_option_like(from, remote_name); !refused) co_return refused;
  if (auto refused = refuse_option_like(to, "The new remote name"); !refused) co_return refused;
  std::vector<std::string> args{"remote", "rename", "--end-of-options", std::move(from), std::move(to)};
  co_return co_await run(repo, std::move(args));
}

runtime::Task<Result<void>> set_remote_url(const Repository& repo, std::string name, std::string url) {
  if (auto refused = refuse_option_like(name, remote_name); !refused) co_return refused;
  if (auto refused = refuse_option_like(url, address); !refused) co_return refused;
  // Name and address are copied here because the push command below still needs them; only that
  // last use moves them.
  std::vector<std::string> fetch_address{"remote", "set-url", "--end-of-options", name, url};
  auto fetched = co_await run(repo, std::move(fetch_address));
  if (!fetched) co_return fetched;
  // `--push` has to stand before `--end-of-options`, or git would take it for the remote's name.
  std::vector<std::string> push_address{"remote", "set-url", "--push", "--end-of-options", std::move(name), std::move(url)};
  co_return co_await run(repo, std::move(push_address));
}

}  // namespace git::remotes
