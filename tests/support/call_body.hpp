// Runs a command body the way the dispatcher would: arguments decoded first, then the body;
// an answer written as JSON text is read back as a value. Each test program that calls
// bodies defines registry() with the subsystems it tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/runtime.hpp"
#include "commands/dispatcher.hpp"
#include "commands/registry.hpp"

namespace commands_test {

// The bodies this test program serves (defined once per program).
const commands::Registry& registry();

inline commands::Registry::Body body(std::string_view name) { return registry().find(name); }

inline commands::Answer call_body(const std::string& name, const commands::Json& args) {
  auto decoded = commands::decode_arguments(name, args);
  if (!decoded) return decoded;
  auto found = body(name);
  commands::Call call{*decoded, "main", nullptr};
  if (found.encoded) {
    auto text = runtime::block_on(found.encoded(std::move(call)));
    if (!text) return std::unexpected(text.error());
    return commands::Json::parse(text->text);
  }
  EXPECT_TRUE(found.async) << name;
  if (!found.async) return std::unexpected("no asynchronous body for " + name);
  return runtime::block_on(found.async(std::move(call)));
}

// The short name the tests of command bodies use.
inline commands::Answer call(const std::string& name, const commands::Json& args) { return call_body(name, args); }

}  // namespace commands_test
