/*
 * Writes a JSON value to a uniquely named temporary file and hands back the object that owns it.
 */
#include "forge/github/temporary_json.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace github::client {

std::atomic<std::uint64_t> TemporaryJson::NEXT{0};

git::Result<TemporaryJson> TemporaryJson::holding(const nlohmann::ordered_json& value) {
  const std::uint64_t number = NEXT.fetch_add(1);
  const std::string stem = "velmor-review-" + std::to_string(::getpid()) + "-" + std::to_string(number) + "-";
  // Bytes that are not valid UTF-8 become the replacement character; the default handler would
  // throw instead.
  auto file = files::TemporaryFile::holding(
      stem, ".json", value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  if (!file) return std::unexpected(git::GitError::io(file.error()));
  return TemporaryJson(std::move(*file));
}

}  // namespace github::client
