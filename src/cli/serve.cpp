/*
 * Parses the `serve` arguments into options and hands them to the server, which reports its
 * address through a callback; a bad argument returns 2 before anything is served.
 */
#include "cli/serve.hpp"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "base/heap.hpp"
#include "loopback/server.hpp"

int serve_main(int argc, char** argv) {
  memory::share_one_arena();
  serve::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A `--port` with nothing after it fails this test and gets the usage text; given twice, the
    // later value wins.
    if (arg == "--port" && i + 1 < argc) {
      std::string_view value = argv[++i];
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.port);
      // Comparing `end` rejects trailing characters: "80x" parses as 80 but stops at the x.
      if (error != std::errc() || end != value.data() + value.size()) {
        std::cerr << "velmor-cli serve: --port needs a number from 0 to 65535\n";
        return 2;
      }
    } else {
      std::cerr << "usage: velmor-cli serve [--port N]\n";
      return 2;
    }
  }
  return serve::run(options, [](const std::string& address) {
    // `std::endl` flushes, so a script reading through a pipe gets the address at once.
    std::cout << address << std::endl;
  });
}
