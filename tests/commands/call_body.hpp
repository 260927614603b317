// Runs a registered command body the way the dispatcher would: arguments decoded first,
// then the body; an answer written as JSON text is read back as a value.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "commands/bodies.hpp"
#include "commands/dispatcher.hpp"
#include "runtime.hpp"

namespace commands_test {

inline commands::Answer call_body(const std::string& name, const commands::Json& args) {
  auto decoded = commands::decode_arguments(name, args);
  if (!decoded) return decoded;
  auto body = commands::bodies::find(name);
  commands::Call call{*decoded, "main", nullptr};
  if (body.encoded) {
    auto text = runtime::block_on(body.encoded(std::move(call)));
    if (!text) return std::unexpected(text.error());
    return commands::Json::parse(text->text);
  }
  EXPECT_TRUE(body.async) << name;
  if (!body.async) return std::unexpected("no asynchronous body for " + name);
  return runtime::block_on(body.async(std::move(call)));
}

}  // namespace commands_test
