// velmor-cli: the headless host of the dispatcher, for scripts and tests. It runs a command
// exactly as the desktop application would and prints its answer; it holds no command logic.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "app/context.hpp"
#include "base/crash_trace.hpp"
#include "base/folders.hpp"
#include "app/registration.hpp"
#include "app/window_layout.hpp"
#include "base/later_work.hpp"
#include "base/runtime.hpp"
#include "bridge/messages.hpp"
#include "cli/serve.hpp"
#include "commands/catalogue.hpp"
#include "commands/description.hpp"
#include "commands/dispatcher.hpp"
#include "commands/host.hpp"
#include "commands/registry.hpp"

namespace {

constexpr int ok = 0;
constexpr int command_failed = 1;
constexpr int not_found = 2;
constexpr int usage_error = 64;

const char* const usage =
    "usage: velmor-cli call <command> [<json-arguments>]\n"
    "       velmor-cli list [--missing | --json]\n"
    "       velmor-cli describe\n"
    "       velmor-cli serve ...\n";

// Events (a setup command's output lines, for instance) go to standard error, one JSON
// line each, so that standard output holds the answer alone. The application's folders are
// the desktop program's own, so a setting written here is the one the window reads.
class CliHost final : public commands::Host {
 public:
  CliHost() {
    if (auto built = context::build()) context_ = std::move(*built);
  }

  void emit(std::string_view event, const commands::Json& payload, std::optional<std::string_view> target) override {
    commands::Json line{{"event", event}, {"payload", payload}};
    if (target) line["target"] = *target;
    std::lock_guard lock(mutex_);
    std::cerr << line.dump(-1, ' ', false, commands::Json::error_handler_t::replace) << '\n';
  }

  std::expected<std::filesystem::path, std::string> folder(commands::Folder which) const override {
    if (!context_) return std::unexpected(std::string("the application context failed during creation"));
    return folders::application(which, context_->identifier);
  }

  // The answer is printed as it is written: a long one (a rewritten file's diff, a merge
  // view of megabytes) is then never held whole, pages touched only to be copied out.
  // What the reply carries is its end.
  commands::AnswerPieces answer_pieces() override {
    return [](std::string_view piece) { std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size())); };
  }

  // No window: the room controls floating over the page at the configured position take.
  std::optional<commands::WindowChrome> chrome() const override {
    if (!context_) return std::nullopt;
    return window_layout::overlay_chrome(*context_);
  }

 private:
  std::optional<context::AppContext> context_;
  std::mutex mutex_;
};

// A call is one answer and the process ends. Memory freed on the way (git's output read
// in pieces, the merge engine's tables) is kept for the next allocation rather than handed
// back to the system: faulting fresh pages in again is most of a large answer's cost on
// some machines. One arena, so the runtime's threads reuse each other's freed memory.
// Not for `serve`, a long-running host with concurrent requests.
void keep_freed_memory() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// The process ends at once after answering: tasks still unwinding on the runtime must not
// race the static destructors.
[[noreturn]] void finish(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

int call(std::string_view name, std::string_view arguments) {
  commands::Json args;
  if (!bridge::nesting_within(arguments, bridge::kMaxRequestDepth)) {
    std::cerr << "the arguments are nested more than " << bridge::kMaxRequestDepth << " levels deep\n";
    return usage_error;
  }
  auto parsed = bridge::parse_request(arguments);
  if (!parsed) {
    std::cerr << "the arguments are not usable: " << parsed.error() << '\n';
    return usage_error;
  }
  args = std::move(*parsed);

  std::mutex mutex;
  std::optional<std::pair<bool, std::string>> answer;
  commands::Request request{
      .name = std::string(name),
      .args = std::move(args),
      .window = "main",
      .raw_body = false,
      .reply = commands::Reply([&](bool success, std::string json) {
        std::lock_guard lock(mutex);
        answer.emplace(success, std::move(json));
      }),
  };

  static CliHost host;
  app::register_states_for(host, name);
  if (!commands::dispatch(app::registry(), host, std::move(request))) {
    std::cerr << commands::not_found_text(name) << '\n';
    return not_found;
  }

  runtime::run_here_until([&] {
    std::lock_guard lock(mutex);
    return answer.has_value();
  });
  if (answer->first) {
    std::cout << answer->second << '\n';
    return ok;
  }
  // The error crosses as a JSON string; a person reading the terminal wants its text.
  auto text = commands::Json::parse(answer->second, nullptr, false);
  std::cerr << (text.is_string() ? text.get<std::string>() : answer->second) << '\n';
  return command_failed;
}

int list(std::string_view option) {
  if (option == "--json") {
    std::cout << commands::describe_catalogue(app::registry()).dump(2, ' ', false, commands::Json::error_handler_t::replace) << '\n';
    return ok;
  }
  const bool missing_only = option == "--missing";
  if (!missing_only && !option.empty()) {
    std::cerr << usage;
    return usage_error;
  }
  for (const auto& command : commands::catalogue::all()) {
    if (missing_only && app::registry().find(command.name)) continue;
    std::cout << command.position << '\t' << command.name << '\t'
              << (command.mode == commands::catalogue::Mode::sync ? "sync" : "async") << '\n';
  }
  return ok;
}

// The typed description of every command and record, which the interface's declarations are
// generated from.
int describe() {
  std::cout << commands::description::to_json(commands::description::get()).dump(2) << '\n';
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  crash_trace::install("velmor-cli");
  // Standard output carries answers and the served address; what the backend logs goes to
  // standard error.
  spdlog::set_default_logger(spdlog::stderr_color_mt("velmor"));
  const std::string_view subcommand = argc > 1 ? argv[1] : "";
  if (subcommand == "call" && (argc == 3 || argc == 4)) {
    keep_freed_memory();
    // This thread runs the call's tasks: its git runs are read as they come, and no worker
    // is started only to hand the answer over (a task that holds the thread long still gets
    // another worker from the runtime).
    runtime::set_workers(0);
    // The process ends with its answer: nothing is kept for a next call.
    later_work::none_wanted();
    finish(call(argv[2], argc == 4 ? argv[3] : "{}"));
  }
  if (subcommand == "list" && argc <= 3) finish(list(argc == 3 ? argv[2] : ""));
  if (subcommand == "describe" && argc == 2) finish(describe());
  if (subcommand == "serve") finish(serve_main(argc - 1, argv + 1));
  std::cerr << usage;
  finish(usage_error);
}
