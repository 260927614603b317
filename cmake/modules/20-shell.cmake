# The desktop shell: the application context, the interface's permissions, the embedded
# interface files, the theme memory, the bridge shared by both hosts (component `shell`,
# no GTK), the GTK/WebKitGTK platform layer (library velmor_desktop, linked only into the
# desktop program) and the program `velmor` itself.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_package(spdlog REQUIRED)

# Build-time tool that turns interface/dist into a C++ table of Brotli streams.
add_executable(velmor_embed src/assets/embed_tool.cpp)
target_compile_options(velmor_embed PRIVATE ${VELMOR_WARNINGS})
target_link_libraries(velmor_embed PRIVATE PkgConfig::BROTLI)

set(VELMOR_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/assets_table.cpp)
# Runs on every build; the tool rewrites the table only when the interface changed, so
# ninja (restat) rebuilds nothing when it did not.
add_custom_target(velmor_assets_table ALL
  COMMAND velmor_embed ${PROJECT_SOURCE_DIR}/interface/dist ${VELMOR_ASSETS_CPP}
  BYPRODUCTS ${VELMOR_ASSETS_CPP}
  COMMENT "Embedding the interface"
  VERBATIM)

# The table is data only: optimising or describing it for a debugger buys nothing.
set_source_files_properties(${VELMOR_ASSETS_CPP} PROPERTIES COMPILE_OPTIONS "-O0;-g0")

velmor_component(shell
  SOURCES
    src/context/context.cpp
    src/theme.cpp
    src/permissions.cpp
    src/window_layout.cpp
    src/assets/assets.cpp
    ${VELMOR_ASSETS_CPP}
    src/bridge/bridge.cpp
    src/shell_commands.cpp
    src/serve/server.cpp
  DEPS spdlog::spdlog PkgConfig::BROTLI Boost::headers nlohmann_json::nlohmann_json Threads::Threads)
# Components link no other component: executables take them all whole (velmor_link_all).
target_compile_definitions(velmor_shell PUBLIC BOOST_ASIO_NO_DEPRECATED)
add_dependencies(velmor_shell velmor_assets_table)

# velmor-cli serve (src/cli/serve.cpp) runs the loopback host of this component.

pkg_check_modules(DESKTOP IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
if(DESKTOP_FOUND)
  add_library(velmor_desktop STATIC
    src/platform/app.cpp
    src/lib.cpp)
  target_include_directories(velmor_desktop PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(velmor_desktop PRIVATE ${VELMOR_WARNINGS})
  target_compile_definitions(velmor_desktop PUBLIC BOOST_ASIO_NO_DEPRECATED)
  target_link_libraries(velmor_desktop PUBLIC PkgConfig::DESKTOP spdlog::spdlog PkgConfig::BROTLI
    Boost::headers nlohmann_json::nlohmann_json Threads::Threads)

  add_executable(velmor src/main.cpp)
  target_compile_options(velmor PRIVATE ${VELMOR_WARNINGS})
  target_link_libraries(velmor PRIVATE velmor_desktop Threads::Threads)
  set_target_properties(velmor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  velmor_link_all(velmor)

  # The real window under a virtual display: loads the embedded main page and makes one
  # bridge round trip. Skipped (code 77) where xvfb-run is missing.
  add_test(NAME shell.desktop_smoke
    COMMAND ${PROJECT_SOURCE_DIR}/tests/shell/desktop_smoke.sh $<TARGET_FILE:velmor>)
  set_tests_properties(shell.desktop_smoke PROPERTIES LABELS "shell" SKIP_RETURN_CODE 77 TIMEOUT 120)
else()
  message(STATUS "gtk+-3.0 or webkit2gtk-4.1 not found: the desktop program is not built")
endif()

velmor_test(shell LABEL shell
  SOURCES tests/shell/shell_test.cpp
  ALL)
velmor_test(assets LABEL assets
  SOURCES tests/shell/assets_test.cpp
  DEPS velmor_shell velmor_base)
velmor_test(permissions LABEL permissions
  SOURCES tests/shell/permissions_test.cpp
  DEPS velmor_shell velmor_base)
