// A stand-in for gh and glab in tests. Put it (a link or a copy) under the tool's name in a
// folder of fake tools; it answers from <its own path>.scenario and appends one JSON line per
// call to <its own path>.calls. tests/support/fake_forge.hpp writes scenarios and reads calls.
//
// Scenario (JSON):
//   {"rules": [
//      {"args": ["pr", "list", "*"], "prefix": false,
//       "answers": [{"exit": 0, "stdout": "[]", "stderr": "", "delay_ms": 0}, ...]}
//    ],
//    "otherwise": {"exit": 1, "stderr": "..."}}
// The first rule whose "args" equal the call's arguments answers ("*" matches any one
// argument; with "prefix" true the call may have more arguments after them). The n-th call a
// rule answers gets its n-th answer; the last answer repeats. A call no rule matches gets
// "otherwise", or exit 2 with a message on standard error naming the arguments.
//
// Call record (one line of JSON): {"args": [...], "cwd": "...", "rule": <index or null>,
//   "inputs": {"<file>": "<content>"} for every file named after --input or --body-file,
//   read while the call runs (callers delete them afterwards), "env": {"NAME": "value", ...}}.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using Json = nlohmann::json;

std::string read_all(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool matches(const Json& rule, const std::vector<std::string>& args) {
  if (!rule.contains("args") || !rule["args"].is_array()) return false;
  const Json& wanted = rule["args"];
  const bool prefix = rule.value("prefix", false);
  if (prefix ? args.size() < wanted.size() : args.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::string want = wanted[i].get<std::string>();
    if (want != "*" && want != args[i]) return false;
  }
  return true;
}

// How many earlier calls this rule answered, from the calls log.
std::size_t earlier_calls(const std::string& log, std::size_t rule) {
  std::ifstream in(log);
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);) {
    const Json call = Json::parse(line, nullptr, false);
    if (!call.is_discarded() && call.contains("rule") && call["rule"].is_number() && call["rule"] == rule) ++count;
  }
  return count;
}

void append_line(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  // One write with O_APPEND: concurrent calls never interleave within a line.
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  const std::string name = self.substr(self.rfind('/') + 1);
  std::vector<std::string> args(argv + 1, argv + argc);

  Json call = Json::object();
  call["args"] = args;
  char cwd[4096];
  call["cwd"] = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
  call["rule"] = nullptr;
  Json inputs = Json::object();
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string file;
    for (const std::string flag : {"--input", "--body-file"}) {
      if (args[i] == flag && i + 1 < args.size()) file = args[i + 1];
      if (args[i].starts_with(flag + "=")) file = args[i].substr(flag.size() + 1);
    }
    if (file.empty()) continue;
    bool ok = false;
    std::string content = read_all(file, ok);
    inputs[file] = ok ? Json(content) : Json(nullptr);
  }
  call["inputs"] = inputs;
  Json env = Json::object();
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  call["env"] = env;

  bool found = false;
  const Json scenario = Json::parse(read_all(self + ".scenario", found), nullptr, false);
  Json answer;
  if (!found || scenario.is_discarded()) {
    answer = {{"exit", 2}, {"stderr", "fake " + name + ": no readable scenario at " + self + ".scenario"}};
  } else {
    const Json rules = scenario.value("rules", Json::array());
    for (std::size_t i = 0; i < rules.size() && answer.is_null(); ++i) {
      if (!matches(rules[i], args)) continue;
      const Json answers = rules[i].contains("answers") ? rules[i]["answers"] : Json::array({rules[i]});
      const std::size_t n = earlier_calls(self + ".calls", i);
      answer = answers.empty() ? Json::object() : answers[std::min(n, answers.size() - 1)];
      call["rule"] = i;
    }
    if (answer.is_null()) {
      std::string line;
      for (const auto& arg : args) line += " " + arg;
      answer = scenario.value("otherwise", Json{{"exit", 2}, {"stderr", "fake " + name + ": no rule for:" + line}});
    }
  }
  append_line(self + ".calls", call.dump(-1, ' ', false, Json::error_handler_t::replace));

  if (const int delay = answer.value("delay_ms", 0); delay > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }
  const std::string out = answer.value("stdout", "");
  const std::string err = answer.value("stderr", "");
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return answer.value("exit", 0);
}
