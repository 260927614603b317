// How a command body plugs into the dispatcher. Each subsystem's commands.cpp adds its
// bodies to a Registry in its register_commands; the application builds one registry from
// one list, and a test builds one with just the subsystems it tests. The dispatcher has
// already checked the arguments' keys and JSON types against the catalogue before a body
// runs, so the readers below only convert.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "git/runner.hpp"
#include "base/runtime.hpp"

namespace commands {

using Json = nlohmann::ordered_json;

// A command's answer: its JSON value, or the error's display text.
using Answer = std::expected<Json, std::string>;

// An answer already written as JSON text, for a value too large to build as a tree first
// (the merge view of a long file has tens of thousands of rows): the host sends the text as
// it is. It must hold exactly one JSON value, in valid UTF-8.
struct EncodedJson {
  std::string text;
};
using EncodedAnswer = std::expected<EncodedJson, std::string>;

class Host;  // commands/host.hpp: the calling window, injected states, events

struct Call {
  Json args;           // the request's arguments, checked against the catalogue entry
  std::string window;  // label of the calling window ("main", "merge-…")
  Host* host = nullptr;
};

using SyncBody = Answer (*)(Call&);
using AsyncBody = runtime::Task<Answer> (*)(Call);
using EncodedBody = runtime::Task<EncodedAnswer> (*)(Call);  // an asynchronous body answering text

// The bodies of the commands one program serves, keyed by catalogue name. Filled once at
// start-up (or by a test), read-only while requests run; it must outlive every request.
class Registry {
 public:
  struct Body {
    SyncBody sync = nullptr;
    AsyncBody async = nullptr;
    EncodedBody encoded = nullptr;
    explicit operator bool() const { return sync != nullptr || async != nullptr || encoded != nullptr; }
  };

  // A name outside the catalogue, a body of the wrong mode, or a second body for one name is
  // a programming error: it aborts at start-up rather than leave a command that never answers.
  void add(std::string_view name, SyncBody body);
  void add(std::string_view name, AsyncBody body);
  void add(std::string_view name, EncodedBody body);

  // The body registered for `name`, or an empty one.
  Body find(std::string_view name) const;

  // Puts `body` in the place of the body answering text registered for `name` and answers
  // that one, for a layer above that wraps a command without changing it. A name without
  // such a body is a programming error, as for `add`.
  EncodedBody replace(std::string_view name, EncodedBody body);

 private:
  void add(std::string_view name, Body body, bool sync);
  std::unordered_map<std::string_view, Body> bodies_;  // keys point into the catalogue
};

// Argument readers (keys are the catalogue's camelCase keys).
std::string text(const Json& args, std::string_view key);
std::optional<std::string> optional_text(const Json& args, std::string_view key);
bool boolean(const Json& args, std::string_view key);
std::optional<bool> optional_boolean(const Json& args, std::string_view key);
std::uint32_t u32(const Json& args, std::string_view key);
std::optional<std::uint32_t> optional_u32(const Json& args, std::string_view key);
std::vector<std::string> texts(const Json& args, std::string_view key);
// A carrying option (`__columns`, `__hold`): how an answer is written for its reader, never
// what it says. Set only by true; absent or any other value leaves the documented answer.
bool carried(const Json& args, std::string_view key);

// A unit variant's spelling: the string itself, or the key of its long form
// {"merge": null}; none for any other value.
std::optional<std::string> variant_spelling(const Json& value);

// The display text of an error, unchanged: no prefix, no code.
std::string failed(const git::GitError& error);
std::string failed(std::error_code error);

// Turns a body's result into an answer: the value's JSON, or the error's text.
template <class T>
Answer answer(git::Result<T> result) {
  if (!result) return std::unexpected(failed(result.error()));
  return Json(std::move(*result));
}
inline Answer answer(git::Result<void> result) {
  if (!result) return std::unexpected(failed(result.error()));
  return Json(nullptr);
}

}  // namespace commands
