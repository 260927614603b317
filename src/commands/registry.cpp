#include "commands/registry.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

#include "commands/bodies.hpp"
#include "commands/catalogue.hpp"

namespace commands {

namespace bodies {

namespace {
// Constructed on first use: registrations run from static initialisers of other
// components, in an order nobody controls.
std::unordered_map<std::string_view, Body>& table() {
  static std::unordered_map<std::string_view, Body> map;
  return map;
}
}  // namespace

Body find(std::string_view name) {
  auto& map = table();
  auto found = map.find(name);
  return found == map.end() ? Body{} : found->second;
}

void set(std::string_view name, Body body) {
  const auto* command = catalogue::find(name);
  if (command == nullptr) return;
  if (body) {
    table()[command->name] = body;
  } else {
    table().erase(command->name);
  }
}

}  // namespace bodies

namespace {

// A registration that names no command, or the wrong mode, is a programming error caught
// at start-up rather than a command that silently never answers.
[[noreturn]] void refuse(std::string_view name, const char* why) {
  std::fprintf(stderr, "velmor: cannot register a body for command `%.*s`: %s\n", static_cast<int>(name.size()),
               name.data(), why);
  std::abort();
}

void add(std::string_view name, bodies::Body body, catalogue::Mode mode) {
  const auto* command = catalogue::find(name);
  if (command == nullptr) refuse(name, "it is not in the catalogue");
  if (command->mode != mode) {
    refuse(name, mode == catalogue::Mode::sync ? "the catalogue declares it asynchronous"
                                               : "the catalogue declares it synchronous");
  }
  if (bodies::find(name)) refuse(name, "it already has one");
  bodies::set(name, body);
}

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

Registration::Registration(std::string_view name, SyncBody body) {
  add(name, bodies::Body{body, nullptr, nullptr}, catalogue::Mode::sync);
}

Registration::Registration(std::string_view name, AsyncBody body) {
  add(name, bodies::Body{nullptr, body, nullptr}, catalogue::Mode::async);
}

Registration::Registration(std::string_view name, EncodedBody body) {
  add(name, bodies::Body{nullptr, nullptr, body}, catalogue::Mode::async);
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

std::optional<bool> optional_boolean(const Json& args, std::string_view key) {
  const auto& value = member(args, key);
  if (value.is_null()) return std::nullopt;
  return boolean(args, key);
}

std::uint32_t u32(const Json& args, std::string_view key) {
  const auto& value = member(args, key);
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

std::string failed(const git::GitError& error) { return error.display(); }

std::string failed(std::error_code error) { return git::runner::system_error_text(error); }

}  // namespace commands
