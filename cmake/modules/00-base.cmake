# The runtime, text helpers, the process layer, the git runner and the Repository facade.
velmor_component(base
  SOURCES
    src/runtime.cpp
    src/text.cpp
    src/git/process.cpp
    src/git/runner.cpp
    src/git/repository.cpp
  DEPS Boost::headers Threads::Threads)
target_compile_definitions(velmor_base PUBLIC BOOST_ASIO_NO_DEPRECATED)

velmor_test(runtime LABEL runtime SOURCES tests/runtime_test.cpp tests/text_test.cpp DEPS velmor_base)
velmor_test(runner LABEL runner SOURCES tests/git/runner_test.cpp DEPS velmor_base)
velmor_test(repository LABEL repository SOURCES tests/git/repository_test.cpp DEPS velmor_base)
velmor_bench(runner SOURCES bench/runner_bench.cpp DEPS velmor_base)
