# Repository reads: the status records and their readers, discovery, cloning and creation,
# identity, the repository snapshot, pending work and owners, the worktree list, the
# stopped-operation queries and the remote-address readers.
velmor_component(reads
  SOURCES
    src/git/status.cpp
    src/git/status_reads.cpp
    src/git/operations.cpp
    src/git/discovery.cpp
    src/git/identity.cpp
    src/git/snapshot.cpp
    src/git/pending.cpp
    src/git/worktrees.cpp
    src/git/worktree_list.cpp
    src/forge/remote.cpp
  DEPS velmor_base velmor_commands nlohmann_json::nlohmann_json)

velmor_test(status LABEL status SOURCES tests/git/status_test.cpp DEPS velmor_reads)
velmor_test(forge_remote LABEL forge SOURCES tests/forge/remote_test.cpp DEPS velmor_reads)
velmor_test(discovery LABEL discovery SOURCES tests/git/discovery_test.cpp DEPS velmor_reads)
velmor_test(identity LABEL identity SOURCES tests/git/identity_test.cpp DEPS velmor_reads)
velmor_test(snapshot LABEL snapshot SOURCES tests/git/snapshot_test.cpp DEPS velmor_reads)
velmor_test(pending LABEL pending SOURCES tests/git/pending_test.cpp DEPS velmor_reads)
velmor_test(worktrees LABEL worktrees SOURCES tests/git/worktrees_test.cpp DEPS velmor_reads)
velmor_test(reads_cli LABEL snapshot SOURCES tests/git/reads_cli_test.cpp)
add_dependencies(reads_cli_test velmor-cli)
target_compile_definitions(reads_cli_test PRIVATE VELMOR_CLI_PATH="$<TARGET_FILE:velmor-cli>")
