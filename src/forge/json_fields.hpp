// Lenient field readers for the forge tools' JSON: a field of another type than expected
// reads as absent, never as an error, and whole-output readers answer the JSON reader's
// message as an unexpected-output error. Shared by the GitHub and GitLab parsers.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "git/runner.hpp"

namespace forge::json {

using Json = nlohmann::json;

// The member `key` when `object` is an object and the member is text; null otherwise.
const std::string* text_at(const Json& object, std::string_view key);

// The same, or an empty text.
std::string text_or_empty(const Json& object, std::string_view key);

// The member `key` when it is a non-negative integer; none for a negative, fractional or
// other value.
std::optional<std::uint64_t> count_at(const Json& object, std::string_view key);

// Whether the member `key` is the boolean true.
bool is_true(const Json& object, std::string_view key);

// The member `key`, or null.
const Json* member(const Json& object, std::string_view key);

// The whole output as one JSON value, or the reader's message.
std::expected<Json, std::string> read(std::string_view output);

// The whole output as a JSON array, or the unexpected-output error "expected a list: ...".
git::Result<Json> read_list(std::string_view output);

// Records `number` for `branch`, keeping the smaller of two numbers.
void keep_smallest(std::map<std::string, std::uint64_t>& numbers, const std::string& branch, std::uint64_t number);

}  // namespace forge::json
