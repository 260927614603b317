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
  DEPS Boost::headers Threads::Threads nlohmann_json::nlohmann_json)
target_compile_definitions(velmor_commands PRIVATE VELMOR_VERSION="${PROJECT_VERSION}")

add_executable(velmor-cli src/cli/main.cpp src/cli/serve.cpp)
target_include_directories(velmor-cli PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(velmor-cli PRIVATE ${VELMOR_WARNINGS})
target_link_libraries(velmor-cli PRIVATE Threads::Threads)
set_target_properties(velmor-cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# velmor-cli must see every command of every component, so every component is linked
# whole. Components may depend on one another (on velmor_base, velmor_commands), which
# CMake refuses to combine with $<LINK_LIBRARY:WHOLE_ARCHIVE>; plain linker options do the
# same without that conflict (the later plain copies add nothing). Runs once every module
# has declared its components.
function(velmor_commands_link_cli)
  get_property(components GLOBAL PROPERTY VELMOR_COMPONENTS)
  set(whole "LINKER:--whole-archive")
  foreach(component IN LISTS components)
    list(APPEND whole "$<TARGET_FILE:${component}>")
  endforeach()
  list(APPEND whole "LINKER:--no-whole-archive")
  target_link_options(velmor-cli PRIVATE ${whole})
  target_link_libraries(velmor-cli PRIVATE ${components})
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL velmor_commands_link_cli)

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
