# The command catalogue, the dispatcher and its host seam, the commands that need nothing
# but the runner, and velmor-cli, the headless host.
velmor_component(commands
  SOURCES
    src/commands/catalogue.cpp
    src/commands/registry.cpp
    src/commands/dispatcher.cpp
    src/commands/host.cpp
    src/commands/version.cpp
    src/commands/defaults.cpp
  DEPS velmor_base Boost::headers Threads::Threads nlohmann_json::nlohmann_json)
target_compile_definitions(velmor_commands PRIVATE VELMOR_VERSION="${PROJECT_VERSION}")

add_executable(velmor-cli src/cli/main.cpp src/cli/serve.cpp)
target_include_directories(velmor-cli PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(velmor-cli PRIVATE ${VELMOR_WARNINGS})
target_link_libraries(velmor-cli PRIVATE Threads::Threads)
set_target_properties(velmor-cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# velmor-cli must see every command of every component.
velmor_link_all(velmor-cli)


# The command tests link this component whole, so that its own bodies register; bodies of
# other components are absent on purpose (those commands answer "not built yet").
velmor_test(commands_catalogue LABEL catalogue
  SOURCES tests/commands/catalogue_test.cpp
  DEPS velmor_commands velmor_base)
velmor_test(commands_dispatcher LABEL dispatcher
  SOURCES tests/commands/dispatcher_test.cpp
  DEPS "$<LINK_LIBRARY:WHOLE_ARCHIVE,velmor_commands>" velmor_base)
velmor_test(commands_cli LABEL cli
  SOURCES tests/commands/cli_test.cpp)
add_dependencies(commands_cli_test velmor-cli)
target_compile_definitions(commands_cli_test PRIVATE VELMOR_CLI_PATH="$<TARGET_FILE:velmor-cli>")
