/*
 * Keeps one body per catalogue command and gives the bodies their argument readers and error
 * texts. The public add overloads wrap a function pointer in a Body with one slot set and pass it
 * to the private add, which checks it against the catalogue; a mistake there ends the program. The
 * readers share member for the lookup and misread for the refusal, which is an exception, so a
 * body that reads a wrong argument is left at that point.
 */
#include "commands/registry.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "base/files.hpp"
#include "commands/catalogue.hpp"

namespace commands {

namespace {

// A registration that names no command, or the wrong mode, is a programming error caught
// at start-up rather than a command that silently never answers.
[[noreturn]] void refuse(std::string_view name, const char* why) {
  std::fprintf(stderr, "velmor: cannot register a body for command `%.*s`: %s\n", static_cast<int>(name.size()),
               name.data(), why);
  std::abort();
}

// An absent key, a null value and arguments that are no object all give the same static null, so
// the optional readers need one test. The result may point into args and holds no longer than args
// does.
const Json& member(const Json& args, std::string_view key) {
  static const Json null;
  if (!args.is_object()) return null;
  auto found = args.find(key);
  return found == args.end() ? null : *found;
}

[[noreturn]] void misread(std::string_view key, const char* expected) {
  throw std::invalid_argument("argument `" + std::string(key) + "` is not " + expected);
}

}  // namespace

void Registry::add(std::string_view name, SyncBody body) { add(name, Body{body, nullptr, nullptr}, true); }

void Registry::add(std::string_view name, AsyncBody body) { add(name, Body{nullptr, body, nullptr}, false); }

void Registry::add(std::string_view name, EncodedBody body) { add(name, Body{nullptr, nullptr, body}, false); }

void Registry::add(std::string_view name, Body body, bool sync) {
  const auto* command = catalogue::find(name);
  if (command == nullptr) refuse(name, "it is not in the catalogue");
  if ((command->mode == catalogue::Mode::sync) != sync) {
    refuse(name, sync ? "the catalogue declares it asynchronous" : "the catalogue declares it synchronous");
  }
  // The key is the catalogue's own name, not the caller's view, because the map stores only a view
  // of it. try_emplace leaves an existing body alone and says so in second.
  if (!bodies_.try_emplace(command->name, body).second) refuse(name, "it already has one");
}

EncodedBody Registry::replace(std::string_view name, EncodedBody body) {
  auto found = bodies_.find(name);
  // Only a body in the encoded slot can be replaced, since the one handed back has the same type.
  if (found == bodies_.end() || found->second.encoded == nullptr) refuse(name, "it has no body answering text to replace");
  return std::exchange(found->second.encoded, body);
}

Registry::Body Registry::find(std::string_view name) const {
  auto found = bodies_.find(name);
  return found == bodies_.end() ? Body{} : found->second;
}

std::string text(const Json& args, std::string_view key) {
  const auto& value = member(args, key);
  if (!value.is_string()) misread(key, "a text");
  return value.get<std::string>();
}

std::optional<std::string> optional_text(const Json& args, std::string_view key) {
  const auto& value = member(args, key);
  if (value.is_null()) return std::nullopt;
  return text(args, key);
}

bool boolean(const Json& args, std::string_view key) {
  const auto& value = member(args, key);
  if (!value.is_boolean()) misread(key, "a boolean");
  return value.get<bool>();
}

bool carried(const Json& args, std::string_view key) {
  const auto found = args.find(key);
  // Compared with the JSON value true, so the number 1 or the text "true" does not count.
  return found != args.end() && *found == true;
}

std::optional<bool> optional_boolean(const Json& args, std::string_view key) {
  const auto& value = member(args, key);
  if (value.is_null()) return std::nullopt;
  return boolean(args, key);
}

std::uint32_t u32(const Json& args, std::string_view key) {
  const auto& value = member(args, key);
  // The integer test comes first, so that a text or a fraction does not reach get. 4294967295
  // passes; 4294967296, -1 and 1.0 are refused.
  const bool negative = value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
  if (!value.is_number_integer() || negative || value.get<std::uint64_t>() > 0xFFFFFFFFull) misread(key, "a u32");
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

std::optional<std::uint32_t> optional_u32(const Json& args, std::string_view key) {
  const auto& value = member(args, key);
  if (value.is_null()) return std::nullopt;
  return u32(args, key);
}

std::vector<std::string> texts(const Json& args, std::string_view key) {
  const auto& value = member(args, key);
  if (!value.is_array()) misread(key, "a list of texts");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) misread(key, "a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<std::string> variant_spelling(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  // {"merge": null} gives merge; an object with two keys, or with a value other than null, gives
  // nothing.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return value.begin().key();
  return std::nullopt;
}

std::string failed(const git::GitError& error) { return error.display(); }

std::string failed(std::error_code error) { return files::error_text(error); }

}  // namespace commands
