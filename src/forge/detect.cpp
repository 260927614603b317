/*
 * Decides which forge serves a repository by trying evidence in a fixed order: the remembered
 * answer, the origin's host, then the installed tools. The origin is read before all of these, so
 * its host is reported even with a remembered forge. Each step returns once it settles the matter;
 * otherwise the defaults, Unknown and Unclaimed, remain.
 */
#include "forge/detect.hpp"

#include <array>

#include "forge/locate.hpp"
#include "forge/tool_run.hpp"
#include "git/remotes.hpp"
#include "git/repository.hpp"

namespace forge::detect {
namespace {

struct ToolOfForge {
  std::string_view tool;
  Forge forge;
};
// Asked in this order.
constexpr std::array<ToolOfForge, 2> tools{{{"gh", Forge::GitHub}, {"glab", Forge::GitLab}}};

}  // namespace

std::string_view wire_name(ForgeReason reason) {
  // Indexed by the enumerator's value, so the order must match ForgeReason: Remembered is 2 and
  // gives "remembered".
  static constexpr std::array<std::string_view, 4> names{"host", "toolAnswered", "remembered", "unclaimed"};
  return names[static_cast<std::size_t>(reason)];
}

runtime::Task<git::Result<Detection>> detect(std::filesystem::path root, std::optional<Forge> known) {
  const git::Repository repo(root);
  auto url = co_await git::remotes::remote_url(repo, "origin");
  if (!url) co_return std::unexpected(std::move(url.error()));
  Detection answer;
  if (*url) answer.host = remote::host_of(**url);

  // A remembered Unknown settles nothing, so detection goes on.
  if (known == Forge::GitHub || known == Forge::GitLab) {
    answer.forge = *known;
    answer.reason = ForgeReason::Remembered;
    co_return answer;
  }
  if (!*url) co_return answer;  // no origin: nothing to ask about

  if (const Forge named = remote::forge_of(**url); named != Forge::Unknown) {
    answer.forge = named;
    answer.reason = ForgeReason::Host;
    co_return answer;
  }

  // A host that names no forge: each installed tool says whether the repository is its.
  std::optional<Forge> complained;
  for (const ToolOfForge& candidate : tools) {
    const auto program = locate(candidate.tool);
    if (!program) continue;
    std::vector<std::string> args{"repo", "view"};
    auto output = co_await tool::run(git::runner::GitRunner(program->string()), std::move(args), root);
    if (!output) co_return std::unexpected(std::move(output.error()));
    if (output->code == 0) {
      answer.forge = candidate.forge;
      answer.reason = ForgeReason::ToolAnswered;
      co_return answer;
    }
    // Only the first complaint is kept, and a later tool that succeeds still wins: if gh complains
    // and glab exits with 0, the answer is GitLab without needs_authentication.
    if (!complained && remote::looks_like_an_authentication_problem(output->stderr_)) complained = candidate.forge;
  }
  if (complained) {
    answer.forge = *complained;
    answer.reason = ForgeReason::ToolAnswered;
    answer.needs_authentication = true;
  }
  co_return answer;
}

}  // namespace forge::detect
