# Helpers for the CMakeLists.txt of each folder under src/ and tests/.
#
# A folder of src/ is one static library, velmor_<folder>, that names the folders it builds
# on; commands are registered explicitly (src/app), so nothing is linked whole.

# The coroutine frames of some command sources trip a false -Wmismatched-new-delete on g++ 12;
# only the libraries holding such sources turn it off (velmor_quiet_asio).
set(VELMOR_WARNINGS -Wall -Wextra -Wno-unused-parameter)

include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# velmor_library(<folder> SOURCES <files...> [DEPS <targets...>]): the folder's library; its
# DEPS must be folders scripts/layers.txt lets it use, or the configuration stops.
function(velmor_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  velmor_layer_deps_check(${PROJECT_SOURCE_DIR}/scripts/layers.txt ${name} ${L_DEPS})
  add_library(velmor_${name} STATIC ${L_SOURCES})
  target_include_directories(velmor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(velmor_${name} PRIVATE ${VELMOR_WARNINGS})
  target_compile_definitions(velmor_${name} PUBLIC BOOST_ASIO_NO_DEPRECATED)
  target_link_libraries(velmor_${name} PUBLIC ${L_DEPS})
endfunction()

# Turns off g++ 12's false -Wmismatched-new-delete on Asio's coroutine frames for one target.
function(velmor_quiet_asio target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete)
  endif()
endfunction()

# velmor_test_batches(<out> <sources...>): the sources as files that each include four of them.
# Every test source parses and instantiates the same GoogleTest, JSON and Asio headers, most of
# its compile; in batches a cold build pays for them a quarter as often (405 -> 336 s on 8
# cores). The includes are relative, so a clone in another folder still hits the compiler cache.
function(velmor_test_batches out)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/batches)
  set(batches "")
  set(text "")
  set(held 0)
  set(number 0)
  list(LENGTH ARGN count)
  set(seen 0)
  foreach(source IN LISTS ARGN)
    file(RELATIVE_PATH relative ${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    string(APPEND text "#include \"${relative}\"\n")
    math(EXPR held "${held} + 1")
    math(EXPR seen "${seen} + 1")
    if(held EQUAL 4 OR seen EQUAL count)
      set(batch ${dir}/batch_${number}.cpp)
      file(GENERATE OUTPUT ${batch} CONTENT "// generated: some of this folder's test sources, compiled as one\n${text}")
      list(APPEND batches ${batch})
      set(text "")
      set(held 0)
      math(EXPR number "${number} + 1")
    endif()
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# velmor_tests(<folder> SOURCES <files...> [DEPS <targets...>] [COST <n>]): the one test program
# of a folder of tests/, labelled with the folder's name. COST puts a folder holding kill tables
# (a minute a test) at the front of a parallel run: on a fresh clone ctest knows no timings and
# would start them last, leaving them alone at the end.
function(velmor_tests name)
  cmake_parse_arguments(T "" "COST" "SOURCES;DEPS" ${ARGN})
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  velmor_test_batches(batches ${T_SOURCES})
  add_executable(${name}_tests ${batches})
  target_compile_options(${name}_tests PRIVATE ${VELMOR_WARNINGS})
  # The version the programs are built with, for tests that see it answered.
  target_compile_definitions(${name}_tests PRIVATE VELMOR_VERSION="${PROJECT_VERSION}")
  target_link_libraries(${name}_tests PRIVATE ${T_DEPS} velmor_test_support GTest::gtest_main GTest::gmock Threads::Threads)
  # Any test may install the fake gh and glab (tests/support/fake_forge.hpp).
  add_dependencies(${name}_tests fake_forge_tool)
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${name} COST ${T_COST}
    ENVIRONMENT "VELMOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# velmor_bench(<name> SOURCES <files...> [DEPS <targets...>]): a Google Benchmark program,
# built but never run by the tests.
function(velmor_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name}_bench ${B_SOURCES})
  target_compile_options(${name}_bench PRIVATE ${VELMOR_WARNINGS})
  target_include_directories(${name}_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_bench PRIVATE ${B_DEPS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
