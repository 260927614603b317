/*
 * Looks up single fields in parsed JSON and parses whole tool outputs. The typed readers all go
 * through member, so a parent that is not an object reads the same as a missing key. Parser
 * exceptions are caught in read and become error values, which read_list wraps.
 */
#include "forge/json_fields.hpp"

#include <algorithm>

namespace forge::json {

// The pointer leads into object itself, so it must not outlive object or a change to it.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const std::string* text_at(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::string text_or_empty(const Json& object, std::string_view key) {
  const std::string* text = text_at(object, key);
  return text ? *text : std::string();
}

std::optional<std::uint64_t> count_at(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  // The reader keeps non-negative integers unsigned, so one too large for int64 still reads.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  return std::nullopt;
}

bool is_true(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

std::expected<Json, std::string> read(std::string_view output) {
  try {
    // Empty output is a parse error, not an empty list.
    return Json::parse(output);
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

git::Result<Json> read_list(std::string_view output) {
  auto value = read(output);
  if (!value) return std::unexpected(git::GitError::unexpected("expected a list: " + value.error()));
  if (!value->is_array()) {
    return std::unexpected(
        git::GitError::unexpected("expected a list: found " + std::string(value->type_name()) + " instead"));
  }
  // Moves the parsed tree out; returning the plain lvalue would copy it.
  return std::move(*value);
}

void keep_smallest(std::map<std::string, std::uint64_t>& numbers, const std::string& branch, std::uint64_t number) {
  // emplace leaves an existing entry alone and returns it as slot: with 7 held, 12 changes nothing
  // and 4 replaces it.
  auto [slot, inserted] = numbers.emplace(branch, number);
  if (!inserted) slot->second = std::min(slot->second, number);
}

}  // namespace forge::json
