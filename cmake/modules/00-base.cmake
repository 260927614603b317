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
