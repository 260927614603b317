# The three-way merge engine (pure chunking, layout and assembly) and the merge view
# commands that read a conflicted path's stages and write its resolution back.
velmor_component(merge
  SOURCES src/git/merge.cpp
  DEPS velmor_differ velmor_base)

velmor_component(merge_commands
  SOURCES src/git/merge_commands.cpp
  DEPS velmor_merge velmor_commands velmor_base)

velmor_test(merge LABEL merge SOURCES tests/git/merge_test.cpp DEPS velmor_merge)
velmor_test(merge_commands LABEL merge SOURCES tests/git/merge_commands_test.cpp DEPS velmor_merge_commands)

# Stopped operations (continue, abort, integrate, reopen) and recorded resolutions.
velmor_component(stopped
  SOURCES
    src/git/stopped.cpp
    src/git/rerere.cpp
  DEPS velmor_merge velmor_reads velmor_commands velmor_base)

velmor_test(operations LABEL operations SOURCES tests/git/operations_test.cpp
  DEPS velmor_stopped velmor_merge_commands)
velmor_test(rerere LABEL rerere SOURCES tests/git/rerere_test.cpp DEPS velmor_stopped velmor_merge_commands)
