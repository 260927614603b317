// The table of registered command bodies, keyed by catalogue name. Filled by static
// initialisers before main, read-only afterwards (tests may swap a body in between runs).
#pragma once

#include <string_view>

#include "commands/registry.hpp"

namespace commands::bodies {

struct Body {
  SyncBody sync = nullptr;
  AsyncBody async = nullptr;
  EncodedBody encoded = nullptr;
  explicit operator bool() const { return sync != nullptr || async != nullptr || encoded != nullptr; }
};

// The body registered for `name`, or an empty one.
Body find(std::string_view name);

// Installs (or with an empty body, removes) the body of a catalogue command.
void set(std::string_view name, Body body);

}  // namespace commands::bodies
