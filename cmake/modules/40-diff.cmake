# The line differ (pure), the side-by-side diff built on it, and the diff commands.
velmor_component(differ
  SOURCES
    src/git/differ.cpp
  DEPS velmor_base)

# Word tokens need the Unicode letter, number and white-space properties.
find_package(ICU REQUIRED COMPONENTS uc)
velmor_component(diff
  SOURCES
    src/git/diff.cpp
    src/git/changes.cpp
    src/git/diff_commands.cpp
  DEPS velmor_differ velmor_reads velmor_commands velmor_base ICU::uc nlohmann_json::nlohmann_json)

velmor_test(differ LABEL differ SOURCES tests/git/differ_test.cpp DEPS velmor_differ)
velmor_test(diff LABEL diff SOURCES tests/git/diff_test.cpp DEPS velmor_diff)
velmor_test(diff_commands LABEL diff SOURCES tests/git/diff_commands_test.cpp DEPS velmor_diff)
velmor_bench(differ SOURCES bench/differ_bench.cpp DEPS velmor_diff)
