/*
 * Answers two version commands: git's by running the program in a coroutine and passing each
 * failure on as text, the application's at once from the call's host.
 */
#include "commands/version.hpp"

#include <filesystem>
#include <system_error>

#include "commands/host.hpp"
#include "commands/registry.hpp"
#include "git/runner.hpp"

namespace commands {

runtime::Task<std::expected<std::string, std::string>> git_version() {
  std::error_code error;
  auto here = std::filesystem::current_path(error);
  // The overload with an error code does not throw; a current folder that has been deleted, for
  // example, ends here as an error answer.
  if (error) co_return std::unexpected(failed(error));
  std::vector<std::string> args{"--version"};
  auto output = co_await git::runner::GitRunner("git").run(std::move(args), here);
  if (!output) co_return std::unexpected(failed(output.error()));
  co_return output->text();
}

namespace {

runtime::Task<Answer> git_version_command(Call call) {
  auto version = co_await git_version();
  if (!version) co_return std::unexpected(version.error());
  co_return Json(*version);
}

Answer app_version_command(Call& call) {
  return Json(call.host->app_version());
}

}  // namespace

VELMOR_COMMAND(git_version, git_version_command);
VELMOR_COMMAND(app_version, app_version_command);

}  // namespace commands
