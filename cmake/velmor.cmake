# Helpers shared by the files under cmake/modules/.
#
# A component is one static library of the backend core. Commands register themselves
# from static initialisers, so executables that dispatch commands link every component
# whole (velmor_link_all); tests of one module link only the components they need.

# Asio's coroutine frames trip a false -Wmismatched-new-delete on g++ 12.
set(VELMOR_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-mismatched-new-delete)

# velmor_component(<name> SOURCES <files...> [DEPS <targets...>])
function(velmor_component name)
  cmake_parse_arguments(C "" "" "SOURCES;DEPS" ${ARGN})
  add_library(velmor_${name} STATIC ${C_SOURCES})
  target_include_directories(velmor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(velmor_${name} PRIVATE ${VELMOR_WARNINGS})
  target_link_libraries(velmor_${name} PUBLIC ${C_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELMOR_COMPONENTS velmor_${name})
endfunction()

# velmor_test(<name> LABEL <label> SOURCES <files...> [DEPS <targets...>] [ALL])
# ALL links every component whole (for tests that go through the dispatcher).
function(velmor_test name)
  cmake_parse_arguments(T "ALL" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_test ${T_SOURCES})
  target_include_directories(${name}_test PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name}_test PRIVATE ${VELMOR_WARNINGS})
  target_link_libraries(${name}_test PRIVATE ${T_DEPS} GTest::gtest_main GTest::gmock Threads::Threads)
  if(T_ALL)
    set_property(GLOBAL APPEND PROPERTY VELMOR_LINK_ALL ${name}_test)
  endif()
  if(NOT T_LABEL)
    set(T_LABEL ${name})
  endif()
  gtest_discover_tests(${name}_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL}
    ENVIRONMENT "VELMOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# velmor_bench(<name> SOURCES <files...> [DEPS <targets...>] [ALL]): a Google Benchmark
# program, built but never run by the tests.
function(velmor_bench name)
  cmake_parse_arguments(B "ALL" "" "SOURCES;DEPS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name}_bench ${B_SOURCES})
  target_include_directories(${name}_bench PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_bench PRIVATE ${B_DEPS} benchmark::benchmark Threads::Threads)
  if(B_ALL)
    set_property(GLOBAL APPEND PROPERTY VELMOR_LINK_ALL ${name}_bench)
  endif()
endfunction()

# Marks an executable that must see every command of every component.
function(velmor_link_all target)
  set_property(GLOBAL APPEND PROPERTY VELMOR_LINK_ALL ${target})
endfunction()

function(velmor_finish)
  get_property(components GLOBAL PROPERTY VELMOR_COMPONENTS)
  get_property(targets GLOBAL PROPERTY VELMOR_LINK_ALL)
  add_library(velmor_core INTERFACE)
  target_link_libraries(velmor_core INTERFACE ${components})
  # Components depend on one another, which CMake refuses to combine with
  # $<LINK_LIBRARY:WHOLE_ARCHIVE>; plain linker options do the same (the later plain copies
  # of the archives add nothing).
  set(whole "LINKER:--whole-archive")
  foreach(component IN LISTS components)
    list(APPEND whole "$<TARGET_FILE:${component}>")
  endforeach()
  list(APPEND whole "LINKER:--no-whole-archive")
  foreach(target IN LISTS targets)
    target_link_options(${target} PRIVATE ${whole})
    target_link_libraries(${target} PRIVATE ${components})
  endforeach()
endfunction()
