#include "forge/tool_run.hpp"

#include "base/text.hpp"

namespace forge::tool {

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

runtime::Task<git::Result<git::Output>> run(const git::runner::GitRunner& tool, std::vector<std::string> args,
                                            std::filesystem::path dir) {
  git::runner::RunOptions options;
  options.env = environment();
  return tool.run_allowing_failure(std::move(args), std::move(dir), std::move(options));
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
