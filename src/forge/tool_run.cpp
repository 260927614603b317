#include "forge/tool_run.hpp"

#include <algorithm>

#include "base/guarded.hpp"
#include "base/excerpt.hpp"
#include "base/text.hpp"

namespace forge::tool {
namespace {
base::Guarded<Limits> limits_in_force;
}  // namespace

Limits limits() { return limits_in_force.get(); }

void set_limits(Limits limits) { limits_in_force.set(limits); }

const std::vector<std::pair<std::string, std::string>>& environment() {
  static const std::vector<std::pair<std::string, std::string>> variables{
      // No run may wait for a person: there is no terminal behind it.
      {"GH_PROMPT_DISABLED", "1"},
      {"GLAB_NO_PROMPT", "1"},
      // Update notices would land on standard error, which becomes error text.
      {"GH_NO_UPDATE_NOTIFIER", "1"},
      {"GLAB_NO_UPDATE_NOTIFIER", "1"},
      {"GLAB_CHECK_UPDATE", "false"},
      // Colour codes would end up inside parsed output and error texts.
      {"NO_COLOR", "1"},
      {"CLICOLOR", "0"},
  };
  return variables;
}

namespace {

std::string printed_too_much(const std::string& program, const std::vector<std::string>& args, std::size_t limit) {
  // Shown as a failed run is: the program's name, each argument quoted when it holds white space.
  std::string shown = text::path_text(std::filesystem::path(program).filename());
  for (const std::string& arg : args) {
    const std::string masked = text::excerpt(git::runner::mask_url_credentials(arg), text::kArgumentExcerptLength);
    shown += " " + (text::has_white_space(masked) ? "\"" + masked + "\"" : masked);
  }
  return shown + " printed more than " + std::to_string((limit + (1 << 20) - 1) >> 20) + " MiB";
}

runtime::Task<git::Result<git::Output>> run_within(git::runner::GitRunner tool, std::vector<std::string> args,
                                                   std::filesystem::path dir, Limits bounds) {
  git::runner::RunOptions options;
  options.env = environment();
  options.time_limit = bounds.time;
  // The output is parsed whole, so it is held whole: a tool that prints without end is
  // stopped at the limit instead.
  options.enough = [limit = bounds.output](std::string_view out) { return out.size() > limit; };
  auto output = co_await tool.run_allowing_failure(args, std::move(dir), std::move(options));
  if (output && output->stopped) co_return std::unexpected(git::GitError::message(printed_too_much(tool.program, args, bounds.output)));
  co_return output;
}

}  // namespace

runtime::Task<git::Result<git::Output>> run(const git::runner::GitRunner& tool, std::vector<std::string> args,
                                            std::filesystem::path dir,
                                            std::optional<std::chrono::milliseconds> time_limit) {
  Limits bounds = limits();
  if (time_limit) bounds.time = std::min(bounds.time, *time_limit);
  return run_within(tool, std::move(args), std::move(dir), bounds);
}

std::string failure_text(std::string_view name, const std::vector<std::string>& args, const git::Output& output) {
  std::string said(text::trim(output.stderr_));
  if (said.empty()) said = output.text();
  if (!said.empty()) return git::runner::mask_url_credentials(said);
  std::string line(name);
  for (const std::string& arg : args) line += " " + arg;
  return git::runner::mask_url_credentials(line) + " exited " + std::to_string(output.code);
}

}  // namespace forge::tool
