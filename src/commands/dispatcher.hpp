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
bool dispatch(const Registry& registry, Host& host, Request&& request);

// The host's answer to a name that is no command.
std::string not_found_text(std::string_view name);

// Checks `args` against a command's arguments: on success, an object holding exactly the
// command's keys in catalogue order (optional ones not given as null, records as objects,
// enumerations as their spelling); otherwise the invalid-argument text.
Answer decode_arguments(std::string_view command, const Json& args, bool raw_body = false);

// The JSON form of the whole catalogue: commands with their arguments, results and
// documentation (and whether `registry` serves them), and the argument enumerations and records.
Json describe_catalogue(const Registry& registry);

}  // namespace commands
