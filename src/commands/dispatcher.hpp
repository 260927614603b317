// The one entry of every interface request: matches the name exactly against the catalogue,
// decodes the arguments by their keys and types, runs a synchronous command at once on the
// calling thread and starts every other as a task on the runtime, and answers each request
// exactly once through its Reply. Holds no state between requests.
#pragma once

#include <string>
#include <string_view>

#include "commands/host.hpp"
#include "commands/registry.hpp"

namespace commands {

// True when the name is a command: the request has then been taken over and answered (or
// will be, by its task). False when it is not: the request is left untouched and unanswered,
// for the host to answer with not_found_text.
bool dispatch(Host& host, Request&& request);

// The host's answer to a name that is no command.
std::string not_found_text(std::string_view name);

// Checks `args` against a command's arguments: on success, an object holding exactly the
// command's keys in catalogue order (optional ones not given as null, records as objects,
// enumerations as their spelling); otherwise the invalid-argument text.
Answer decode_arguments(std::string_view command, const Json& args, bool raw_body = false);

// Whether a body has been registered for the command.
bool has_body(std::string_view name);

// The JSON form of the whole catalogue: commands with their arguments, results and
// documentation, and the argument enumerations and records.
Json describe_catalogue();

namespace testing {
// Replaces the body of a command until the guard goes away (tests only; never while a
// request for that command is running).
class BodyOverride {
 public:
  BodyOverride(std::string_view name, SyncBody body);
  BodyOverride(std::string_view name, AsyncBody body);
  BodyOverride(std::string_view name, EncodedBody body);
  ~BodyOverride();
  BodyOverride(const BodyOverride&) = delete;
  BodyOverride& operator=(const BodyOverride&) = delete;

 private:
  void install(SyncBody sync, AsyncBody async, EncodedBody encoded);

  std::string name_;
  SyncBody sync_ = nullptr;
  AsyncBody async_ = nullptr;
  EncodedBody encoded_ = nullptr;
  bool had_ = false;
};
}  // namespace testing

}  // namespace commands
