// Fake gh and glab for tests: a temporary folder of fake tools (tests/support/
// fake_forge_tool.cpp) that is the forge tools' only install folder while it lives. A test
// says what each argument list answers and reads back every call the code made.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "forge/locate.hpp"
#include "support/fixture.hpp"
#include "support/programs.hpp"

namespace fake_forge {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// What one call answers.
struct Answer {
  int exit = 0;
  std::string out;
  std::string err;
  int delay_ms = 0;
};

inline Answer succeeds(std::string out) { return {0, std::move(out), {}, 0}; }
inline Answer fails(int exit, std::string err, std::string out = {}) { return {exit, std::move(out), std::move(err), 0}; }

// One call the code made.
struct Call {
  std::vector<std::string> args;
  std::string cwd;
  std::map<std::string, std::optional<std::string>> inputs;  // --input / --body-file contents
  std::map<std::string, std::string> env;
  std::optional<std::size_t> rule;  // which rule answered, none when none matched
};

class Tools {
 public:
  Tools() : folder_(dir_.path() / "bin"), only_here_({folder_}) { fs::create_directories(folder_); }

  const fs::path& folder() const { return folder_; }
  fs::path path(const std::string& tool) const { return folder_ / tool; }

  // Puts a fake `tool` in the folder (also done by the first rule for it).
  Tools& install(const std::string& tool) {
    if (!fs::exists(path(tool))) {
      fs::create_symlink(programs::fake_forge_tool(), path(tool));
      write(tool);
    }
    return *this;
  }

  // `args` answers `answer` every time ("*" matches any one argument; with `prefix`, more
  // arguments may follow).
  Tools& on(const std::string& tool, std::vector<std::string> args, Answer answer, bool prefix = false) {
    return on_each(tool, std::move(args), {std::move(answer)}, prefix);
  }

  // The n-th matching call answers the n-th answer; the last one repeats.
  Tools& on_each(const std::string& tool, std::vector<std::string> args, std::vector<Answer> answers,
                 bool prefix = false) {
    Json rule{{"args", args}, {"prefix", prefix}, {"answers", Json::array()}};
    for (const Answer& a : answers) rule["answers"].push_back(to_json(a));
    scenarios_[tool]["rules"].push_back(std::move(rule));
    install(tool);
    write(tool);
    return *this;
  }

  // What a call no rule matches answers.
  Tools& otherwise(const std::string& tool, Answer answer) {
    scenarios_[tool]["otherwise"] = to_json(answer);
    install(tool);
    write(tool);
    return *this;
  }

  // Every call `tool` received, in order.
  std::vector<Call> calls(const std::string& tool) const {
    std::vector<Call> out;
    std::ifstream in(path(tool).string() + ".calls");
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A tool still writing its record leaves a last line without its line feed: that call is
    // not over yet, so it is not counted.
    for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
      const Json record = Json::parse(log.substr(start, end - start));
      Call call;
      call.args = record.at("args").get<std::vector<std::string>>();
      call.cwd = record.at("cwd").get<std::string>();
      for (const auto& [file, content] : record.at("inputs").items()) {
        call.inputs[file] = content.is_null() ? std::nullopt : std::optional<std::string>(content.get<std::string>());
      }
      call.env = record.at("env").get<std::map<std::string, std::string>>();
      if (record.at("rule").is_number()) call.rule = record.at("rule").get<std::size_t>();
      out.push_back(std::move(call));
    }
    return out;
  }

  // Just the argument lists.
  std::vector<std::vector<std::string>> argument_lists(const std::string& tool) const {
    std::vector<std::vector<std::string>> out;
    for (auto& call : calls(tool)) out.push_back(std::move(call.args));
    return out;
  }

 private:
  static Json to_json(const Answer& a) {
    return {{"exit", a.exit}, {"stdout", a.out}, {"stderr", a.err}, {"delay_ms", a.delay_ms}};
  }

  void write(const std::string& tool) {
    Json& scenario = scenarios_[tool];
    if (!scenario.contains("rules")) scenario["rules"] = Json::array();
    std::ofstream(path(tool).string() + ".scenario", std::ios::trunc) << scenario.dump(2);
  }

  fixture::TempDir dir_;
  fs::path folder_;
  forge::detect::ScopedInstallFolders only_here_;
  std::map<std::string, Json> scenarios_;
};

}  // namespace fake_forge
