// A system library opened the first time one of its functions is called, not when the
// program starts: loading and relocating a library with its own dependencies (libcurl's
// TLS and Kerberos stack, GIO's) costs every start of a short-lived host, which most
// commands never repay. LATE_FUNCTION names a function of such a library by its declared
// name and type; a library or function that cannot be found throws MissingLibrary.
#pragma once

#include <stdexcept>
#include <string>

namespace late_library {

struct MissingLibrary : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The address of `function` in the library `soname`, opened once for the process.
void* function(const char* soname, const char* function);

}  // namespace late_library

// The function `name` (declared by the library's own header) from `soname`, typed as
// declared, looked up once. Usable where a call to `name` was: LATE_FUNCTION(lib, f)(args).
#define LATE_FUNCTION(soname, name)                                                               \
  ([]() {                                                                                          \
    static const auto found = reinterpret_cast<decltype(&::name)>(late_library::function(soname, #name)); \
    return found;                                                                                  \
  }())
