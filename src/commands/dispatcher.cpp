/*
 * Looks up commands by name, decodes their JSON arguments against the catalogue's type texts, runs
 * the matching body and turns every outcome into a reply. A request passes through the same gates
 * in either mode: decode the arguments, check the injected states, find the body, call it; the
 * first gate that fails supplies the error text. Synchronous commands run to completion on the
 * caller's stack, while asynchronous ones move the request into a spawned task. The decoders call
 * each other recursively and rebuild each value, so bodies see checked arguments in one shape. The
 * remaining functions expose decoding alone and list the catalogue as JSON.
 */
#include "commands/dispatcher.hpp"

#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "base/excerpt.hpp"
#include "commands/catalogue.hpp"
#include "commands/json.hpp"

namespace commands {

std::string encode(const Json& value) {
  try {
    // Compact output with non-ASCII text left unescaped. The replace handler writes U+FFFD for
    // bytes that are not valid UTF-8; the default handler would throw on them, and the whole value
    // would be lost to the fallback below.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

namespace {

using catalogue::Command;

// Decoding one value against a type text. Failures describe the value and what was
// expected, in the words a JSON reader would use.
std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + encode(value) + "`";
    case Json::value_t::number_float: return "floating point `" + encode(value) + "`";
    // The excerpt is wrapped in a Json value and encoded again so that quotes and control
    // characters in it come out escaped inside the message.
    case Json::value_t::string: return "string " + encode(Json(text::excerpt(value.get_ref<const std::string&>())));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "a value";
  }
}

std::string wrong_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_value(value) + ", expected " + std::string(expected);
}

// Declared ahead because records and values recurse into each other: a record decodes its fields
// through this, and this hands record types back to decode_record.
std::expected<Json, std::string> decode_value(std::string_view type, const Json& value);

// Texts reach git and the system as C strings, cut at the first NUL, while the answer would
// repeat the whole text: "feat\0-not-this" would delete feat. No text of the interface
// needs one.
std::optional<std::string> holds_nul(const std::string& text) {
  if (text.find('\0') == std::string::npos) return std::nullopt;
  return "string " + encode(Json(text::excerpt(text))) + " contains a NUL character";
}

// Accepts integers from 0 to `max` inclusive. For u32, 4294967295 passes and 4294967296 gives
// "invalid value: integer `4294967296`, expected u32".
std::expected<Json, std::string> decode_unsigned(const Json& value, std::uint64_t max, std::string_view name) {
  // Parsed JSON holds non-negative integers as unsigned, values built in code as signed.
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() >= 0) {
    // Recurses once at most: the rebuilt value is stored as unsigned, so this branch cannot match
    // again.
    return decode_unsigned(Json(value.get<std::uint64_t>()), max, name);
  }
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= max) return value;
    return std::unexpected("invalid value: " + describe_value(value) + ", expected " + std::string(name));
  }
  // Non-negative integers have all returned by now, so what arrives here is negative: the right
  // type but out of range, hence "invalid value" rather than "invalid type".
  if (value.is_number_integer()) {
    return std::unexpected("invalid value: " + describe_value(value) + ", expected " + std::string(name));
  }
  // A floating point number ends here even when it is whole: 3.0 is refused, not converted.
  return std::unexpected(wrong_type(value, name));
}

// The match is exact, including case, and the answer is the plain spelling as a JSON string, in
// whatever form variant_spelling found it.
std::expected<Json, std::string> decode_enumeration(const catalogue::Enumeration& type, const Json& value) {
  const std::optional<std::string> found = variant_spelling(value);
  if (!found) return std::unexpected(wrong_type(value, "enum " + std::string(type.name)));
  const std::string& spelled = *found;
  for (auto variant : type.variants) {
    if (variant == spelled) return Json(spelled);
  }
  std::string expected;
  for (std::size_t i = 0; i < type.variants.size(); ++i) {
    // The separator goes before each item but the first, and becomes " or " before the last:
    // variants a, b and c read "`a`, `b` or `c`", with "one of " put in front below. A single
    // variant is named without that prefix.
    if (i > 0) expected += i + 1 == type.variants.size() ? " or " : ", ";
    expected += "`" + std::string(type.variants[i]) + "`";
  }
  return std::unexpected("unknown variant `" + text::excerpt(spelled) + "`, expected " +
                         (type.variants.size() == 1 ? expected : "one of " + expected));
}

// A record arrives as an object with its camelCase keys, or positionally as an array of
// its fields in order; it leaves as an object holding exactly its fields.
std::expected<Json, std::string> decode_record(const catalogue::Record& type, const Json& value) {
  Json out = Json::object();
  if (value.is_array()) {
    // Positions are the only link between items and fields, so the length must match exactly.
    // Trailing optional fields cannot be left off; they have to be sent as null.
    if (value.size() != type.fields.size()) {
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected struct " +
                             std::string(type.name) + " with " + std::to_string(type.fields.size()) + " elements");
    }
    for (std::size_t i = 0; i < type.fields.size(); ++i) {
      const auto& field = type.fields[i];
      std::string key(field.key);
      if (field.optional && value[i].is_null()) {
        out[key] = nullptr;
        continue;
      }
      auto decoded = decode_value(field.type, value[i]);
      if (!decoded) return decoded;
      out[key] = std::move(*decoded);
    }
    return out;
  }
  if (!value.is_object()) return std::unexpected(wrong_type(value, "struct " + std::string(type.name)));
  // Walks the declared fields rather than the incoming keys, so an unknown key is dropped without
  // an error and a missing one is noticed.
  for (const auto& field : type.fields) {
    std::string key(field.key);
    auto found = value.find(key);
    // An absent key and an explicit null mean the same for an optional field, and both leave as
    // null. For a required field they fail with different texts: "missing field `x`" against
    // "invalid type: null, expected u32 for field `x`".
    if (found == value.end() || found->is_null()) {
      if (!field.optional) {
        if (found == value.end()) return std::unexpected("missing field `" + key + "`");
        return std::unexpected(wrong_type(*found, std::string(field.type)) + " for field `" + key + "`");
      }
      out[key] = nullptr;
      continue;
    }
    auto decoded = decode_value(field.type, *found);
    if (!decoded) return decoded;
    out[key] = std::move(*decoded);
  }
  return out;
}

// Peels one layer off the type text per call. The list suffix is tested first, so "map<u32>[]" is
// a list of maps, while "map<u32[]>" ends in ">" and is a map of lists. The first item that fails
// ends the whole decode with its error.
std::expected<Json, std::string> decode_value(std::string_view type, const Json& value) {
  if (type.ends_with("[]")) {
    if (!value.is_array()) return std::unexpected(wrong_type(value, "a sequence"));
    Json out = Json::array();
    for (const auto& item : value) {
      auto decoded = decode_value(type.substr(0, type.size() - 2), item);
      if (!decoded) return decoded;
      out.push_back(std::move(*decoded));
    }
    return out;
  }
  if (type.starts_with("map<") && type.ends_with(">")) {
    if (!value.is_object()) return std::unexpected(wrong_type(value, "a map"));
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) {
      // Map keys are texts from the caller as well, so they get the same NUL check as string
      // values.
      if (auto refusal = holds_nul(key)) return std::unexpected(*refusal);
      // Drops the four characters of "map<" and the closing ">": "map<u32>" has 8 characters, so 3
      // are taken from index 4, giving "u32".
      auto decoded = decode_value(type.substr(4, type.size() - 5), item);
      if (!decoded) return decoded;
      out[key] = std::move(*decoded);
    }
    return out;
  }
  if (type == "string") {
    if (!value.is_string()) return std::unexpected(wrong_type(value, "a string"));
    if (auto refusal = holds_nul(value.get_ref<const std::string&>())) return std::unexpected(*refusal);
    return value;
  }
  if (type == "boolean") {
    if (!value.is_boolean()) return std::unexpected(wrong_type(value, "a boolean"));
    return value;
  }
  if (type == "u32") return decode_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (type == "u64") return decode_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
  // Names are looked up only after the built-in forms have failed to match, enumerations before
  // records.
  if (const auto* e = catalogue::enumeration(type)) return decode_enumeration(*e, value);
  if (const auto* r = catalogue::record(type)) return decode_record(*r, value);
  return std::unexpected("the argument type " + std::string(type) + " cannot be decoded");
}

std::string invalid(std::string_view key, std::string_view command, std::string_view what) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(what);
}

// A repository root or a folder to create in is always absolute: a relative one would be
// taken from wherever the program happened to start, and folders made there.
std::optional<std::string> relative_folder(std::string_view command, std::string_view key, const Json& value) {
  // The check goes by argument key, not by type, so a command that takes a folder under another
  // key is not covered by it.
  if (key != "root" && key != "parent" && key != "folder") return std::nullopt;
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  // Nothing is expanded first: "~/work" and "./work" are both refused.
  if (text.starts_with('/')) return std::nullopt;
  // The identity commands take a blank root for "no repository": the global identity.
  const bool identity = command == "git_identity" || command == "set_git_identity";
  // Empty text counts as blank too, since the search finds no character outside the whitespace
  // set.
  if (identity && text.find_first_not_of(" \t\n\r\f\v") == std::string::npos) return std::nullopt;
  return "\"" + text::excerpt(text) + "\" is not an absolute path";
}

// Builds a fresh object from the declared arguments, stopping at the first failure. Each optional
// argument left out is present as null, so a body can read its declared keys without testing for
// them.
Answer decode(const Command& command, const Json& args, bool raw_body) {
  Json out = Json::object();
  for (const auto& argument : command.args) {
    std::string key(argument.key);
    // Sits inside the loop so that a command declaring no arguments still accepts a byte body.
    if (raw_body) {
      return std::unexpected(invalid(key, command.name, "the request carries a byte body instead of JSON arguments"));
    }
    // Stays null when `args` is not an object at all, so each required argument is then reported
    // as a missing key.
    const Json* value = nullptr;
    if (args.is_object()) {
      auto found = args.find(key);
      if (found != args.end()) value = &*found;
    }
    // Null for a required argument is not treated as missing; it goes on to decode_value, which
    // names the type it expected.
    if (value == nullptr || (argument.optional && value->is_null())) {
      if (!argument.optional) {
        return std::unexpected(invalid(key, command.name,
                                       "command " + std::string(command.name) + " missing required key " + key));
      }
      out[key] = nullptr;
      continue;
    }
    auto decoded = decode_value(argument.type, *value);
    if (!decoded) return std::unexpected(invalid(key, command.name, decoded.error()));
    // Runs on the decoded value, after the type and NUL checks have passed.
    if (auto refusal = relative_folder(command.name, key, *decoded)) return std::unexpected(invalid(key, command.name, *refusal));
    out[key] = std::move(*decoded);
  }
  // Keys from "__" on are no command's arguments: they say how the caller wants the answer
  // written (a file diff's rows as columns), and pass as they are to bodies that look.
  if (args.is_object()) {
    for (const auto& [key, value] : args.items()) {
      if (key.starts_with("__")) out[key] = value;
    }
  }
  return out;
}

// A managed state the host has not registered fails like an argument.
std::optional<std::string> missing_state(const Command& command, const Host& host) {
  for (auto injected : command.injected) {
    // These two are not looked up among the host's states: the Call carries the window and the
    // host itself.
    if (injected == "app" || injected == "window") continue;
    if (!host.has_state(injected)) return host.missing_state_text(command.name, injected);
  }
  return std::nullopt;
}

std::string not_built(const Command& command) { return std::string(command.name) + " is not built yet"; }

constexpr const char* unknown_exception = "an unknown exception";

std::string threw(const Command& command, const char* what) {
  return std::string(command.name) + " failed unexpectedly: " + what;
}

// Everything of a synchronous command happens here, before the dispatcher returns.
void run_sync(const Registry& registry, Host& host, const Command& command, Request& request) {
  auto args = decode(command, request.args, request.raw_body);
  if (!args) return request.reply.error(args.error());
  if (auto missing = missing_state(command, host)) return request.reply.error(*missing);
  auto body = registry.find(command.name);
  if (!body.sync) return request.reply.error(not_built(command));
  // Only the window is moved out of the request; its reply is still needed below for the answer.
  Call call{std::move(*args), std::move(request.window), &host};
  try {
    request.reply.send(body.sync(call));
  } catch (const std::exception& error) {
    // Caught here so that a body's exception becomes the command's error text instead of leaving
    // through dispatch.
    request.reply.error(threw(command, error.what()));
  } catch (...) {
    request.reply.error(threw(command, unknown_exception));
  }
}

// An asynchronous command's task: it owns the request from the start, decodes on a worker
// of the runtime, and answers once whatever happens inside the body.
runtime::Task<void> run_async(const Registry* registry, Host* host, const Command* command, Request request) {
  // The outcome is stored and sent after the try block, so an exception thrown while sending is
  // not mistaken for a failure of the body. The request is a by-value parameter and lives in the
  // coroutine frame; registry, host and command are plain pointers and must outlive the task.
  std::optional<Answer> answer;
  std::optional<EncodedAnswer> encoded;
  std::string failure;
  try {
    auto args = decode(*command, request.args, request.raw_body);
    if (!args) {
      answer.emplace(std::unexpected(args.error()));
    } else if (auto missing = missing_state(*command, *host)) {
      answer.emplace(std::unexpected(*missing));
    } else if (auto body = registry->find(command->name); body.encoded) {
      Call call{std::move(*args), std::move(request.window), host};
      // An encoded body takes precedence when both kinds are registered, and its result goes out
      // through send_encoded rather than send.
      encoded.emplace(co_await body.encoded(std::move(call)));
    } else if (!body.async) {
      answer.emplace(std::unexpected(not_built(*command)));
    } else {
      Call call{std::move(*args), std::move(request.window), host};
      answer.emplace(co_await body.async(std::move(call)));
    }
  } catch (const std::exception& error) {
    failure = threw(*command, error.what());
  } catch (...) {
    failure = threw(*command, unknown_exception);
  }
  // If the body threw, neither optional was filled, which leaves `failure` as the text to send.
  // One branch runs, so there is one reply.
  if (encoded) {
    request.reply.send_encoded(std::move(*encoded));
  } else if (answer) {
    request.reply.send(*answer);
  } else {
    request.reply.error(failure);
  }
}

}  // namespace

// Decodes without running anything: no state check and no body lookup. An unknown name is an error
// text here, whereas dispatch reports it by returning false.
Answer decode_arguments(std::string_view name, const Json& args, bool raw_body) {
  const auto* command = catalogue::find(name);
  if (command == nullptr) return std::unexpected(not_found_text(name));
  return decode(*command, args, raw_body);
}

// False means the name is unknown: no reply has been sent and the request has not been moved from,
// so the caller can still answer it. True means the request was taken on, not that the command
// succeeded.
bool dispatch(const Registry& registry, Host& host, Request&& request) {
  const auto* command = catalogue::find(request.name);
  if (command == nullptr) return false;
  if (command->mode == catalogue::Mode::sync) {
    run_sync(registry, host, *command, request);
    return true;
  }
  // `command` was looked up from the request's name but points at the catalogue's entry, so moving
  // the request leaves it valid.
  runtime::spawn(run_async(&registry, &host, command, std::move(request)));
  return true;
}

Json describe_catalogue(const Registry& registry) {
  Json commands = Json::array();
  for (const auto& command : catalogue::all()) {
    Json args = Json::array();
    for (const auto& argument : command.args) {
      // Each inner pair begins with a text, so nlohmann reads the braces as an object; otherwise
      // they would become an array.
      args.push_back({{"key", argument.key}, {"type", argument.type}, {"optional", argument.optional}});
    }
    Json injected = Json::array();
    for (auto value : command.injected) injected.push_back(value);
    // "built" tells whether the registry holds a body for the command, so the list also shows
    // commands that would answer "is not built yet".
    commands.push_back({{"position", command.position},
                        {"name", command.name},
                        {"mode", command.mode == catalogue::Mode::sync ? "sync" : "async"},
                        {"args", std::move(args)},
                        {"result", command.result},
                        {"error", command.fallible ? "text" : "none"},
                        {"owner", command.owner},
                        {"injected", std::move(injected)},
                        {"doc", command.doc},
                        {"built", static_cast<bool>(registry.find(command.name))}});
  }
  Json enumerations = Json::array();
  for (const auto& e : catalogue::enumerations()) {
    Json variants = Json::array();
    for (auto v : e.variants) variants.push_back(v);
    enumerations.push_back({{"name", e.name}, {"variants", std::move(variants)}});
  }
  Json records = Json::array();
  for (const auto& r : catalogue::records()) {
    Json fields = Json::array();
    for (const auto& f : r.fields) fields.push_back({{"key", f.key}, {"type", f.type}, {"optional", f.optional}});
    records.push_back({{"name", r.name}, {"fields", std::move(fields)}});
  }
  return {{"commands", std::move(commands)}, {"enumerations", std::move(enumerations)}, {"records", std::move(records)}};
}

}  // namespace commands
